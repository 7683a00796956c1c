/*
 * Checks the plain functions that turn a transaction record into what a wallet row displays: side,
 * signed amount, colour, reason label, icon and age. The first test follows a JSON record through
 * side and signed amount to the final text, the second maps reasons to labels and icons, and the
 * third feeds server time strings into the relative wording. The tests share no state and build no
 * screen; ages are counted from nowUtc().
 */
#include "app/l10n/app_localizations.h"
#include "app/screens/referral/wallet_transactions.h"
#include "app/service/api/user_profile.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace orvo {
namespace {

using Json = nlohmann::ordered_json;

// A known type, in whatever case, outranks the sign of the amount: debits of 300 and of -500 both
// come out negative. With a missing, unknown or non-string type the sign decides. The fraction is
// dropped first, so -0.5 becomes 0 and counts as a credit. The text takes its sign from the signed
// amount, which is why a debit of 0 reads +A$0.00.
TEST(WalletTransactions, TypeOrSignDecideTheSideAndTheSignedText) {
    const struct {
        const char *record;
        bool credit;
        qint64 signedAmount;
        const char *text;
    } cases[] = {
        {R"({"type": "CREDIT", "amount": 1234})", true, 1234, "+A$12.34"},
        {R"({"type": "debit", "amount": 300})", false, -300, "-A$3.00"},
        {R"({"type": "Debit", "amount": -500})", false, -500, "-A$5.00"},
        {R"({"type": "credit", "amount": -250})", true, 250, "+A$2.50"},
        {R"({"type": "refund", "amount": -300})", false, -300, "-A$3.00"},
        {R"({"amount": 99.9})", true, 99, "+A$0.99"},
        {R"({"amount": -0.5})", true, 0, "+A$0.00"},
        {R"({})", true, 0, "+A$0.00"},
        {R"({"type": "debit", "amount": 0})", false, 0, "+A$0.00"},
        {R"({"type": 5, "amount": "12"})", true, 0, "+A$0.00"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.record);
        const Json record = Json::parse(c.record);
        EXPECT_EQ(isCreditTransaction(record), c.credit);
        EXPECT_EQ(signedTransactionAmount(record), c.signedAmount);
        EXPECT_EQ(signedAmountText(record), QString::fromLatin1(c.text));
    }
    EXPECT_EQ(transactionColour(true), QColor(0x4C, 0xAF, 0x50));
    EXPECT_EQ(transactionColour(false), QColor(0xF4, 0x43, 0x36));
}

// Known reasons match in any case. An unknown one such as promo_cashback gets a space for its
// underscore and a capital first letter, while text that already reads well stays as it is.
TEST(WalletTransactions, ReasonsHaveTheirLabelsAndIcons) {
    const auto en = AppLocalizations::forLocale(Locale(QStringLiteral("en")));
    const struct {
        const char *reason;
        const char *label;
    } cases[] = {
        {"purchase", "Purchase"},
        {"Purchase", "Purchase"},
        {"withdrawal", "Withdraw"},
        {"deposit", "Deposit"},
        {"commission", "Referral Reward"},
        {"COMMISSION_REVERSAL", "Referral Reward Reversed"},
        {"promo_cashback", "Promo cashback"},
        {"Gift Card Top-up", "Gift Card Top-up"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(transactionReasonLabel(*en, QString::fromUtf8(c.reason)), QString::fromUtf8(c.label)) << c.reason;
    // The transaction noun may differ from the button's verb; here it is the noun's text.
    const auto de = AppLocalizations::forLocale(Locale(QStringLiteral("de")));
    EXPECT_EQ(transactionReasonLabel(*de, QStringLiteral("withdrawal")), de->withdraw());
    EXPECT_EQ(transactionReasonLabel(*de, QStringLiteral("purchase")), de->purchaseLabel());

    EXPECT_EQ(transactionReasonIcon(Json::parse(R"({"reason": "Purchase"})")),
              transactionReasonIcon(Json::parse(R"({"reason": "purchase"})")));
    EXPECT_NE(transactionReasonIcon(Json::parse(R"({"reason": "Purchase"})")),
              transactionReasonIcon(Json::parse(R"({"reason": "other"})")));
    // A record without a reason falls back to the same icon as an unknown reason.
    EXPECT_EQ(transactionReasonIcon(Json::parse(R"({})")), transactionReasonIcon(Json::parse(R"({"reason": "other"})")));
}

// Units are whole divisions rounded down: 13 days are 1 week (13 / 7), 29 days 4 weeks, and 364
// days 12 months of 30 days. The cases sit on both sides of the steps, where an off-by-one would
// show.
TEST(WalletTransactions, RelativeTimeCountsBackFromNow) {
    const qint64 minute = 60, hour = 3600, day = 86400;
    const struct {
        qint64 secondsAgo;
        const char *text;
    } cases[] = {
        {59, "Just now"},
        {60, "1 min ago"},
        {hour - 1, "59 min ago"},
        {hour, "1 hour ago"},
        {23 * hour + 59 * minute, "23 hours ago"},
        {day, "Yesterday"},
        {2 * day - minute, "Yesterday"},
        {2 * day, "2 days ago"},
        {6 * day, "6 days ago"},
        {7 * day, "1 week ago"},
        {13 * day, "1 week ago"},
        {29 * day, "4 weeks ago"},
        {30 * day, "1 month ago"},
        {364 * day, "12 months ago"},
        {365 * day, "1 year ago"},
        {730 * day, "2 years ago"},
        // Ahead of the clock: now, not a negative count.
        {-30, "Just now"},
        {-3 * hour, "Just now"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.secondsAgo);
        // Whole seconds, so the text's own reading loses nothing.
        const QDateTime at = nowUtc().addSecs(-c.secondsAgo);
        EXPECT_EQ(relativeTime(formatServerTime(at)), QString::fromLatin1(c.text));
    }
    // No zone reads as UTC; an offset is read as such.
    const QDateTime threeHoursAgo = nowUtc().addSecs(-3 * hour - 5);
    EXPECT_EQ(relativeTime(threeHoursAgo.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))), QStringLiteral("3 hours ago"));
    // The same instant written two hours ahead with its offset. If the offset were ignored, the
    // text would read as 1 hour ago.
    EXPECT_EQ(relativeTime(threeHoursAgo.toOffsetFromUtc(2 * hour).toString(Qt::ISODate)), QStringLiteral("3 hours ago"));
    // Text that is no date is passed through unchanged, while an empty or absent time gives an
    // empty text.
    EXPECT_EQ(relativeTime(QStringLiteral("last Tuesday")), QStringLiteral("last Tuesday"));
    EXPECT_EQ(relativeTime(QString()), QString());
    EXPECT_EQ(relativeTime(std::nullopt), QString());
}

}  // namespace
}  // namespace orvo
