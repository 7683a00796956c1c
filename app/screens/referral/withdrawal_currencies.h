#pragma once

// The currencies a withdrawal can be paid out in, and everything that follows from one
// of them: which account inputs the form asks for, their texts and checks, and how the
// inputs become the values that are sent. Pure data and functions; nothing here fails.

#include <QtCore/QSet>
#include <QtCore/QString>

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <optional>
#include <vector>

namespace orvo {

class AppLocalizations;
struct WithdrawalAccount;

struct WithdrawalCurrency {
    QString code;          // ISO 4217; also the target currency that is sent
    QString currencyName;  // English, in every language
    bool needsAddress = true;
    bool needsCity = true;  // also the region (and postcode) inputs
    QString fieldKey1;
    QString hintKey1;
    std::optional<QString> fieldKey2;
    std::optional<QString> hintKey2;
    std::optional<QString> fieldKey3;  // only with a second input
    std::optional<QString> hintKey3;
    QString regionKey;      // empty: no region input
    QString regionHintKey;
    std::optional<QString> postcodeKey;  // a postcode input beside the region
    std::optional<QString> postcodeHintKey;
};

// The 21 currencies in table order.
const std::vector<WithdrawalCurrency> &withdrawalCurrencyTable();

// The codes the service pays out in now: "supported_currencies" of the payout map,
// upper-cased. Missing, null, not a list, or empty: HKD, AUD and CNY.
QSet<QString> supportedWithdrawalCodes(const nlohmann::ordered_json &payoutConfig);

// The picker's order: by code, with CNY right behind USD.
std::vector<WithdrawalCurrency> orderedWithdrawalCurrencies();

// AUD when it is supported, else the first supported row, else the first row.
const WithdrawalCurrency &preselectWithdrawalCurrency(const std::vector<WithdrawalCurrency> &ordered,
                                                      const QSet<QString> &supported);

QString withdrawalFieldLabel(const QString &key, const AppLocalizations &l10n);
QString withdrawalFieldHint(const QString &hintKey, const AppLocalizations &l10n);
QString regionLabel(const WithdrawalCurrency &currency, const AppLocalizations &l10n);
QString regionHint(const WithdrawalCurrency &currency, const AppLocalizations &l10n);
QString postcodeLabel(const WithdrawalCurrency &currency, const AppLocalizations &l10n);
QString postcodeHint(const WithdrawalCurrency &currency, const AppLocalizations &l10n);
QString withdrawalInstructions(const WithdrawalCurrency &currency, const AppLocalizations &l10n);
// The note under the instructions (HKD only; empty for the others).
QString withdrawalInstructionsNote(const WithdrawalCurrency &currency, const AppLocalizations &l10n);

// The eight inputs the form keeps; a currency shows some of them.
enum class WithdrawalInput { name, bank1, bank2, bank3, address, city, region, postcode };
inline constexpr int kWithdrawalInputCount = 8;
using WithdrawalInputTexts = std::array<QString, kWithdrawalInputCount>;

// What on-screen keyboards are told; no input is filtered.
enum class WithdrawalKeyboard { text, email, number };

// One shown input with its texts and its check: empty (after trimming) gives
// emptyMessage; longer than maxLength UTF-16 units (when above 0) gives tooLongMessage.
struct WithdrawalInputRule {
    WithdrawalInput input = WithdrawalInput::name;
    QString label;
    QString hint;
    WithdrawalKeyboard keyboard = WithdrawalKeyboard::text;
    QString emptyMessage;
    int maxLength = 0;
    QString tooLongMessage;

    // The message for the text, or the empty text when it is acceptable.
    QString validate(const QString &text) const;
};

// The inputs the currency needs, in the form's order.
std::vector<WithdrawalInputRule> withdrawalInputRules(const WithdrawalCurrency &currency, const AppLocalizations &l10n);

// Every input the currency needs holds more than blanks (lengths play no part).
bool allRequiredFilled(const WithdrawalCurrency &currency, const WithdrawalInputTexts &inputs);

// The values sent for the inputs: the bank inputs joined by single blanks, the region and
// postcode likewise; the address, city and post only when the currency asks for them.
WithdrawalAccount composeWithdrawal(const WithdrawalCurrency &currency, const WithdrawalInputTexts &inputs);

}  // namespace orvo
