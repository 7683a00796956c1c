/*
 * Turns one JSON transaction record into the pieces a list row displays. The side comes from
 * isCreditTransaction, signedTransactionAmount takes its sign from that side, and signedAmountText
 * formats the result. Text fields pass through transactionText, and known words are compared
 * lower-cased. Nothing is kept between calls, so the functions can be used in any order. A missing
 * field falls back to 0, an empty text or the general receipt icon.
 */
#include "app/screens/referral/wallet_transactions.h"

#include "app/screens/referral/money.h"

#include "app/l10n/app_localizations.h"
#include "app/service/api/user_profile.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace orvo {

namespace {

using Json = nlohmann::ordered_json;

const Glyph kCart{Glyph::materialIcons, 0xE8CC};
const Glyph kMinusCircle{Glyph::materialIcons, 0xE15D};
const Glyph kPlusCircle{Glyph::materialIcons, 0xE148};

// A record's amount in whole minor units: the number cut toward zero; 0 when missing or
// not a number.
qint64 wholeAmount(const Json &record) {
    if (!record.is_object()) return 0;
    const auto found = record.find("amount");
    if (found == record.end() || !found->is_number()) return 0;
    const double value = std::trunc(found->get<double>());
    // The limit lies just under 2^53 (about 9.007e15), so whole numbers within it are exact in a
    // double and the cast to qint64 cannot overflow: 1e300 becomes 9e15.
    constexpr double limit = 9.0e15;
    return qint64(std::clamp(value, -limit, limit));
}

}  // namespace

QString transactionText(const Json &record, const char *key) {
    if (!record.is_object()) return {};
    const auto found = record.find(key);
    if (found == record.end() || found->is_null()) return {};
    if (found->is_string()) return QString::fromStdString(found->get<std::string>());
    // Numbers, booleans and nested values keep their JSON spelling: 5 gives "5" and true gives
    // "true".
    return QString::fromStdString(found->dump());
}

bool isCreditTransaction(const Json &record) {
    const QString type = transactionText(record, "type").toLower();
    if (type == QLatin1String("credit")) return true;
    if (type == QLatin1String("debit")) return false;
    // The cut amount decides here, so a record without a known type and with -0.5 counts as 0 and
    // therefore as a credit.
    return wholeAmount(record) >= 0;
}

qint64 signedTransactionAmount(const Json &record) {
    // The side overrules the sign that was delivered: a "debit" of 500 gives -500, and a "credit"
    // of -500 gives 500.
    const qint64 magnitude = std::abs(wholeAmount(record));
    return isCreditTransaction(record) ? magnitude : -magnitude;
}

// Relies on formatMoney beginning its text with currencyPrefix(): that many characters are cut
// off, then the prefix is put back behind the sign. If the two disagreed, digits could be lost.
// Zero gets a plus.
QString signedAmountText(const Json &record) {
    const qint64 amount = signedTransactionAmount(record);
    // formatMoney of the magnitude, the sign in front of the prefix.
    const QString magnitude = formatMoney(double(std::abs(amount))).mid(currencyPrefix().size());
    return (amount < 0 ? QStringLiteral("-") : QStringLiteral("+")) + currencyPrefix() + magnitude;
}

QColor transactionColour(bool credit) { return credit ? QColor(0x4C, 0xAF, 0x50) : QColor(0xF4, 0x43, 0x36); }

Glyph transactionReasonIcon(const Json &record) {
    const QString reason = transactionText(record, "reason").toLower();
    if (reason == QLatin1String("purchase")) return kCart;
    if (reason == QLatin1String("withdrawal")) return kMinusCircle;
    if (reason == QLatin1String("deposit")) return kPlusCircle;
    // A reversal shares the commission's icon; transactionReasonLabel is what tells the two apart.
    if (reason == QLatin1String("commission") || reason == QLatin1String("commission_reversal")) return Glyph::redeem;
    if (reason == QLatin1String("promo_cashback")) return Glyph::cardGiftcard;
    return Glyph::receipt;
}

QString transactionReasonLabel(const AppLocalizations &l10n, const QString &reason) {
    const QString key = reason.toLower();
    if (key == QLatin1String("purchase")) return l10n.purchaseLabel();
    // The noun of the transaction list, not the button's verb.
    if (key == QLatin1String("withdrawal")) return l10n.withdraw();
    if (key == QLatin1String("deposit")) return l10n.deposit();
    if (key == QLatin1String("commission")) return l10n.referralReward();
    if (key == QLatin1String("commission_reversal")) return l10n.referralRewardReversed();
    if (key == QLatin1String("promo_cashback")) return l10n.promoCashback();
    // Returns the argument and not the lower-cased key, so an unknown reason keeps its capitals.
    return reason;
}

QString relativeTime(const std::optional<QString> &text) {
    if (!text || text->isEmpty()) return {};
    const std::optional<QDateTime> time = parseServerTime(*text);
    if (!time) return *text;
    const qint64 seconds = time->secsTo(nowUtc());
    // A time ahead of the clock (a skewed clock) reads as now, not as a negative count.
    if (seconds < 60) return QStringLiteral("Just now");
    // Whole elapsed units, not calendar days: "Yesterday" covers 24 to just under 48 hours, so
    // 90000 seconds is 1 day.
    const qint64 days = seconds / 86400;
    const qint64 hours = seconds / 3600;
    const qint64 minutes = seconds / 60;
    const auto counted = [](qint64 n, const char *one, const char *many) {
        return QStringLiteral("%1 %2 ago").arg(n).arg(QLatin1String(n == 1 ? one : many));
    };
    if (days == 0) {
        if (hours != 0) return counted(hours, "hour", "hours");
        return QStringLiteral("%1 min ago").arg(minutes);
    }
    if (days == 1) return QStringLiteral("Yesterday");
    if (days < 7) return QStringLiteral("%1 days ago").arg(days);
    if (days < 30) return counted(days / 7, "week", "weeks");
    // Months count as 30 days and weeks as 7, rounded down: 29 days reads "4 weeks ago", 364 days
    // "12 months ago" and 365 days "1 year ago".
    if (days < 365) return counted(days / 30, "month", "months");
    return counted(days / 365, "year", "years");
}

}  // namespace orvo
