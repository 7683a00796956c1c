#pragma once

#include <QtCore/QString>

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <vector>

namespace orvo {

// One server of the account holder's list: a string-keyed map ("zone", "addr",
// "country", ...), shared rather than copied.
using ServerRef = std::shared_ptr<const nlohmann::ordered_json>;

// The ISO code of a country given by its English name (any case, surrounding blanks
// ignored; "UK" is Great Britain) or by its code. A name the table does not know comes
// back trimmed and upper-cased, so a code such as "jp" gives "JP".
QString countryCodeOf(const QString &nameOrCode);

// Whether the English-name table has a row for this code.
bool isKnownCountryCode(const QString &code);

// The flag of a country given by name or code: two regional-indicator symbols, or the
// white flag when the text does not come down to two letters.
QString flagEmoji(const QString &nameOrCode);

// The country's name in the language of the locale tag ("de", "de_CH", "zh-Hans-SG",
// "zh_SG"...), falling back to the language alone, then to English. Hong Kong and Macao
// go by their short names. A text that names no known country comes back unchanged.
QString localizedCountryName(const QString &nameOrCode, const QString &localeTag);

// The servers reordered so that countries take turns: the first server of every
// country (countries in the order they first appear), then the second of each, and so
// on. Entries of one country keep their order; a missing country is the country "".
std::vector<ServerRef> interleaveByCountry(const std::vector<ServerRef> &servers);

}  // namespace orvo
