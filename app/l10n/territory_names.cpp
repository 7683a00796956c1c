/*
 * Builds the territory names of a language from the raw tables the first time that language is
 * asked for. forLanguage finds the table by key and constructs it once, and lookup and entry then
 * search it through a hash from code to position. Finished tables are neither changed nor freed,
 * so the pointers handed out stay valid.
 */
#include "app/l10n/territory_names.h"

#include "app/l10n/territory_names_data.h"

#include <array>
#include <mutex>

namespace orvo {

namespace {

// Sizes the store and bounds the search in forLanguage: a table beyond this number would not be
// found.
constexpr std::size_t kLanguageCount = 27;

std::optional<QString> optionalText(const char *texts, std::uint32_t at)
{
    // A missing name has a marker of its own because offset 0 is a valid text position.
    if (at == territory_data::kNone)
        return std::nullopt;
    return QString::fromUtf8(texts + at);
}

// Only ASCII letters change: a code is ASCII, and a wider mapping would let
// look-alikes such as the dotless "ı" reach a real entry.
QString asciiUpper(const QString &code)
{
    QString upper = code;
    for (QChar &c : upper) {
        // For example "d" (100) less 32 gives "D" (68); digits as in "419" pass unchanged.
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - ('a' - 'A'));
    }
    return upper;
}

}  // namespace

const QStringList &TerritoryNames::languageKeys()
{
    static const QStringList keys = [] {
        QStringList list;
        for (const auto &table : territory_data::tables())
            list.append(QString::fromLatin1(table.key));
        return list;
    }();
    return keys;
}

const TerritoryNames *TerritoryNames::forLanguage(const QString &key)
{
    const auto tables = territory_data::tables();
    // Never destroyed: a table handed out stays valid until the process is gone,
    // including during static destruction elsewhere.
    struct Store {
        std::array<std::once_flag, kLanguageCount> once;
        std::array<const TerritoryNames *, kLanguageCount> table{};
    };
    static Store *const store = new Store;

    for (std::size_t i = 0; i < tables.size() && i < kLanguageCount; ++i) {
        if (key != QLatin1String(tables[i].key))
            continue;
        // Each language has its own flag, so building one does not hold up another, while
        // simultaneous first callers of the same one wait for the finished table.
        std::call_once(store->once[i], [i] { store->table[i] = new TerritoryNames(i); });
        return store->table[i];
    }
    return nullptr;
}

TerritoryNames::TerritoryNames(std::size_t tableIndex)
{
    const auto &table = territory_data::tables()[tableIndex];
    key_ = QString::fromLatin1(table.key);
    entries_.reserve(table.size);
    byCode_.reserve(qsizetype(table.size));
    for (std::size_t i = 0; i < table.size; ++i) {
        const auto &row = table.rows[i];
        entries_.push_back(TerritoryName{QString::fromLatin1(row.code), QString::fromUtf8(table.texts + row.name),
                                         optionalText(table.texts, row.shortName),
                                         optionalText(table.texts, row.variantName)});
        // Stores the position in entries_, which entry() turns back into a pointer.
        byCode_.insert(entries_.back().code, i);
    }
}

const TerritoryName *TerritoryNames::entry(const QString &code) const
{
    const auto it = byCode_.constFind(code);
    return it == byCode_.cend() ? nullptr : &entries_[*it];
}

const TerritoryName *TerritoryNames::lookup(const QString &code) const
{
    return entry(asciiUpper(code));
}

}  // namespace orvo
