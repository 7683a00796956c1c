/*
 * Turns one bonus record of JSON into the pieces a card shows. bonusRecordOf() reads the fields
 * into a plain struct, bonusCardState() folds its two flags into one state, and the tint, status
 * text and status icon follow from that state, while colour, icon and label follow from the name.
 * orderedBonuses() works a step earlier, on the raw records, and yields the order the section
 * lists them in. The functions keep no state between calls.
 */
#include "app/screens/referral/bonus_display.h"

#include "app/l10n/app_localizations.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace orvo {

namespace {

using Json = nlohmann::ordered_json;

// Material icons.
const Glyph kVerifiedUserGlyph{Glyph::materialIcons, 0xE8E8};  // verified_user

// About 2,700 years: beyond it a reward is no campaign's.
constexpr double kMaxRewardDays = 1e6;

// A number with one decimal, or without any when it is whole.
QString wholeOrOneDecimal(double value) {
    // 2.0 reads "2" and 1.5 reads "1.5".
    if (value == std::floor(value)) return QString::number(value, 'f', 0);
    return QString::number(value, 'f', 1);
}

}  // namespace

const QString kWelcomeBonus = QStringLiteral("welcome_bonus");
const QString kReferBonus = QStringLiteral("refer_bonus");
const QString kShareBonus = QStringLiteral("share_bonus");

// Whether the record's "name" is this text.
bool isBonusNamed(const JsonValue &bonus, const char *name) {
    // A null pointer, a record that is no object and a name that is no string all count as not
    // named so.
    if (!bonus || !bonus->is_object()) return false;
    const auto it = bonus->find("name");
    return it != bonus->end() && it->is_string() && it->get_ref<const std::string &>() == name;
}

// The type of a field is checked before it is read, because get() of nlohmann::json throws on a
// mismatch.
BonusRecord bonusRecordOf(const Json &map) {
    BonusRecord r;
    if (!map.is_object()) return r;
    if (const auto it = map.find("name"); it != map.end() && it->is_string())
        r.name = QString::fromStdString(it->get<std::string>());
    // An explicit null counts as a missing field: the reward stays known, at 0 days. A text such
    // as "3" becomes -1 here, fails the range check and makes the reward unknown.
    if (const auto it = map.find("days"); it != map.end() && !it->is_null()) {
        // A reward can only be time given, and not beyond any sensible campaign: another
        // value does not tell the reward, so none is shown rather than a made-up one.
        const double days = it->is_number() ? it->get<double>() : -1;
        // On a refusal days keeps its 0, so a reader has to ask rewardKnown before showing it.
        if (std::isfinite(days) && days >= 0 && days <= kMaxRewardDays) r.days = days;
        else r.rewardKnown = false;
    }
    // The flags take a JSON boolean and nothing else: 1 or "true" leaves them false.
    if (const auto it = map.find("claimed"); it != map.end() && it->is_boolean()) r.claimed = it->get<bool>();
    if (const auto it = map.find("available"); it != map.end() && it->is_boolean()) r.available = it->get<bool>();
    return r;
}

// The card list counts on the share bonuses forming one unbroken run at the front, since it
// computes the places of its cards from that.
std::vector<JsonValue> orderedBonuses(const std::vector<JsonValue> &bonuses) {
    // Run at every redraw over lists of any length: the names are compared as they stand
    // in the record, without reading the whole record.
    std::vector<JsonValue> shares;
    std::vector<JsonValue> rest;
    rest.reserve(bonuses.size());
    for (const JsonValue &bonus : bonuses) {
        if (isBonusNamed(bonus, "refer_bonus")) continue;
        (isBonusNamed(bonus, "share_bonus") ? shares : rest).push_back(bonus);
    }
    // Both groups were filled in the given order, so joining them keeps it. What moves are the
    // shared pointers, not the records.
    shares.insert(shares.end(), std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
    return shares;
}

// A record with neither flag, such as one without these fields, is locked.
BonusCardState bonusCardState(const BonusRecord &record) {
    if (record.available) return BonusCardState::available;
    if (record.claimed) return BonusCardState::claimed;
    return BonusCardState::locked;
}

// The locked state leaves the switch for the last return, which also covers a value outside the
// enum.
BonusTint bonusTint(BonusCardState state) {
    switch (state) {
    case BonusCardState::available: return {0.15, 0.5, 1.0};
    case BonusCardState::claimed: return {0.08, 0.3, 0.7};
    case BonusCardState::locked: break;
    }
    return {0.06, 0.2, 0.5};
}

QColor bonusColor(const QString &name) {
    if (name == kWelcomeBonus) return QColor(0x13, 0x79, 0x5B);
    if (name == kReferBonus) return QColor(0x15, 0x9E, 0x9A);
    if (name == kShareBonus) return QColor(0x3B, 0xBF, 0xB2);
    return QColor(0x07, 0x5A, 0x4C);
}

Glyph bonusIcon(const QString &name) {
    if (name == kWelcomeBonus) return Glyph::shieldOutlined;
    if (name == kReferBonus) return Glyph::groupAdd;
    if (name == kShareBonus) return Glyph::share;
    return kVerifiedUserGlyph;
}

// A name without a title of its own is made readable from the name itself, so that label is not
// translated.
QString bonusLabel(const AppLocalizations &strings, const QString &name) {
    if (name == kWelcomeBonus) return strings.dailyBonusTitle();
    if (name == kReferBonus) return strings.referBonusTitle();
    if (name == kShareBonus) return strings.shareBonusTitle();
    return titleCaseName(name);
}

QString titleCaseName(const QString &name) {
    if (name.isEmpty()) return {};
    // The split keeps empty parts: "a__b" gives "a", "" and "b", which join again as "A  B". The
    // empty one has no first letter to raise, so the loop passes over it.
    QStringList words = QString(name).replace(QLatin1Char('_'), QLatin1Char(' ')).split(QLatin1Char(' '));
    for (QString &word : words)
        if (!word.isEmpty()) word = word.left(1).toUpper() + word.mid(1).toLower();
    return words.join(QLatin1Char(' '));
}

// The unit is the largest that reaches 1: 3 days stay days, 0.5 days are 12 hours, 0.05 days are
// 1.2 hours, and 0.03 days are 0.72 hours, thus 43.2 and rounded 43 minutes. A negative or
// non-finite value reads as 0 minutes.
QString formatBonusDuration(const AppLocalizations &strings, double days) {
    if (!std::isfinite(days) || days < 0) days = 0;
    if (days >= 1) return strings.daysShort(wholeOrOneDecimal(days));
    const double hours = days * 24;
    // std::round takes halves away from zero.
    if (hours < 1) return strings.minutesCount(qint64(std::round(hours * 60)));
    return strings.hoursShort(wholeOrOneDecimal(hours));
}

QString bonusStatusText(const AppLocalizations &strings, const QString &name, BonusCardState state) {
    switch (state) {
    // An available share bonus is worded as a share, since its tap opens the share dialog and not
    // a claim.
    case BonusCardState::available: return name == kShareBonus ? strings.shareAction() : strings.claimNow();
    case BonusCardState::claimed: return strings.claimed();
    case BonusCardState::locked: break;
    }
    return strings.notAvailable();
}

Glyph bonusStatusIcon(const QString &name, BonusCardState state) {
    switch (state) {
    case BonusCardState::available: return name == kShareBonus ? Glyph::share : Glyph::redeem;
    case BonusCardState::claimed: return Glyph::checkCircle;
    case BonusCardState::locked: break;
    }
    return Glyph::lockOutline;
}

// It takes the days as they are and knows nothing of rewardKnown, so the caller decides beforehand
// whether there is a reward to show.
QString bonusRewardText(const AppLocalizations &strings, double days) {
    return QLatin1Char('+') + formatBonusDuration(strings, days) + QLatin1Char(' ') + strings.freeBadge();
}

}  // namespace orvo
