#include "app/screens/referral/money.h"
#include "app/shell/currency.h"

#include <gtest/gtest.h>

#include <optional>

namespace orvo {
namespace {

// Puts the root's English labels back, whatever a case set.
class Money : public ::testing::Test {
protected:
    void SetUp() override { Currency::setLabels(std::nullopt, std::nullopt); }
    void TearDown() override { Currency::setLabels(std::nullopt, std::nullopt); }
};

TEST_F(Money, FormatsMinorUnitsWithTwoDecimalsAfterThePrefix) {
    const struct {
        double amount;
        const char *text;
    } cases[] = {
        {0, "A$0.00"},
        {5, "A$0.05"},
        {100, "A$1.00"},
        {12345, "A$123.45"},
        {50000, "A$500.00"},
        {-250, "A$-2.50"},
        {-5, "A$-0.05"},
        // Fractions of a minor unit: a half goes away from zero, the sign stays.
        {12.5, "A$0.13"},
        {100.5, "A$1.01"},
        {-12.5, "A$-0.13"},
        {-0.4, "A$-0.00"},
        {0.4, "A$0.00"},
        // No grouping at any size.
        {123456789012, "A$1234567890.12"},
        {-100000000, "A$-1000000.00"},
    };
    for (const auto &c : cases) EXPECT_EQ(formatMoney(c.amount), QString::fromLatin1(c.text)) << c.amount;
}

TEST_F(Money, PrefixFollowsTheLanguagesLabelAtEveryCall) {
    const struct {
        std::optional<QString> label;
        const char *prefix;
    } cases[] = {
        {std::nullopt, "A$"},
        {QStringLiteral("AUD"), "A$"},
        {QStringLiteral(" AUD "), "A$"},
        {QStringLiteral(""), "A$"},
        {QStringLiteral("  \t "), "A$"},
        {QStringLiteral("aud"), "aud "},
        {QStringLiteral(" Dólar australiano "), "Dólar australiano "},
    };
    for (const auto &c : cases) {
        Currency::setLabels(c.label, std::nullopt);
        EXPECT_EQ(currencyPrefix(), QString::fromUtf8(c.prefix)) << c.label.value_or(QStringLiteral("<none>")).toStdString();
        EXPECT_EQ(formatMoney(1250), QString::fromUtf8(c.prefix) + QStringLiteral("12.50"));
    }
    // The label itself is kept as the language gives it.
    Currency::setLabels(QStringLiteral(" AUD "), std::nullopt);
    EXPECT_EQ(currencyLabel(), QStringLiteral(" AUD "));
}

}  // namespace
}  // namespace orvo
