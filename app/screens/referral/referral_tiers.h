#pragma once

#include "app/screens/referral/referral_cards.h"
#include "app/screens/referral/referral_page.h"
#include "app/shell/glyph.h"

#include <nlohmann/json_fwd.hpp>

#include <QtCore/QMap>
#include <QtGui/QColor>

#include <array>
#include <memory>
#include <vector>

namespace orvo {

class AppLocalizations;
using JsonValue = std::shared_ptr<const nlohmann::ordered_json>;

// One referral level the user's tier unlocks.
struct LevelEntry {
    int index = 0;  // 0 = direct referrals
    QString name;
    int members = 0;
    int newThisMonth = 0;
    qint64 commissionCents = 0;
    int commissionRate = 0;
    Glyph icon;
    QColor color;
};

// Everything the rewards tab shows, derived from the account holder's values.
struct TierView {
    bool empty = true;                // no tier rows: only the empty-response text
    std::vector<LevelEntry> levels;   // the rows shown, level 1 first
    bool showProgress = false;        // the next-tier card
    QString nextName;                 // the next row's "name" as the service gives it
    int presentation = 0;             // index into tierPresentationTable of the next tier
    int totalMembers = 0;
    int requiredMembers = 50;
    qint64 totalEarned = 0;
    double requiredCommission = 50000;
    bool membersMet = false;
    bool commissionMet = false;
    double membersFill = 0;           // 0 … 1
    double commissionFill = 0;
};

struct TierInputs {
    int tier = 1;
    std::vector<JsonValue> rows;
    QMap<int, int> membersByLevel;
    QMap<int, int> newByLevel;
    JsonValue stats;
};

TierView buildTierView(const TierInputs &inputs, const AppLocalizations &strings);

struct TierPresentation {
    const char *name;
    const char *icon;
    QColor color;
};
const std::array<TierPresentation, 5> &tierPresentationTable();
// The icon of a tier by its name in the table; any other name, a medal.
Glyph tierIcon(const QString &iconName);
// The five tier names localized; any other name unchanged (exact match).
QString localizedTierName(const QString &name, const AppLocalizations &strings);

// The banner of the bonus on an invitee's first payment ("referral-first-payment").
class FirstPaymentBonusBanner : public CardBox {
public:
    FirstPaymentBonusBanner(int percent, const ColorScheme &scheme, const AppLocalizations &strings);
};

// One unlocked level ("referral-level-<n>"): its name and rate, and its members, new
// members this month and commission. Level 1 is highlighted.
class ReferralLevelRow : public CardBox {
public:
    ReferralLevelRow(const LevelEntry &entry, bool highlighted, const ColorScheme &scheme,
                     const AppLocalizations &strings);
};

// What the next tier asks ("referral-tier-progress"): members or commission, each with
// its progress, met or not.
class TierProgressCard : public CardBox {
public:
    TierProgressCard(const TierView &view, const ColorScheme &scheme, const AppLocalizations &strings);
};

// The rewards tab: first-payment banner, the unlocked level rows and the next-tier card.
class ReferralTiersTab : public ReferralPage {
    Q_OBJECT

public:
    explicit ReferralTiersTab(ReferralScreenState *screen, QWidget *parent = nullptr);
    void redraw() override;
};

}  // namespace orvo
