/*
 * Checks the territory name tables against expectations written out here: which keys have a table,
 * which codes it holds in what order, and which entries carry a short or variant name. The helpers
 * build the expectation for a key from a common base plus additions for single languages, so one
 * loop over the keys covers the tables. Further tests pin chosen names and count differences
 * between tables, which would reveal one language's data under another's key. The last test covers
 * how a code is matched. The tests change no shared state and can run in any order.
 */
#include "app/l10n/territory_names.h"

#include <gtest/gtest.h>

#include <QtCore/QSet>

#include <optional>
#include <stdexcept>
#include <tuple>

namespace orvo {
namespace {

// Compared as a whole list with languageKeys(), so the order counts as well as the content. The
// loops below run over this list, which makes a new key subject to their checks at once.
const QStringList kKeys = {"ar", "bn", "de", "en", "es", "fa", "fil", "fr", "hi", "id", "it", "ja", "jv", "km",
                           "ko", "ms", "my", "pt", "ru", "ta", "te", "th", "tr", "ur", "vi", "zh", "zh_SG"};

// The code list every table must have, in table order; Sark (CQ) is English only.
QStringList expectedCodes(const QString &key)
{
    // The adjacent literals join into one string, so each line but the last needs its trailing
    // space; without it two codes would fuse, such as "145 150" and "151" into "150151".
    QStringList codes = QStringLiteral(
        "001 002 003 005 009 011 013 014 015 017 018 019 021 029 030 034 035 039 053 054 057 061 142 143 145 150 "
        "151 154 155 202 419 "
        "AC AD AE AF AG AI AL AM AO AQ AR AS AT AU AW AX AZ BA BB BD BE BF BG BH BI BJ BL BM BN BO BQ BR BS BT BV "
        "BW BY BZ CA CC CD CF CG CH CI CK CL CM CN CO CP CR CU CV CW CX CY CZ DE DG DJ DK DM DO DZ EA EC EE EG EH "
        "ER ES ET EU EZ FI FJ FK FM FO FR GA GB GD GE GF GG GH GI GL GM GN GP GQ GR GS GT GU GW GY HK HM HN HR HT "
        "HU IC ID IE IL IM IN IO IQ IR IS IT JE JM JO JP KE KG KH KI KM KN KP KR KW KY KZ LA LB LC LI LK LR LS LT "
        "LU LV LY MA MC MD ME MF MG MH MK ML MM MN MO MP MQ MR MS MT MU MV MW MX MY MZ NA NC NE NF NG NI NL NO NP "
        "NR NU NZ OM PA PE PF PG PH PK PL PM PN PR PS PT PW PY QA QO RE RO RS RU RW SA SB SC SD SE SG SH SI SJ SK "
        "SL SM SN SO SR SS ST SV SX SY SZ TA TC TD TF TG TH TJ TK TL TM TN TO TR TT TV TW TZ UA UG UM UN US UY UZ "
        "VA VC VE VG VI VN VU WF WS XA XB XK YE YT ZA ZM ZW ZZ")
                              .split(QLatin1Char(' '));
    // Inserting at the index of CR puts CQ between CP and CR, which keeps the list in code order.
    if (key == QLatin1String("en"))
        codes.insert(codes.indexOf(QStringLiteral("CR")), QStringLiteral("CQ"));
    return codes;
}

// The codes whose entry must have a short name, and no others. The base of five holds for each
// key; "zh" stays at those five, "fa" comes to seven with UN and SA, and "en" to eight with UN, BA
// and MM.
QSet<QString> expectedShortForms(const QString &key)
{
    QSet<QString> codes = {"GB", "HK", "MO", "PS", "US"};
    static const QSet<QString> withUnitedNations = {"de", "en", "fa", "fil", "fr", "id", "it", "ja", "km",
                                                    "ko", "ms", "pt", "ru", "ta", "te", "tr", "vi"};
    if (withUnitedNations.contains(key))
        codes.insert("UN");
    if (key == QLatin1String("en"))
        codes += {"BA", "MM"};
    if (key == QLatin1String("fa"))
        codes.insert("SA");
    return codes;
}

// The codes whose entry must have a variant name: nine for each key, and CV as a tenth for "en".
QSet<QString> expectedVariantForms(const QString &key)
{
    QSet<QString> codes = {"CD", "CG", "CI", "CZ", "FK", "NZ", "SZ", "TL", "TR"};
    if (key == QLatin1String("en"))
        codes.insert("CV");
    return codes;
}

// Fetches a table for tests that need one by reference. It throws on an unknown key because the
// ASSERT macros work only in functions that return void; GoogleTest by default reports the
// exception as a failure of the running test.
const TerritoryNames &table(const char *key)
{
    const TerritoryNames *names = TerritoryNames::forLanguage(QString::fromLatin1(key));
    if (names == nullptr)
        throw std::runtime_error(std::string("no table for ") + key);
    return *names;
}

TEST(TerritoryNamesTest, OneTablePerInterfaceLanguageMadeOnce)
{
    EXPECT_EQ(TerritoryNames::languageKeys(), kKeys);
    for (const QString &key : kKeys) {
        SCOPED_TRACE(key.toStdString());
        const TerritoryNames *first = TerritoryNames::forLanguage(key);
        // Has to stop the test here, as the next line dereferences the pointer.
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->languageKey(), key);
        // Compares addresses, not contents: asking again must give the same table object and not
        // an equal second one.
        EXPECT_EQ(TerritoryNames::forLanguage(QString(key)), first);
    }
    // Keys are matched exactly; choosing a key for a locale is the caller's job.
    for (const char *other : {"", "EN", "en_US", "zh_sg", "zh_Hant", "zh_CN", "he", "tl", "pt_BR"})
        EXPECT_EQ(TerritoryNames::forLanguage(QString::fromLatin1(other)), nullptr) << other;
}

TEST(TerritoryNamesTest, EveryTableHasExactlyTheCodesAndForms)
{
    for (const QString &key : kKeys) {
        SCOPED_TRACE(key.toStdString());
        const TerritoryNames &names = *TerritoryNames::forLanguage(key);
        QStringList codes;
        QSet<QString> shortForms, variantForms;
        for (const TerritoryName &entry : names.entries()) {
            codes.append(entry.code);
            EXPECT_FALSE(entry.name.trimmed().isEmpty()) << entry.code.toStdString();
            // A broken escape or a bad byte in the data turns into a replacement character.
            for (const std::optional<QString> &text : {std::optional(entry.name), entry.shortName, entry.variantName}) {
                // The name is wrapped in an optional so that one loop can take it together with
                // the two optional forms; a form that is absent is fine and is skipped.
                if (!text)
                    continue;
                EXPECT_FALSE(text->trimmed().isEmpty()) << entry.code.toStdString();
                EXPECT_FALSE(text->contains(QChar::ReplacementCharacter)) << entry.code.toStdString();
            }
            // Presence alone decides here, so a form that is present but empty is still collected;
            // the check above reports it.
            if (entry.shortName)
                shortForms.insert(entry.code);
            if (entry.variantName)
                variantForms.insert(entry.code);
            // Looking up the code must lead to the very element being walked. This also requires
            // entries() to give access to the stored elements, since a copy would have another
            // address.
            EXPECT_EQ(names.entry(entry.code), &entry);
        }
        // Comparing lists finds a missing, extra, repeated or misplaced code in one step. The two
        // sets below cannot see order or repeats, which this line covers for them.
        EXPECT_EQ(codes, expectedCodes(key));
        EXPECT_EQ(shortForms, expectedShortForms(key));
        EXPECT_EQ(variantForms, expectedVariantForms(key));
    }
}

TEST(TerritoryNamesTest, TellingRows)
{
    struct Row {
        const char *key;
        const char *code;
        const char *name;
        // An empty optional means that the entry must have no such form, not that the form is left
        // unchecked.
        std::optional<const char *> shortName;
        std::optional<const char *> variantName;
    };
    // The rows for GB in both Chinese tables show that a short name may equal the full name and
    // must still be present.
    const Row rows[] = {
        {"en", "001", "world", {}, {}},
        {"en", "419", "Latin America", {}, {}},
        {"en", "ZZ", "Unknown Region", {}, {}},
        {"en", "HK", "Hong Kong SAR China", "Hong Kong", {}},
        {"en", "MO", "Macao SAR China", "Macao", {}},
        {"en", "US", "United States", "US", {}},
        {"en", "GB", "United Kingdom", "UK", {}},
        {"en", "TR", "Türkiye", {}, "Turkey"},
        {"en", "CZ", "Czechia", {}, "Czech Republic"},
        {"en", "MM", "Myanmar (Burma)", "Myanmar", {}},
        {"en", "CQ", "Sark", {}, {}},
        {"en", "TW", "Taiwan", {}, {}},
        {"zh_SG", "HK", "中国香港特别行政区", "香港", {}},
        {"zh", "HK", "中國香港特別行政區", "香港", {}},
        {"zh_SG", "MO", "中国澳门特别行政区", "澳门", {}},
        {"zh", "MO", "中國澳門特別行政區", "澳門", {}},
        {"zh_SG", "TW", "台湾", {}, {}},
        {"zh", "TW", "台灣", {}, {}},
        {"zh_SG", "GB", "英国", "英国", {}},
        {"zh", "GB", "英國", "英國", {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.key) + " " + row.code);
        const TerritoryName *entry = table(row.key).lookup(QString::fromLatin1(row.code));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->code, QString::fromLatin1(row.code));
        EXPECT_EQ(entry->name, QString::fromUtf8(row.name));
        // Optionals compare by presence first, so an empty string does not pass for an absent
        // short name.
        EXPECT_EQ(entry->shortName,
                  row.shortName ? std::optional(QString::fromUtf8(*row.shortName)) : std::nullopt);
        EXPECT_EQ(entry->variantName,
                  row.variantName ? std::optional(QString::fromUtf8(*row.variantName)) : std::nullopt);
    }
}

// Guards the mapping from key to language: each table speaks its own language.
TEST(TerritoryNamesTest, EachKeyHasItsOwnLanguage)
{
    // One name per key is not enough on its own: "fil" expects "Germany", just like "en", so the
    // counts of differing names further down have to tell those two apart.
    const std::pair<const char *, const char *> germany[] = {
        {"ar", "ألمانيا"},  {"bn", "জার্মানি"},  {"de", "Deutschland"}, {"en", "Germany"},  {"es", "Alemania"},
        {"fa", "آلمان"},    {"fil", "Germany"}, {"fr", "Allemagne"},   {"hi", "जर्मनी"},     {"id", "Jerman"},
        {"it", "Germania"}, {"ja", "ドイツ"},   {"jv", "Jérman"},      {"km", "អាល្លឺម៉ង់"}, {"ko", "독일"},
        {"ms", "Jerman"},   {"my", "ဂျာမနီ"},   {"pt", "Alemanha"},    {"ru", "Германия"}, {"ta", "ஜெர்மனி"},
        {"te", "జర్మనీ"},    {"th", "เยอรมนี"},   {"tr", "Almanya"},     {"ur", "جرمنی"},    {"vi", "Đức"},
        {"zh", "德國"},     {"zh_SG", "德国"},
    };
    for (const auto &[key, name] : germany)
        EXPECT_EQ(table(key).lookup("DE")->name, QString::fromUtf8(name)) << key;

    // A table that had fallen back to English would share nearly all its names with it.
    const TerritoryNames &english = table("en");
    // Walks the other table and looks up in English, not the reverse. By the expected code lists,
    // English has each code of the others plus CQ, so an English walk would find no partner for CQ
    // and dereference null.
    for (const QString &key : kKeys) {
        if (key == QLatin1String("en"))
            continue;
        int differing = 0;
        for (const TerritoryName &entry : TerritoryNames::forLanguage(key)->entries())
            differing += entry.name != english.entry(entry.code)->name ? 1 : 0;
        // A floor, not the actual count; a plain copy of the English table would give 0.
        EXPECT_GE(differing, 30) << key.toStdString();
    }
    // The two Chinese tables are different scripts, not one table twice.
    int differing = 0;
    // Both tables are expected to have the same codes, so each entry of "zh" finds its partner in
    // "zh_SG".
    for (const TerritoryName &entry : table("zh").entries())
        differing += entry.name != table("zh_SG").entry(entry.code)->name ? 1 : 0;
    // Some names are written alike in both scripts, 日本 for one, so a difference in each entry
    // cannot be asked for.
    EXPECT_GE(differing, 100);
}

// Fixes the two halves of a lookup: ASCII letters are upper-cased, then the whole string must
// equal a code. "19" and "0419" must fail because codes are compared as text, not as numbers. Full
// Unicode upper-casing would turn "ıt" into "IT" and find Italy, and the appended null character
// checks that the full length of the string is compared.
TEST(TerritoryNamesTest, LookupUpperCasesAsciiAndMatchesExactly)
{
    // (table, code asked for, code found or nullptr)
    const std::tuple<const char *, QString, const char *> cases[] = {
        {"en", "hk", "HK"},
        {"en", "Hk", "HK"},
        {"en", "HK", "HK"},
        {"ja", "jp", "JP"},
        {"en", "cq", "CQ"},
        {"en", "UK", nullptr},  // no aliases here
        {"en", "", nullptr},
        {"en", "XX", nullptr},
        {"en", " HK", nullptr},  // no trimming
        {"en", "HK ", nullptr},
        {"en", "HKG", nullptr},
        {"en", "H", nullptr},
        {"en", "19", nullptr},
        {"en", "0419", nullptr},
        {"tr", QString::fromUtf8("ıt"), nullptr},  // dotless i is not a code letter
        {"en", QString::fromUtf8("ＨＫ"), nullptr},  // nor are full-width letters
        {"en", QStringLiteral("HK") + QChar(0), nullptr},
    };
    // The asked code is a QString because the cases include non-ASCII letters and an embedded
    // null, which a C string would cut off.
    for (const auto &[key, asked, found] : cases) {
        SCOPED_TRACE(std::string(key) + " \"" + asked.toStdString() + "\"");
        const TerritoryName *entry = table(key).lookup(asked);
        if (found == nullptr) {
            EXPECT_EQ(entry, nullptr);
        } else {
            // Must stop before the dereference below.
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(entry->code, QString::fromLatin1(found));
        }
    }

    // A region code and the English-only Sark, across every table.
    for (const QString &key : kKeys) {
        const TerritoryNames &names = *TerritoryNames::forLanguage(key);
        const TerritoryName *latinAmerica = names.lookup("419");
        ASSERT_NE(latinAmerica, nullptr) << key.toStdString();
        EXPECT_EQ(latinAmerica->code, "419");
        // Comparing two truth values checks both directions: "en" has to find Sark, and the other
        // keys must not.
        EXPECT_EQ(names.lookup("cq") != nullptr, key == QLatin1String("en")) << key.toStdString();
        // The code is given in lower case, so this relies on the upper-casing as well.
        EXPECT_EQ(names.lookup("tw")->shortName, std::nullopt) << key.toStdString();
        // US has a short name in each table, as expectedShortForms demands, but must not have a
        // variant beside it.
        EXPECT_EQ(names.lookup("us")->variantName, std::nullopt) << key.toStdString();
    }
}

}  // namespace
}  // namespace orvo
