#pragma once

// What a bonus card shows of a bonus record: its state, tint, colour, icon, label,
// reward and status, and the order the bonuses are listed in.

#include "app/shell/glyph.h"

#include <QtCore/QString>
#include <QtGui/QColor>

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <vector>

namespace orvo {

class AppLocalizations;

using JsonValue = std::shared_ptr<const nlohmann::ordered_json>;

// The bonuses shown their own way, by name.
extern const QString kWelcomeBonus;
extern const QString kReferBonus;
extern const QString kShareBonus;

// What a card reads of a bonus map; a missing or mistyped field takes its default. A
// "days" that is there but is no number, or none in reason (negative, beyond any
// campaign), leaves the reward unknown: the card shows none.
struct BonusRecord {
    QString name;
    double days = 0;
    bool rewardKnown = true;
    bool claimed = false;
    bool available = false;
};
BonusRecord bonusRecordOf(const nlohmann::ordered_json &map);

// The list as the section shows it: without "refer_bonus", the share bonuses first, each
// group in the given order.
std::vector<JsonValue> orderedBonuses(const std::vector<JsonValue> &bonuses);

enum class BonusCardState { available, claimed, locked };
// Available wins over claimed.
BonusCardState bonusCardState(const BonusRecord &record);

// How strongly a state tints its card: the gradient, the border and the content.
struct BonusTint {
    qreal gradient;
    qreal border;
    qreal content;
    bool operator==(const BonusTint &) const = default;
};
BonusTint bonusTint(BonusCardState state);

QColor bonusColor(const QString &name);
Glyph bonusIcon(const QString &name);
QString bonusLabel(const AppLocalizations &strings, const QString &name);
// "first_payment_bonus" reads "First Payment Bonus"; doubled separators keep a double space.
QString titleCaseName(const QString &name);
// The reward as "3d", "12h", "1.2h" or "43 minutes" in the language.
QString formatBonusDuration(const AppLocalizations &strings, double days);
// The status badge of a signed-in card.
QString bonusStatusText(const AppLocalizations &strings, const QString &name, BonusCardState state);
Glyph bonusStatusIcon(const QString &name, BonusCardState state);
// "+<duration> FREE".
QString bonusRewardText(const AppLocalizations &strings, double days);
// Whether the record's "name" is this text, read without copying the record.
bool isBonusNamed(const JsonValue &bonus, const char *name);

}  // namespace orvo
