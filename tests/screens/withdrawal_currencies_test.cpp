/*
 * Checks the rules behind the withdrawal form without building it: which currencies are offered
 * and preselected, which inputs each one asks for, how inputs are validated, and how they are
 * joined into the account that is sent. The tests start from the currency table, derive input
 * rules from a row and the localized texts, and pass sets of typed texts to the composing and
 * completeness functions. Inputs are identified by WithdrawalInput, which also serves as the index
 * into those texts. The English texts in the fixture are the only thing the tests have in common.
 */
#include "app/l10n/app_localizations.h"
#include "app/screens/referral/withdrawal_currencies.h"
#include "app/service/api/wallet.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace orvo {
namespace {

using Json = nlohmann::ordered_json;
using In = WithdrawalInput;

// Looks a row up by its code. ADD_FAILURE marks the test as failed but does not stop it, so the
// first row is returned to give callers a valid reference. That reference points into the table,
// which therefore has to outlive the call.
const WithdrawalCurrency &currency(const char *code) {
    for (const WithdrawalCurrency &c : withdrawalCurrencyTable()) {
        if (c.code == QLatin1String(code)) return c;
    }
    ADD_FAILURE() << "no currency " << code;
    return withdrawalCurrencyTable().front();
}

QStringList codesOf(const std::vector<WithdrawalCurrency> &rows) {
    QStringList codes;
    for (const WithdrawalCurrency &c : rows) codes << c.code;
    return codes;
}

class WithdrawalCurrencies : public ::testing::Test {
protected:
    std::unique_ptr<AppLocalizations> en = AppLocalizations::forLocale(Locale(QStringLiteral("en")));
};

// Only a list with at least one usable code replaces the fallback set; null, an empty list, a
// string or an object leave it in force. The preselected currency is the first picker row that is
// supported, so the order in the configuration does not matter: usd before eur still gives EUR. If
// no row matches, the first row is taken.
TEST_F(WithdrawalCurrencies, SupportedSetAndPreselectionFollowThePayoutMap) {
    const QSet<QString> fallback{"HKD", "AUD", "CNY"};
    const struct {
        const char *config;
        QSet<QString> supported;
        const char *preselected;
    } cases[] = {
        {R"({})", fallback, "AUD"},
        {R"({"supported_currencies": null})", fallback, "AUD"},
        {R"({"supported_currencies": []})", fallback, "AUD"},
        {R"({"supported_currencies": "AUD"})", fallback, "AUD"},
        {R"({"supported_currencies": {"AUD": true}})", fallback, "AUD"},
        {R"(null)", fallback, "AUD"},
        // Lower case is upper-cased; EUR comes before USD in the picker.
        {R"({"supported_currencies": ["usd", "eur"]})", {"USD", "EUR"}, "EUR"},
        {R"({"supported_currencies": ["gbp", "GBP", "aud"]})", {"GBP", "AUD"}, "AUD"},
        // Codes the table lacks support nothing in it: the first row, shown as unsupported.
        {R"({"supported_currencies": ["XYZ", "abc"]})", {"XYZ", "ABC"}, "AED"},
        // Elements without a text form are passed over; numbers are taken as written.
        {R"({"supported_currencies": [null, {"a": 1}, 978, "nzd"]})", {"978", "NZD"}, "NZD"},
        {R"({"supported_currencies": [null, false]})", fallback, "AUD"},
    };
    const std::vector<WithdrawalCurrency> ordered = orderedWithdrawalCurrencies();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.config);
        // The set may hold codes the table does not know, such as XYZ or 978. They are kept here
        // and simply match no row when the preselection is made.
        const QSet<QString> supported = supportedWithdrawalCodes(Json::parse(c.config));
        EXPECT_EQ(supported, c.supported);
        EXPECT_EQ(preselectWithdrawalCurrency(ordered, supported).code, QString::fromLatin1(c.preselected));
    }
}

// By plain code order CNY would stand between CAD and EUR; it is moved to just after USD and the
// rest keep their places. The count catches a row added to the table without being added to the
// expected order.
TEST_F(WithdrawalCurrencies, ThePickerSortsByCodeWithTheYuanBehindTheDollar) {
    EXPECT_EQ(withdrawalCurrencyTable().size(), 21u);
    EXPECT_EQ(codesOf(orderedWithdrawalCurrencies()),
              QStringList({"AED", "AUD", "BDT", "CAD", "EUR", "GBP", "HKD", "IDR", "INR", "JPY", "MXN",
                           "MYR", "NZD", "PHP", "PKR", "SGD", "THB", "TRY", "USD", "CNY", "VND"}));
}

// Each shown input as "label | hint | empty message | limit".
QStringList describe(const std::vector<WithdrawalInputRule> &rules) {
    QStringList lines;
    // The three texts are filled in by one call, so a percent sign inside one of them is not taken
    // for a placeholder; the number then fills the %4 that is left.
    for (const WithdrawalInputRule &r : rules)
        lines << QStringLiteral("%1 | %2 | %3 | %4").arg(r.label, r.hint, r.emptyMessage).arg(r.maxLength);
    return lines;
}

// A limit of 0 means that the length is not checked. It goes with the inputs whose empty message
// is just Required, such as the BSB and account number pair of AUD. The order of the lines matters
// too, since it is the order in which the rules are returned.
TEST_F(WithdrawalCurrencies, EachCurrencyAsksForItsOwnInputs) {
    const struct {
        const char *code;
        QStringList inputs;
    } cases[] = {
        {"CNY",
         {"Account Holder Name | Enter name (pinyin) | Enter name (pinyin) | 100",
          "Alipay Account | Phone or email | Enter account number | 100"}},
        {"AUD",
         {"Account Holder Name | Enter account holder name | Enter account holder name | 100",
          "BSB Number | e.g., 062000 | Required | 0", "Account Number | e.g., 12345678 | Required | 0",
          "Street Address | Enter street address | Enter street address | 200", "City | Enter city | Enter city | 100",
          "State | e.g., NSW | Required | 0", "Postcode | e.g., 2000 | Required | 0"}},
        {"NZD",
         {"Account Holder Name | Enter account holder name | Enter account holder name | 100",
          "Account Number | e.g., 123456789012 | Enter account number | 100",
          "Street Address | Enter street address | Enter street address | 200", "City | Enter city | Enter city | 100",
          "Postal Code | Enter postal code | Enter postal code | 20"}},
        {"CAD",
         {"Account Holder Name | Enter account holder name | Enter account holder name | 100",
          "Institution Number | 3-digit code | Required | 0", "Transit Number | 5-digit code | Required | 0",
          "Account Number | e.g., 123456789012 | Required | 0",
          "Street Address | Enter street address | Enter street address | 200", "City | Enter city | Enter city | 100",
          "Postal Code | Enter postal code | Enter postal code | 20"}},
        {"EUR",
         {"Account Holder Name | Enter account holder name | Enter account holder name | 100",
          "IBAN | e.g. DE89370400440532013000 | Enter account number | 100",
          "Street Address | Enter street address | Enter street address | 200", "City | Enter city | Enter city | 100",
          "Postal Code | Enter postal code | Enter postal code | 20"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(describe(withdrawalInputRules(currency(c.code), *en)), c.inputs);
    }
    // The lone bank input is an e-mail-like text; the paired ones and the postcode numbers.
    const auto nzd = withdrawalInputRules(currency("NZD"), *en);
    // The rules are indexed by position: 1 is the first bank input in both currencies, while 5 and
    // 6 are the state and postcode of AUD.
    EXPECT_EQ(nzd[1].keyboard, WithdrawalKeyboard::email);
    const auto aud = withdrawalInputRules(currency("AUD"), *en);
    EXPECT_EQ(aud[1].keyboard, WithdrawalKeyboard::number);
    EXPECT_EQ(aud[5].keyboard, WithdrawalKeyboard::text);
    EXPECT_EQ(aud[6].keyboard, WithdrawalKeyboard::number);
}

TEST_F(WithdrawalCurrencies, LabelsHintsAndInstructions) {
    // Keys without a text of their own are shown as they are.
    EXPECT_EQ(withdrawalFieldLabel(QStringLiteral("swiftCode"), *en), QStringLiteral("SWIFT/BIC"));
    EXPECT_EQ(withdrawalFieldLabel(QStringLiteral("routingCode"), *en), QStringLiteral("routingCode"));
    EXPECT_EQ(withdrawalFieldHint(QStringLiteral("clabeHint"), *en), QStringLiteral("18-digit CLABE"));
    EXPECT_EQ(withdrawalFieldHint(QStringLiteral("otherHint"), *en), QStringLiteral("otherHint"));
    // CNY has no region input, so its label and hint are empty and do not fall back to a key.
    EXPECT_EQ(regionLabel(currency("CNY"), *en), QString());
    EXPECT_EQ(regionHint(currency("CNY"), *en), QString());

    EXPECT_EQ(withdrawalInstructions(currency("HKD"), *en),
              QStringLiteral("Enter your Hong Kong bank details. Bank code is a 3-digit number."));
    EXPECT_TRUE(withdrawalInstructionsNote(currency("HKD"), *en).startsWith(QStringLiteral("Common codes: 004 (HSBC)")));
    EXPECT_EQ(withdrawalInstructionsNote(currency("AUD"), *en), QString());
    EXPECT_EQ(withdrawalInstructions(currency("JPY"), *en),
              QStringLiteral("Enter your bank code (4 digits), branch code (3 digits), and account number. "
                             "Account type defaults to CURRENT (普通)."));
    // The fixed texts stay English in another language; the localized ones do not.
    const auto zh = AppLocalizations::forLocale(Locale(QStringLiteral("zh")));
    // Comparing two languages shows which texts are localized without repeating any translation:
    // equal for the fixed ones, different for the AUD instructions below.
    EXPECT_EQ(withdrawalInstructions(currency("MXN"), *zh), withdrawalInstructions(currency("MXN"), *en));
    EXPECT_EQ(withdrawalFieldLabel(QStringLiteral("iban"), *zh), QStringLiteral("IBAN"));
    EXPECT_NE(withdrawalInstructions(currency("AUD"), *zh), withdrawalInstructions(currency("AUD"), *en));
    // Goes through the whole table, so a currency added without instructions fails here by its
    // code.
    for (const WithdrawalCurrency &c : withdrawalCurrencyTable())
        EXPECT_FALSE(withdrawalInstructions(c, *en).isEmpty()) << c.code.toStdString();
}

TEST_F(WithdrawalCurrencies, LimitsAreInclusiveAndCountTheTrimmedText) {
    const auto nzd = withdrawalInputRules(currency("NZD"), *en);
    // These are references into nzd, and the cases below refer to them in turn, so the vector must
    // stay alive and unchanged until the loop is done.
    const WithdrawalInputRule &name = nzd[0], &account = nzd[1], &address = nzd[2], &city = nzd[3], &postal = nzd[4];
    // An empty message means that the text is accepted.
    const QString ok;
    // The limits are tried at the last accepted length and one above it. Trimming comes first: 100
    // letters with two blanks before and two after are 104 units as typed but still pass, and a
    // text of blanks alone counts as empty and gets the empty message, not a length error.
    const struct {
        const WithdrawalInputRule &rule;
        QString text;
        QString message;
    } cases[] = {
        {name, QString(100, 'n'), ok},
        {name, QString(101, 'n'), QStringLiteral("Name is too long (max 100 characters)")},
        {name, QStringLiteral("  ") + QString(100, 'n') + QStringLiteral("\t "), ok},
        {name, QStringLiteral(" \t "), QStringLiteral("Enter account holder name")},
        {account, QString(100, '1'), ok},
        {account, QString(101, '1'), QStringLiteral("Account number is too long (max 100 characters)")},
        {account, QString(), QStringLiteral("Enter account number")},
        {address, QString(200, 'a'), ok},
        {address, QString(201, 'a'), QStringLiteral("Address is too long (max 200 characters)")},
        {city, QString(100, 'c'), ok},
        {city, QString(101, 'c'), QStringLiteral("City name is too long (max 100 characters)")},
        {postal, QString(20, '9'), ok},
        {postal, QString(21, '9'), QStringLiteral("Postal code is too long (max 20 characters)")},
        {postal, QStringLiteral("   "), QStringLiteral("Enter postal code")},
        // UTF-16 units: 50 characters outside the basic plane are 100 units, 51 are 102.
        {name, QString::fromUcs4(std::u32string(50, U'\U0001F600').c_str()), ok},
        {name, QString::fromUcs4(std::u32string(51, U'\U0001F600').c_str()),
         QStringLiteral("Name is too long (max 100 characters)")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rule.label.toStdString() + " of " + std::to_string(c.text.size()));
        EXPECT_EQ(c.rule.validate(c.text), c.message);
    }
    // The paired inputs only have to hold something.
    const auto aud = withdrawalInputRules(currency("AUD"), *en);
    for (const WithdrawalInputRule &r : aud) {
        if (r.input == In::bank1 || r.input == In::region || r.input == In::postcode) {
            // 500 characters pass because these rules carry a limit of 0, yet a single blank is
            // still refused as empty.
            EXPECT_EQ(r.validate(QString(500, 'x')), ok);
            EXPECT_EQ(r.validate(QStringLiteral(" ")), QStringLiteral("Required"));
        }
    }
}

// Builds a full set of texts from the few that matter to a test; inputs not named stay empty, just
// as in a form where nothing was typed.
WithdrawalInputTexts inputs(std::initializer_list<std::pair<In, const char *>> values) {
    WithdrawalInputTexts texts;
    for (const auto &[input, text] : values) texts[std::size_t(input)] = QString::fromUtf8(text);
    return texts;
}

// Every input is filled, more than any of the currencies needs, to show that leftovers from
// another currency are not sent. Bank inputs are joined with single blanks in their order after
// trimming: JPY takes three, AUD two, CNY and EUR one.
TEST_F(WithdrawalCurrencies, CompositionJoinsTheTrimmedInputsTheCurrencyAsksFor) {
    const WithdrawalInputTexts everything =
        inputs({{In::name, "  Li Lei "}, {In::bank1, " 0001 "}, {In::bank2, "123"}, {In::bank3, " 4567890 "},
                {In::address, " 1 Main St "}, {In::city, "Town "}, {In::region, " NSW"}, {In::postcode, "2000 "}});
    const struct {
        const char *code;
        const char *account;
        const char *address;
        const char *city;
        const char *post;
    } cases[] = {
        {"JPY", "0001 123 4567890", "1 Main St", "Town", "NSW"},
        {"AUD", "0001 123", "1 Main St", "Town", "NSW 2000"},
        {"CNY", "0001", "", "", ""},
        {"EUR", "0001", "1 Main St", "Town", "NSW"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        const WithdrawalAccount a = composeWithdrawal(currency(c.code), everything);
        EXPECT_EQ(a.name, QStringLiteral("Li Lei"));
        EXPECT_EQ(a.account, QString::fromLatin1(c.account));
        EXPECT_EQ(a.address, QString::fromLatin1(c.address));
        EXPECT_EQ(a.city, QString::fromLatin1(c.city));
        EXPECT_EQ(a.post, QString::fromLatin1(c.post));
        EXPECT_EQ(a.targetCurrency, QString::fromLatin1(c.code));
    }
}

// This only answers whether something has been entered everywhere it is needed; lengths are left
// to each rule's validate.
TEST_F(WithdrawalCurrencies, AllRequiredFilledIgnoresLengthsAndInputsTheCurrencyDoesNotAskFor) {
    const WithdrawalInputTexts cny = inputs({{In::name, "Li"}, {In::bank1, "li@example.test"}});
    EXPECT_TRUE(allRequiredFilled(currency("CNY"), cny));
    // NZD also asks for an address, a city and a postal code, which are missing here.
    EXPECT_FALSE(allRequiredFilled(currency("NZD"), cny));
    // The 300 letters are far over the limit of 100 for a name and still count as filled. The
    // temporary string may be passed by pointer because inputs() copies the text before the
    // statement ends.
    WithdrawalInputTexts aud = inputs({{In::name, std::string(300, 'n').c_str()}, {In::bank1, "062000"},
                                       {In::bank2, "12345678"}, {In::address, "1 Main St"}, {In::city, "Sydney"},
                                       {In::region, "NSW"}, {In::postcode, "2000"}});
    EXPECT_TRUE(allRequiredFilled(currency("AUD"), aud));
    // Blanks alone count as not filled, in line with validation. The blank postcode stays in place
    // for the two checks after this one.
    aud[std::size_t(In::postcode)] = QStringLiteral("  ");
    EXPECT_FALSE(allRequiredFilled(currency("AUD"), aud));
    EXPECT_TRUE(allRequiredFilled(currency("HKD"), aud));  // no postcode of its own
    EXPECT_FALSE(allRequiredFilled(currency("JPY"), aud));  // a third bank input
}

}  // namespace
}  // namespace orvo
