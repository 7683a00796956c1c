/*
 * Holds one table of payout currencies and derives the withdrawal form from its rows. A row's keys
 * decide which inputs withdrawalInputRules lists, which of them allRequiredFilled waits for and
 * which composeWithdrawal joins into the account, so these three must read the keys alike. Labels
 * and hints are found by key and fetched from the AppLocalizations passed in, which keeps the
 * table free of language. The usual path runs from the supported codes and the ordered rows to a
 * preselected row, then to its rules, the filled check and the composed values. The table is the
 * only shared state, and it is constant once built.
 */
#include "app/screens/referral/withdrawal_currencies.h"

#include "app/l10n/app_localizations.h"
#include "app/service/api/wallet.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace orvo {

namespace {

using Key = std::optional<QString>;

// The initialiser below is positional, so its order must follow the fields of WithdrawalCurrency.
// The single flag addressAndCity fills both needsAddress and needsCity, since no row of the table
// asks for one without the other. The postcode pair defaults to absent because just one row, AUD,
// has it.
WithdrawalCurrency row(const char *code, const char *name, bool addressAndCity, const char *key1, const char *hint1,
                       Key key2, Key hint2, Key key3, Key hint3, const char *region, const char *regionHint,
                       Key postcode = std::nullopt, Key postcodeHint = std::nullopt) {
    return WithdrawalCurrency{QString::fromLatin1(code),
                              QString::fromLatin1(name),
                              addressAndCity,
                              addressAndCity,
                              QString::fromLatin1(key1),
                              QString::fromLatin1(hint1),
                              std::move(key2),
                              std::move(hint2),
                              std::move(key3),
                              std::move(hint3),
                              QString::fromLatin1(region),
                              QString::fromLatin1(regionHint),
                              std::move(postcode),
                              std::move(postcodeHint)};
}

// Makes a key that is present, while none stands for an absent one. Later code tests that presence
// to decide whether an input exists, so an input that should not appear needs none and not an
// empty text.
Key k(const char *text) { return QString::fromLatin1(text); }

const Key none = std::nullopt;

// The bank inputs shared by most rows.
#define POSTAL "postalCode", "enterPostalCode"
// Expands to two arguments, a key and its hint, so its position decides which input it fills:
// second for GBP, third for JPY, where the branch code comes before it.
#define ACCOUNT k("accountNumber"), k("accountNumberHint")

// How many bank keys a row has also selects the kind of check in withdrawalInputRules: one key
// (EUR, MXN, NZD) gets a length limit, while two or three (USD, CAD) are only checked for being
// filled. A new row needs its keys in the label and hint tables below and its code in
// withdrawalInstructions.
std::vector<WithdrawalCurrency> makeTable() {
    return {
        row("HKD", "Hong Kong Dollar", true, "bankCode", "bankCodeHint", ACCOUNT, none, none, POSTAL),
        row("AUD", "Australian Dollar", true, "bsb", "bsbHint", k("accountNumber"), k("accountNumberHintAud"), none,
            none, "stateProvince", "stateHint", k("postcode"), k("postcodeHint")),
        row("CNY", "Chinese Yuan", false, "alipayAccount", "alipayAccountHint", none, none, none, none, "", ""),
        row("EUR", "Euro (SEPA)", true, "iban", "ibanHint", none, none, none, none, POSTAL),
        row("GBP", "British Pound", true, "sortCode", "sortCodeHint", ACCOUNT, none, none, POSTAL),
        row("USD", "US Dollar", true, "abaRouting", "abaRoutingHint", ACCOUNT, none, none, POSTAL),
        row("JPY", "Japanese Yen", true, "bankCode", "bankCodeHint", k("branchCode"), k("branchCodeHint"), ACCOUNT,
            POSTAL),
        row("INR", "Indian Rupee", true, "ifsc", "ifscHint", ACCOUNT, none, none, POSTAL),
        row("IDR", "Indonesian Rupiah", true, "bankCode", "bankCodeHint", ACCOUNT, none, none, POSTAL),
        row("MYR", "Malaysian Ringgit", true, "swiftCode", "swiftCodeHint", ACCOUNT, none, none, POSTAL),
        row("THB", "Thai Baht", true, "bankCode", "bankCodeHint", ACCOUNT, none, none, POSTAL),
        row("VND", "Vietnamese Dong", true, "bankCode", "bankCodeHint", k("branchCode"), k("branchCodeHint"), ACCOUNT,
            POSTAL),
        row("PHP", "Philippine Peso", true, "bankCode", "bankCodeHint", ACCOUNT, none, none, POSTAL),
        row("TRY", "Turkish Lira", true, "iban", "ibanHint", none, none, none, none, POSTAL),
        row("PKR", "Pakistani Rupee", true, "iban", "ibanHint", none, none, none, none, POSTAL),
        row("SGD", "Singapore Dollar", true, "bankCode", "bankCodeHint", ACCOUNT, none, none, POSTAL),
        row("AED", "UAE Dirham", true, "iban", "ibanHint", none, none, none, none, POSTAL),
        row("MXN", "Mexican Peso", true, "clabe", "clabeHint", none, none, none, none, POSTAL),
        row("CAD", "Canadian Dollar", true, "institutionNumber", "institutionNumberHint", k("transitNumber"),
            k("transitNumberHint"), ACCOUNT, POSTAL),
        row("NZD", "New Zealand Dollar", true, "accountNumber", "accountNumberHint", none, none, none, none, POSTAL),
        row("BDT", "Bangladeshi Taka", true, "bankCode", "bankCodeHint", k("branchCode"), k("branchCodeHint"), ACCOUNT,
            POSTAL),
    };
}

#undef POSTAL
#undef ACCOUNT

using Text = QString (AppLocalizations::*)() const;

// The text of a key from a table, or the key itself when the table lacks it.
template <std::size_t N>
QString lookUp(const std::pair<const char *, Text> (&table)[N], const QString &key, const AppLocalizations &l10n) {
    for (const auto &[name, text] : table) {
        // The table holds member function pointers, not texts, so a static table still gives the
        // language of the l10n passed with each call.
        if (key == QLatin1String(name)) return (l10n.*text)();
    }
    // A key without an entry thus shows up on the form as its raw name, which makes a forgotten
    // table line visible.
    return key;
}

QString trimmed(const WithdrawalInputTexts &inputs, WithdrawalInput input) {
    // The enum value is the array index, name being 0 and postcode 7. A new input therefore also
    // needs kWithdrawalInputCount raised, or the index would run past the array.
    return inputs[std::size_t(input)].trimmed();
}

}  // namespace

const std::vector<WithdrawalCurrency> &withdrawalCurrencyTable() {
    // Built on the first call and kept until the program ends, so references to its rows stay
    // valid for callers.
    static const std::vector<WithdrawalCurrency> table = makeTable();
    return table;
}

QSet<QString> supportedWithdrawalCodes(const nlohmann::ordered_json &payoutConfig) {
    QSet<QString> codes;
    // Both sides of the choice must yield an iterator, so a value that is not an object gets end()
    // as a filler. The next line tests is_object again before it looks at the iterator.
    const auto found = payoutConfig.is_object() ? payoutConfig.find("supported_currencies") : payoutConfig.end();
    if (payoutConfig.is_object() && found != payoutConfig.end() && found->is_array()) {
        for (const nlohmann::ordered_json &element : *found) {
            // A code is a text; a number is taken as it is written. Anything else has no
            // sensible text form and is passed over.
            QString text;
            if (element.is_string()) text = QString::fromStdString(element.get<std::string>());
            else if (element.is_number()) text = QString::fromStdString(element.dump());
            else continue;
            // The table's codes are in capitals and are later looked up exactly, so "aud" has to
            // become "AUD" to match. The set merges repeats, so "aud" and "AUD" in one list count
            // once.
            codes.insert(text.toUpper());
        }
    }
    // Also reached when the list had elements but all were passed over, as with [null, true].
    if (codes.isEmpty()) codes = {QStringLiteral("HKD"), QStringLiteral("AUD"), QStringLiteral("CNY")};
    return codes;
}

std::vector<WithdrawalCurrency> orderedWithdrawalCurrencies() {
    // Works on a copy, because the shared table has to keep its own order.
    std::vector<WithdrawalCurrency> rows = withdrawalCurrencyTable();
    std::stable_sort(rows.begin(), rows.end(), [](const WithdrawalCurrency &a, const WithdrawalCurrency &b) {
        return QString::compare(a.code, b.code, Qt::CaseSensitive) < 0;
    });
    const auto byCode = [&rows](const char *code) {
        return std::find_if(rows.begin(), rows.end(),
                            [code](const WithdrawalCurrency &c) { return c.code == QLatin1String(code); });
    };
    // Sorting alone leaves CNY between CAD and EUR; after the move the end of the list reads USD,
    // CNY, VND.
    if (auto cny = byCode("CNY"); cny != rows.end()) {
        // The row is taken out before erase destroys its slot. USD is looked up only afterwards,
        // because erasing shifts the rows behind CNY and invalidates iterators to them.
        WithdrawalCurrency moved = std::move(*cny);
        rows.erase(cny);
        auto usd = byCode("USD");
        // Without a USD row, CNY goes to the end.
        rows.insert(usd == rows.end() ? rows.end() : usd + 1, std::move(moved));
    }
    return rows;
}

// The result refers to an element of ordered, so the caller must keep that vector alive and
// unchanged while using it; a temporary passed here would leave the reference dangling. Only for
// an empty vector does it refer to the lasting table instead.
const WithdrawalCurrency &preselectWithdrawalCurrency(const std::vector<WithdrawalCurrency> &ordered,
                                                      const QSet<QString> &supported) {
    for (const WithdrawalCurrency &c : ordered) {
        if (c.code == QLatin1String("AUD") && supported.contains(c.code)) return c;
    }
    for (const WithdrawalCurrency &c : ordered) {
        // The order of the rows decides, not that of the set: with HKD and CNY supported, the
        // picker's order gives HKD, since CNY stands behind USD there.
        if (supported.contains(c.code)) return c;
    }
    // Nothing in the list is supported at this point, so a caller cannot take the returned row as
    // proof that its currency can be paid out.
    if (!ordered.empty()) return ordered.front();
    return withdrawalCurrencyTable().front();
}

// Labels belong to keys and not to currencies, so one entry such as bankCode serves HKD, JPY, THB
// and others alike. Changing an entry changes the form for each currency that uses the key.
QString withdrawalFieldLabel(const QString &key, const AppLocalizations &l10n) {
    static const std::pair<const char *, Text> labels[] = {
        {"bankCode", &AppLocalizations::bankCodeLabel},
        {"bsb", &AppLocalizations::bsbNumberLabel},
        {"alipayAccount", &AppLocalizations::alipayAccountLabel},
        {"iban", &AppLocalizations::iban},
        {"sortCode", &AppLocalizations::sortCode},
        {"abaRouting", &AppLocalizations::abaRouting},
        {"ifsc", &AppLocalizations::ifsc},
        {"swiftCode", &AppLocalizations::swiftCode},
        {"clabe", &AppLocalizations::clabe},
        {"institutionNumber", &AppLocalizations::institutionNumber},
        {"transitNumber", &AppLocalizations::transitNumber},
        {"branchCode", &AppLocalizations::branchCode},
        {"accountNumber", &AppLocalizations::accountNumberLabel},
    };
    return lookUp(labels, key, l10n);
}

// Hint keys are separate from field keys so that one label can carry different examples: AUD
// shares the accountNumber label but uses accountNumberHintAud for its own sample.
QString withdrawalFieldHint(const QString &hintKey, const AppLocalizations &l10n) {
    static const std::pair<const char *, Text> hints[] = {
        {"bankCodeHint", &AppLocalizations::bankCodeExample},
        {"bsbHint", &AppLocalizations::bsbExample},
        {"alipayAccountHint", &AppLocalizations::phoneOrEmailLabel},
        {"ibanHint", &AppLocalizations::ibanHint},
        {"sortCodeHint", &AppLocalizations::sortCodeHint},
        {"abaRoutingHint", &AppLocalizations::abaRoutingHint},
        {"ifscHint", &AppLocalizations::ifscHint},
        {"swiftCodeHint", &AppLocalizations::swiftCodeHint},
        {"clabeHint", &AppLocalizations::clabeHint},
        {"institutionNumberHint", &AppLocalizations::institutionNumberHint},
        {"transitNumberHint", &AppLocalizations::transitNumberHint},
        {"branchCodeHint", &AppLocalizations::branchCodeHint},
        {"accountNumberHint", &AppLocalizations::longAccountNumberExample},
        {"accountNumberHintAud", &AppLocalizations::accountNumberExample},
    };
    return lookUp(hints, hintKey, l10n);
}

// The region input has two meanings: a state for AUD, and a postal code for the other rows that
// have one. Its key picks the matching label here, and regionHint picks the example in the same
// way.
QString regionLabel(const WithdrawalCurrency &currency, const AppLocalizations &l10n) {
    static const std::pair<const char *, Text> labels[] = {
        {"postalCode", &AppLocalizations::postalCodeLabel},
        {"stateProvince", &AppLocalizations::stateLabel},
    };
    return lookUp(labels, currency.regionKey, l10n);
}

QString regionHint(const WithdrawalCurrency &currency, const AppLocalizations &l10n) {
    static const std::pair<const char *, Text> hints[] = {
        {"enterPostalCode", &AppLocalizations::enterPostalCode},
        {"stateHint", &AppLocalizations::stateExample},
    };
    return lookUp(hints, currency.regionHintKey, l10n);
}

QString postcodeLabel(const WithdrawalCurrency &currency, const AppLocalizations &l10n) {
    static const std::pair<const char *, Text> labels[] = {{"postcode", &AppLocalizations::postcodeLabel}};
    // A currency without a postcode key looks up an empty text, which matches no entry and comes
    // back empty.
    return lookUp(labels, currency.postcodeKey.value_or(QString()), l10n);
}

QString postcodeHint(const WithdrawalCurrency &currency, const AppLocalizations &l10n) {
    static const std::pair<const char *, Text> hints[] = {{"postcodeHint", &AppLocalizations::postcodeExample}};
    return lookUp(hints, currency.postcodeHintKey.value_or(QString()), l10n);
}

// Looked up by currency code instead of field key, because rows with the same inputs still get
// their own wording, such as IDR and THB. An unknown code gives an empty text, not the code itself
// as lookUp would.
QString withdrawalInstructions(const WithdrawalCurrency &currency, const AppLocalizations &l10n) {
    static const std::pair<const char *, Text> instructions[] = {
        {"HKD", &AppLocalizations::hongKongBankInstructions},
        {"AUD", &AppLocalizations::australianBankInstructions},
        {"CNY", &AppLocalizations::alipayAccountInstructions},
        {"EUR", &AppLocalizations::enterYourIbanAnySepa},
        {"GBP", &AppLocalizations::enterYourUk6DigitSort},
        {"USD", &AppLocalizations::enterYour9DigitAbaRouting},
        {"JPY", &AppLocalizations::enterYourBankCode4},
        {"INR", &AppLocalizations::enterYour11CharacterIfscCode},
        {"IDR", &AppLocalizations::enterYourBankCodeAndAccountNumberIndonesian},
        {"MYR", &AppLocalizations::enterYourBanksSwiftBic},
        {"THB", &AppLocalizations::enterYourBankCodeAndAccountNumberThai},
        {"VND", &AppLocalizations::enterYourBankCodeBranchCodeAndAccountNumberVietnamese},
        {"PHP", &AppLocalizations::enterYourBankCodeAndAccountNumberPhilippine},
        {"TRY", &AppLocalizations::enterYourTurkishIbanStarts},
        {"PKR", &AppLocalizations::enterYourPakistaniIbanStarts},
        {"SGD", &AppLocalizations::enterYourBankCodeAndAccountNumberSingapore},
        {"AED", &AppLocalizations::enterYourUaeIbanStarts},
        {"MXN", &AppLocalizations::enterYour18DigitClabeMexican},
        {"CAD", &AppLocalizations::enterYour3DigitInstitutionNumber},
        {"NZD", &AppLocalizations::enterYourNewZealandAccount},
        {"BDT", &AppLocalizations::enterYourBankCodeBranchCodeAndAccountNumberBangladeshi},
    };
    for (const auto &[code, text] : instructions) {
        if (currency.code == QLatin1String(code)) return (l10n.*text)();
    }
    return {};
}

QString withdrawalInstructionsNote(const WithdrawalCurrency &currency, const AppLocalizations &l10n) {
    return currency.code == QLatin1String("HKD") ? l10n.commonBankCodesHint() : QString();
}

QString WithdrawalInputRule::validate(const QString &text) const {
    // Both checks see the trimmed text, so 100 characters followed by a blank still pass a limit
    // of 100. Emptiness is tested first, which means blanks alone give emptyMessage.
    const QString value = text.trimmed();
    if (value.isEmpty()) return emptyMessage;
    if (maxLength > 0 && value.size() > maxLength) return tooLongMessage;
    return {};
}

// Builds one rule per shown input, in the order name, bank inputs, address, city, region,
// postcode. CNY ends up with two rules, EUR with five and AUD with seven.
std::vector<WithdrawalInputRule> withdrawalInputRules(const WithdrawalCurrency &currency, const AppLocalizations &l10n) {
    using In = WithdrawalInput;
    using Kb = WithdrawalKeyboard;
    std::vector<WithdrawalInputRule> rules;
    // The same text is used twice below, as the hint inside the input and as the message when it
    // is left empty. The address and city rules do likewise.
    const QString nameHint = currency.code == QLatin1String("CNY") ? l10n.enterNamePinyin() : l10n.enterAccountHolderName();
    rules.push_back({In::name, l10n.accountHolderNameLabel(), nameHint, Kb::text, nameHint, 100, l10n.nameTooLong()});
    // A single bank input may hold letters, as an IBAN does, or an e-mail address for Alipay, so
    // it gets the email keyboard and a limit of 100. This branch depends on the number of keys,
    // not on the currency.
    if (!currency.fieldKey2) {
        rules.push_back({In::bank1, withdrawalFieldLabel(currency.fieldKey1, l10n),
                         withdrawalFieldHint(currency.hintKey1, l10n), Kb::email, l10n.accountNumberPrompt(), 100,
                         l10n.accountNumberTooLong()});
    } else {
        const QString required = l10n.fieldRequired();
        const auto bank = [&](In input, const QString &key, const QString &hintKey) {
            // A maxLength of 0 switches the length check off, so the too-long message can stay
            // empty.
            rules.push_back({input, withdrawalFieldLabel(key, l10n), withdrawalFieldHint(hintKey, l10n), Kb::number,
                             required, 0, {}});
        };
        bank(In::bank1, currency.fieldKey1, currency.hintKey1);
        // Reading fieldKey2 directly is valid because this branch is entered only when it is
        // present. A missing hint key falls back to an empty text.
        bank(In::bank2, *currency.fieldKey2, currency.hintKey2.value_or(QString()));
        if (currency.fieldKey3) bank(In::bank3, *currency.fieldKey3, currency.hintKey3.value_or(QString()));
    }
    if (currency.needsAddress) {
        const QString hint = l10n.enterStreetAddress();
        rules.push_back({In::address, l10n.streetAddressLabel(), hint, Kb::text, hint, 200, l10n.addressTooLong()});
    }
    // Region and postcode hang on needsCity, so a row with a region key but no city would show no
    // region input.
    if (currency.needsCity) {
        const QString hint = l10n.enterCity();
        rules.push_back({In::city, l10n.cityLabel(), hint, Kb::text, hint, 100, l10n.cityNameTooLong()});
        // Without a separate postcode the region input is the postal code itself, which explains
        // its message and its limit of 20. With one, as for AUD, the region holds the state and
        // both inputs are only required to be filled.
        if (!currency.postcodeKey) {
            rules.push_back({In::region, regionLabel(currency, l10n), regionHint(currency, l10n), Kb::text,
                             l10n.enterPostalCode(), 20, l10n.postalCodeTooLong()});
        } else {
            const QString required = l10n.fieldRequired();
            rules.push_back({In::region, regionLabel(currency, l10n), regionHint(currency, l10n), Kb::text, required, 0, {}});
            rules.push_back({In::postcode, postcodeLabel(currency, l10n), postcodeHint(currency, l10n), Kb::number,
                             required, 0, {}});
        }
    }
    return rules;
}

// Must ask for the same inputs that withdrawalInputRules shows; if it asked for one more, the user
// could not complete the form. Texts in inputs the currency does not use are ignored, so leftovers
// from another currency do no harm. An overlong text passes here, so validate is still needed for
// lengths.
bool allRequiredFilled(const WithdrawalCurrency &currency, const WithdrawalInputTexts &inputs) {
    using In = WithdrawalInput;
    const auto filled = [&inputs](In input) { return !trimmed(inputs, input).isEmpty(); };
    if (!filled(In::name) || !filled(In::bank1)) return false;
    if (currency.fieldKey2 && !filled(In::bank2)) return false;
    // A third key must come with a second one: withdrawalInputRules lists the third input only
    // inside its several-inputs branch, while this line would wait for it regardless.
    if (currency.fieldKey3 && !filled(In::bank3)) return false;
    if (currency.needsAddress && !filled(In::address)) return false;
    if (currency.needsCity && !filled(In::city)) return false;
    // Tests the region key on its own, so a row that has one must also set needsCity, or the
    // region would be required without being shown.
    if (!currency.regionKey.isEmpty() && !filled(In::region)) return false;
    if (currency.postcodeKey && !filled(In::postcode)) return false;
    return true;
}

// Checks nothing itself, so allRequiredFilled should hold first: an empty second bank input would
// leave "123-456" with a trailing blank. For AUD, the inputs "123-456" and "12345678" become the
// account "123-456 12345678".
WithdrawalAccount composeWithdrawal(const WithdrawalCurrency &currency, const WithdrawalInputTexts &inputs) {
    using In = WithdrawalInput;
    WithdrawalAccount account;
    account.name = trimmed(inputs, In::name);
    account.account = trimmed(inputs, In::bank1);
    if (currency.fieldKey2) account.account += QLatin1Char(' ') + trimmed(inputs, In::bank2);
    // JPY joins three parts in input order, so "0001", "002" and "1234567" give "0001 002
    // 1234567".
    if (currency.fieldKey3) account.account += QLatin1Char(' ') + trimmed(inputs, In::bank3);
    if (currency.needsAddress) account.address = trimmed(inputs, In::address);
    if (currency.needsCity) {
        account.city = trimmed(inputs, In::city);
        // The region input lands in post whatever its meaning: a plain postal code for GBP, and
        // for AUD the state followed by the postcode, as in "NSW 2000".
        account.post = trimmed(inputs, In::region);
        if (currency.postcodeKey) account.post += QLatin1Char(' ') + trimmed(inputs, In::postcode);
    }
    account.targetCurrency = currency.code;
    return account;
}

}  // namespace orvo
