/*
 * Picks the plural form of a message for a count. Forms written for the exact count come first,
 * then the forms named for 0, 1 and 2, and only then ICU's category for the locale, with "other"
 * as the last resort. The ICU rules sit in a cache shared by all callers and guarded by a mutex.
 */
#include "app/l10n/plural_selection.h"

#include <QtCore/QDebug>

#include <unicode/plurrule.h>
#include <unicode/strenum.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace orvo {
namespace {

// The languages ICU has plural rules of its own for; any other locale would silently
// get the root rules.
bool hasRules(const std::string &localeName) {
    // Filled once. If ICU cannot list its locales the set stays empty, and every locale then
    // counts as one without rules.
    static const std::set<std::string> available = [] {
        std::set<std::string> out;
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::StringEnumeration> names(icu::PluralRules::getAvailableLocales(status));
        if (U_FAILURE(status) || !names) return out;
        while (const char *name = names->next(nullptr, status)) {
            if (U_FAILURE(status)) break;
            out.insert(name);
        }
        return out;
    }();
    // "zh_SG" is tried whole and then as "zh"; a name without "_" is its own language.
    const std::string language = localeName.substr(0, localeName.find('_'));
    return available.count(localeName) || available.count(language);
}

// The rules of a locale name, made on first use and kept; nullptr when there are none,
// which is logged once per name.
const icu::PluralRules *rulesFor(const QString &localeName) {
    static std::mutex mutex;
    static std::map<QString, std::unique_ptr<icu::PluralRules>> cache;
    // Held while the rules are built too, so two threads cannot create the same entry. The
    // returned pointer outlives the lock because entries are never erased.
    const std::lock_guard<std::mutex> lock(mutex);
    const auto found = cache.find(localeName);
    if (found != cache.end()) return found->second.get();

    std::unique_ptr<icu::PluralRules> rules;
    const std::string name = localeName.toStdString();
    if (hasRules(name)) {
        UErrorCode status = U_ZERO_ERROR;
        rules.reset(icu::PluralRules::forLocale(icu::Locale(name.c_str()), status));
        if (U_FAILURE(status)) rules.reset();
    }
    if (!rules)
        qWarning().noquote() << QStringLiteral("[AppLocalizations] no plural rules for \"%1\"; every count takes the \"other\" form")
                                    .arg(localeName);
    // A null result is cached as well, which keeps the warning to one per name.
    return cache.emplace(localeName, std::move(rules)).first->second.get();
}

PluralSelector categoryOf(const icu::PluralRules *rules, std::int64_t count) {
    if (!rules) return PluralSelector::other;
    std::string keyword;
    rules->select(static_cast<double>(count)).toUTF8String(keyword);
    if (keyword == "zero") return PluralSelector::zero;
    if (keyword == "one") return PluralSelector::one;
    if (keyword == "two") return PluralSelector::two;
    if (keyword == "few") return PluralSelector::few;
    if (keyword == "many") return PluralSelector::many;
    return PluralSelector::other;
}

const PluralForm *find(std::span<const PluralForm> forms, PluralSelector selector) {
    for (const PluralForm &form : forms)
        if (form.selector == selector) return &form;
    return nullptr;
}

}  // namespace

const PluralForm *choosePluralForm(const QString &localeName, std::int64_t count, std::span<const PluralForm> forms) {
    for (const PluralForm &form : forms)
        if (form.selector == PluralSelector::exact && form.exact == count) return &form;

    // Exact counts before the rules: a language whose rules have no zero category still
    // shows its zero form for 0.
    const PluralForm *chosen = nullptr;
    if (count == 0) chosen = find(forms, PluralSelector::zero);
    else if (count == 1) chosen = find(forms, PluralSelector::one);
    else if (count == 2) chosen = find(forms, PluralSelector::two);
    if (chosen) return chosen;

    // Under Russian rules 21 gets here and falls in the category "one", so it takes the same form
    // as 1.
    const PluralSelector category = categoryOf(rulesFor(localeName), count);
    if (category != PluralSelector::other) chosen = find(forms, category);
    // Reached for more than the count 2: Slovenian puts 102 in "two" as well.
    if (!chosen && category == PluralSelector::two) chosen = find(forms, PluralSelector::few);
    return chosen ? chosen : find(forms, PluralSelector::other);
}

}  // namespace orvo
