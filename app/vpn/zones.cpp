/*
 * Turns the country names and codes found in server data into ISO codes, flags and names in the
 * user's language, and orders servers so that countries alternate. The name and flag functions
 * first pass their input through countryCodeOf, which looks it up in a static table of English
 * names. Localized names then come from the TerritoryNames tables, with English as the fallback.
 * Unknown input is never an error: it comes back as text or gets a white flag. interleaveByCountry
 * stands apart and groups by the raw "country" text.
 */
#include "app/vpn/zones.h"

#include "app/l10n/territory_names.h"

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QStringList>

#include <nlohmann/json.hpp>

#include <map>

namespace orvo {
namespace {

// One spelling of a country and its code. Several rows may share a code, as "CZECHIA" and "CZECH
// REPUBLIC" do, but a name should appear once: for a repeated name the later row would win. A name
// with a lower-case letter would never be found, because lookups use upper-cased text.
struct NameRow {
    const char *name;  // upper-case English name, UTF-8
    const char *code;
};

// Upper-case English names of every ISO 3166-1 country and territory, as the common
// English territory names write them, plus the other names the service's data uses.
constexpr NameRow kEnglishNames[] = {
    {"AFGHANISTAN", "AF"},
    {"ALBANIA", "AL"},
    {"ALGERIA", "DZ"},
    {"AMERICAN SAMOA", "AS"},
    {"ANDORRA", "AD"},
    {"ANGOLA", "AO"},
    {"ANGUILLA", "AI"},
    {"ANTARCTICA", "AQ"},
    {"ANTIGUA & BARBUDA", "AG"},
    {"ARGENTINA", "AR"},
    {"ARMENIA", "AM"},
    {"ARUBA", "AW"},
    {"AUSTRALIA", "AU"},
    {"AUSTRIA", "AT"},
    {"AZERBAIJAN", "AZ"},
    {"BAHAMAS", "BS"},
    {"BAHRAIN", "BH"},
    {"BANGLADESH", "BD"},
    {"BARBADOS", "BB"},
    {"BELARUS", "BY"},
    {"BELGIUM", "BE"},
    {"BELIZE", "BZ"},
    {"BENIN", "BJ"},
    {"BERMUDA", "BM"},
    {"BHUTAN", "BT"},
    {"BOLIVIA", "BO"},
    {"BOSNIA & HERZEGOVINA", "BA"},
    {"BOTSWANA", "BW"},
    {"BOUVET ISLAND", "BV"},
    {"BRAZIL", "BR"},
    {"BRITISH INDIAN OCEAN TERRITORY", "IO"},
    {"BRITISH VIRGIN ISLANDS", "VG"},
    {"BRUNEI", "BN"},
    {"BULGARIA", "BG"},
    {"BURKINA FASO", "BF"},
    {"BURUNDI", "BI"},
    {"CAMBODIA", "KH"},
    {"CAMEROON", "CM"},
    {"CANADA", "CA"},
    {"CAPE VERDE", "CV"},
    {"CARIBBEAN NETHERLANDS", "BQ"},
    {"CAYMAN ISLANDS", "KY"},
    {"CENTRAL AFRICAN REPUBLIC", "CF"},
    {"CHAD", "TD"},
    {"CHILE", "CL"},
    {"CHINA", "CN"},
    {"CHRISTMAS ISLAND", "CX"},
    {"COCOS (KEELING) ISLANDS", "CC"},
    {"COLOMBIA", "CO"},
    {"COMOROS", "KM"},
    {"CONGO - BRAZZAVILLE", "CG"},
    {"CONGO - KINSHASA", "CD"},
    {"COOK ISLANDS", "CK"},
    {"COSTA RICA", "CR"},
    {"CROATIA", "HR"},
    {"CUBA", "CU"},
    {"CURAÇAO", "CW"},
    {"CYPRUS", "CY"},
    {"CZECH REPUBLIC", "CZ"},
    {"CZECHIA", "CZ"},
    {"CÔTE D’IVOIRE", "CI"},
    {"DENMARK", "DK"},
    {"DJIBOUTI", "DJ"},
    {"DOMINICA", "DM"},
    {"DOMINICAN REPUBLIC", "DO"},
    {"ECUADOR", "EC"},
    {"EGYPT", "EG"},
    {"EL SALVADOR", "SV"},
    {"EQUATORIAL GUINEA", "GQ"},
    {"ERITREA", "ER"},
    {"ESTONIA", "EE"},
    {"ESWATINI", "SZ"},
    {"ETHIOPIA", "ET"},
    {"FALKLAND ISLANDS", "FK"},
    {"FAROE ISLANDS", "FO"},
    {"FIJI", "FJ"},
    {"FINLAND", "FI"},
    {"FRANCE", "FR"},
    {"FRENCH GUIANA", "GF"},
    {"FRENCH POLYNESIA", "PF"},
    {"FRENCH SOUTHERN TERRITORIES", "TF"},
    {"GABON", "GA"},
    {"GAMBIA", "GM"},
    {"GEORGIA", "GE"},
    {"GERMANY", "DE"},
    {"GHANA", "GH"},
    {"GIBRALTAR", "GI"},
    {"GREAT BRITAIN", "GB"},
    {"GREECE", "GR"},
    {"GREENLAND", "GL"},
    {"GRENADA", "GD"},
    {"GUADELOUPE", "GP"},
    {"GUAM", "GU"},
    {"GUATEMALA", "GT"},
    {"GUERNSEY", "GG"},
    {"GUINEA", "GN"},
    {"GUINEA-BISSAU", "GW"},
    {"GUYANA", "GY"},
    {"HAITI", "HT"},
    {"HEARD & MCDONALD ISLANDS", "HM"},
    {"HONDURAS", "HN"},
    {"HONG KONG", "HK"},
    {"HONG KONG SAR CHINA", "HK"},
    {"HUNGARY", "HU"},
    {"ICELAND", "IS"},
    {"INDIA", "IN"},
    {"INDONESIA", "ID"},
    {"IRAN", "IR"},
    {"IRAQ", "IQ"},
    {"IRELAND", "IE"},
    {"ISLE OF MAN", "IM"},
    {"ISRAEL", "IL"},
    {"ITALY", "IT"},
    {"JAMAICA", "JM"},
    {"JAPAN", "JP"},
    {"JERSEY", "JE"},
    {"JORDAN", "JO"},
    {"KAZAKHSTAN", "KZ"},
    {"KENYA", "KE"},
    {"KIRIBATI", "KI"},
    {"KOREA", "KR"},
    {"KUWAIT", "KW"},
    {"KYRGYZSTAN", "KG"},
    {"LAOS", "LA"},
    {"LATVIA", "LV"},
    {"LEBANON", "LB"},
    {"LESOTHO", "LS"},
    {"LIBERIA", "LR"},
    {"LIBYA", "LY"},
    {"LIECHTENSTEIN", "LI"},
    {"LITHUANIA", "LT"},
    {"LUXEMBOURG", "LU"},
    {"MACAO SAR CHINA", "MO"},
    {"MADAGASCAR", "MG"},
    {"MALAWI", "MW"},
    {"MALAYSIA", "MY"},
    {"MALDIVES", "MV"},
    {"MALI", "ML"},
    {"MALTA", "MT"},
    {"MARSHALL ISLANDS", "MH"},
    {"MARTINIQUE", "MQ"},
    {"MAURITANIA", "MR"},
    {"MAURITIUS", "MU"},
    {"MAYOTTE", "YT"},
    {"MEXICO", "MX"},
    {"MICRONESIA", "FM"},
    {"MOLDOVA", "MD"},
    {"MONACO", "MC"},
    {"MONGOLIA", "MN"},
    {"MONTENEGRO", "ME"},
    {"MONTSERRAT", "MS"},
    {"MOROCCO", "MA"},
    {"MOZAMBIQUE", "MZ"},
    {"MYANMAR (BURMA)", "MM"},
    {"NAMIBIA", "NA"},
    {"NAURU", "NR"},
    {"NEPAL", "NP"},
    {"NETHERLANDS", "NL"},
    {"NEW CALEDONIA", "NC"},
    {"NEW ZEALAND", "NZ"},
    {"NICARAGUA", "NI"},
    {"NIGER", "NE"},
    {"NIGERIA", "NG"},
    {"NIUE", "NU"},
    {"NORFOLK ISLAND", "NF"},
    {"NORTH KOREA", "KP"},
    {"NORTH MACEDONIA", "MK"},
    {"NORTHERN MARIANA ISLANDS", "MP"},
    {"NORWAY", "NO"},
    {"OMAN", "OM"},
    {"PAKISTAN", "PK"},
    {"PALAU", "PW"},
    {"PALESTINIAN TERRITORIES", "PS"},
    {"PANAMA", "PA"},
    {"PAPUA NEW GUINEA", "PG"},
    {"PARAGUAY", "PY"},
    {"PERU", "PE"},
    {"PHILIPPINES", "PH"},
    {"PITCAIRN ISLANDS", "PN"},
    {"POLAND", "PL"},
    {"PORTUGAL", "PT"},
    {"PUERTO RICO", "PR"},
    {"QATAR", "QA"},
    {"ROMANIA", "RO"},
    {"RUSSIA", "RU"},
    {"RWANDA", "RW"},
    {"RÉUNION", "RE"},
    {"SAMOA", "WS"},
    {"SAN MARINO", "SM"},
    {"SAUDI ARABIA", "SA"},
    {"SENEGAL", "SN"},
    {"SERBIA", "RS"},
    {"SEYCHELLES", "SC"},
    {"SIERRA LEONE", "SL"},
    {"SINGAPORE", "SG"},
    {"SINT MAARTEN", "SX"},
    {"SLOVAKIA", "SK"},
    {"SLOVENIA", "SI"},
    {"SOLOMON ISLANDS", "SB"},
    {"SOMALIA", "SO"},
    {"SOUTH AFRICA", "ZA"},
    {"SOUTH GEORGIA & SOUTH SANDWICH ISLANDS", "GS"},
    {"SOUTH KOREA", "KR"},
    {"SOUTH SUDAN", "SS"},
    {"SPAIN", "ES"},
    {"SRI LANKA", "LK"},
    {"ST. BARTHÉLEMY", "BL"},
    {"ST. HELENA", "SH"},
    {"ST. KITTS & NEVIS", "KN"},
    {"ST. LUCIA", "LC"},
    {"ST. MARTIN", "MF"},
    {"ST. PIERRE & MIQUELON", "PM"},
    {"ST. VINCENT & GRENADINES", "VC"},
    {"SUDAN", "SD"},
    {"SURINAME", "SR"},
    {"SVALBARD & JAN MAYEN", "SJ"},
    {"SWEDEN", "SE"},
    {"SWITZERLAND", "CH"},
    {"SYRIA", "SY"},
    {"SÃO TOMÉ & PRÍNCIPE", "ST"},
    {"TAIWAN", "TW"},
    {"TAJIKISTAN", "TJ"},
    {"TANZANIA", "TZ"},
    {"THAILAND", "TH"},
    {"TIMOR-LESTE", "TL"},
    {"TOGO", "TG"},
    {"TOKELAU", "TK"},
    {"TONGA", "TO"},
    {"TRINIDAD & TOBAGO", "TT"},
    {"TUNISIA", "TN"},
    {"TURKEY", "TR"},
    {"TURKMENISTAN", "TM"},
    {"TURKS & CAICOS ISLANDS", "TC"},
    {"TUVALU", "TV"},
    {"TÜRKIYE", "TR"},
    {"U.S. OUTLYING ISLANDS", "UM"},
    {"U.S. VIRGIN ISLANDS", "VI"},
    {"UAE", "AE"},
    {"UGANDA", "UG"},
    {"UKRAINE", "UA"},
    {"UNITED ARAB EMIRATES", "AE"},
    {"UNITED KINGDOM", "GB"},
    {"UNITED STATES", "US"},
    {"UNITED STATES OF AMERICA", "US"},
    {"URUGUAY", "UY"},
    {"UZBEKISTAN", "UZ"},
    {"VANUATU", "VU"},
    {"VATICAN CITY", "VA"},
    {"VENEZUELA", "VE"},
    {"VIETNAM", "VN"},
    {"WALLIS & FUTUNA", "WF"},
    {"WESTERN SAHARA", "EH"},
    {"YEMEN", "YE"},
    {"ZAMBIA", "ZM"},
    {"ZIMBABWE", "ZW"},
    {"ÅLAND ISLANDS", "AX"},
};

// The rows indexed both ways they are asked for: the code of a name, and whether a code occurs at
// all.
struct NameTable {
    QHash<QString, QString> codeByName;
    QSet<QString> codes;
};

// Built on the first call and only read afterwards, so every lookup shares one table.
const NameTable &nameTable() {
    static const NameTable table = [] {
        NameTable t;
        for (const auto &row : kEnglishNames) {
            const QString code = QString::fromLatin1(row.code);
            // The names need UTF-8 decoding for rows such as "CURAÇAO"; the codes are plain ASCII.
            t.codeByName.insert(QString::fromUtf8(row.name), code);
            // The set absorbs repeats: "TURKEY" and "TÜRKIYE" both add "TR", which is held once.
            t.codes.insert(code);
        }
        return t;
    }();
    return table;
}

// The table of the tag's language and region, else of the language, else English.
const TerritoryNames &tableForLocale(const QString &localeTag) {
    // Tags come with either separator and in any case: "pt-br" becomes "pt_br", then the language
    // "pt" and the key "pt_BR". An empty tag still splits into one empty part, so first() has
    // something to return.
    QString tag = localeTag.trimmed();
    tag.replace(QLatin1Char('-'), QLatin1Char('_'));
    const QStringList parts = tag.split(QLatin1Char('_'));
    const QString language = parts.first().toLower();
    // The last part is taken as the region, so "zh-Hant-TW" gives "zh_TW" and the script is
    // dropped. A tag that ends in a script, such as "sr-Latn", gives "sr_LATN"; if no table has
    // that key, the language alone is tried next.
    const QString key = parts.size() == 1 ? language : language + QLatin1Char('_') + parts.last().toUpper();
    if (const auto *table = TerritoryNames::forLanguage(key)) return *table;
    if (const auto *table = TerritoryNames::forLanguage(language)) return *table;
    // The English table has to exist: it is dereferenced unchecked here and in
    // localizedCountryName.
    return *TerritoryNames::forLanguage(QStringLiteral("en"));
}

}  // namespace

// Both " Germany " and "de" give "DE": the first is found as a name, the second is no name and
// comes back upper-cased. Unknown text also comes back trimmed and upper-cased, so a result is not
// proof of a country; isKnownCountryCode tells.
QString countryCodeOf(const QString &nameOrCode) {
    const QString key = nameOrCode.trimmed().toUpper();
    // "UK" is in common use, but the ISO code is "GB". Without this line it would pass through
    // unchanged, and then isKnownCountryCode would reject it.
    if (key == QLatin1String("UK")) return QStringLiteral("GB");
    return nameTable().codeByName.value(key, key);
}

// The comparison is exact, so "de" is not known while "DE" is; pass the result of countryCodeOf.
bool isKnownCountryCode(const QString &code) { return nameTable().codes.contains(code); }

// Only the shape of the code counts here, not the table: an unassigned pair such as "ZZ" still
// gives two indicator symbols, and how they look is up to the font.
QString flagEmoji(const QString &nameOrCode) {
    const QString code = countryCodeOf(nameOrCode);
    // Restricted to A to Z, which keeps the offsets below between 0 and 25. QChar::isLetter would
    // also let in letters such as "É", which have no indicator symbol.
    const auto isLetter = [](QChar c) { return c >= QLatin1Char('A') && c <= QLatin1Char('Z'); };
    if (code.size() == 2 && isLetter(code[0]) && isLetter(code[1])) {
        // Regional indicator symbols start at U+1F1E6 for "A".
        const char32_t flag[] = {char32_t(0x1F1E6 + (code[0].unicode() - 'A')),
                                 char32_t(0x1F1E6 + (code[1].unicode() - 'A'))};
        // For "DE" the offsets are 3 and 4, giving U+1F1E9 and U+1F1EA, which fonts with flags
        // draw as one.
        return QString::fromUcs4(flag, 2);
    }
    // Empty text and names the table lacks end here. U+FE0F after the flag asks for its emoji form
    // instead of the plain text one.
    const char32_t whiteFlag[] = {0x1F3F3, 0xFE0F};
    return QString::fromUcs4(whiteFlag, 2);
}

// Unknown input is returned exactly as given, with its own case and spaces, rather than as the
// upper-cased key.
QString localizedCountryName(const QString &nameOrCode, const QString &localeTag) {
    const QString code = countryCodeOf(nameOrCode);
    if (!isKnownCountryCode(code)) return nameOrCode;
    const TerritoryNames &chosen = tableForLocale(localeTag);
    const TerritoryNames &english = *TerritoryNames::forLanguage(QStringLiteral("en"));
    const TerritoryName *entry = chosen.entry(code);
    const TerritoryName *englishEntry = english.entry(code);

    // These two prefer a short name over the full one: first the short name in the chosen
    // language, then the English one. The English short name therefore comes before the full name
    // in the chosen language.
    if (code == QLatin1String("HK") || code == QLatin1String("MO")) {
        QString shortName;
        if (entry && entry->shortName)
            shortName = *entry->shortName;
        else if (englishEntry && englishEntry->shortName)
            shortName = *englishEntry->shortName;
        // A short name that is present but empty counts as none, and the full names below are
        // used.
        if (!shortName.isEmpty()) return shortName;
    }
    // A known code may still be absent from the chosen table, so English is tried next and the
    // caller's own text last.
    if (entry) return entry->name;
    if (englishEntry) return englishEntry->name;
    return nameOrCode;
}

// Deals the servers out in rounds, one per country each round: A1 A2 A3 B1 C1 C2 becomes A1 B1 C1
// A2 C2 A3. Countries keep the order of their first appearance and servers their order within a
// country. Nothing is dropped, neither duplicates nor null entries.
std::vector<ServerRef> interleaveByCountry(const std::vector<ServerRef> &servers) {
    std::vector<std::vector<ServerRef>> groups;
    std::map<std::string, std::size_t> groupOf;
    for (const auto &server : servers) {
        // Stays empty for a null server, one that is not an object, or one without a country text;
        // all of these share one group and take turns like a country.
        std::string country;
        if (server && server->is_object()) {
            const auto it = server->find("country");
            if (it != server->end() && it->is_string()) country = it->get<std::string>();
        }
        // The size before the insertion is the index the new group is about to get, so the group
        // must be appended right after. Indexes are stored because growing the vector would
        // invalidate pointers to its groups. Countries are compared as raw text, so "DE" and "de"
        // are two groups.
        const auto [pos, added] = groupOf.try_emplace(country, groups.size());
        if (added) groups.emplace_back();
        groups[pos->second].push_back(server);
    }
    // With no servers or a single country there is nothing to alternate, and the input order
    // already is the answer.
    if (groups.size() <= 1) return servers;

    std::vector<ServerRef> ordered;
    ordered.reserve(servers.size());
    // Round number step takes the server at that position from each group that is long enough.
    // Each server sits in exactly one group, so every round adds at least one until the counts
    // match and the loop ends.
    for (std::size_t step = 0; ordered.size() < servers.size(); ++step) {
        for (const auto &group : groups)
            if (step < group.size()) ordered.push_back(group[step]);
    }
    return ordered;
}

}  // namespace orvo
