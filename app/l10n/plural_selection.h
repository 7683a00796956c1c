#pragma once

#include <QtCore/QString>

#include <cstdint>
#include <span>

namespace orvo {

// Which counts a plural form is for: a CLDR category, or one exact count ("=1").
enum class PluralSelector : std::uint8_t { zero, one, two, few, many, other, exact };

struct PluralForm {
    PluralSelector selector;
    std::int64_t exact;  // the count of an exact form, else 0
    const char *text;    // UTF-8 template
};

// Chooses the form for `count` among a message's forms in one language:
//   0. an exact form for the count wins;
//   1. 0, 1 and 2 take the zero, one and two form where the language gives one;
//   2. otherwise the CLDR cardinal category of the count under `localeName` decides
//      (ICU's rules, created once per locale name);
//   3. the category takes its form; "two" falls back to "few"; anything without a
//      form, and every count of a locale without rules, takes "other".
// Returns nullptr only when `forms` has neither a match nor an "other" form.
const PluralForm *choosePluralForm(const QString &localeName, std::int64_t count, std::span<const PluralForm> forms);

}  // namespace orvo
