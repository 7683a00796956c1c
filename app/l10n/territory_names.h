#pragma once

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>
#include <vector>

namespace orvo {

// One territory's display names in one language.
struct TerritoryName {
    QString code;  // two upper-case letters, or three digits for a UN M.49 region
    QString name;  // never empty
    std::optional<QString> shortName;
    std::optional<QString> variantName;
};

// The territory names of one interface language, built once on first use and kept
// for the life of the process. Immutable, so a table may be read from anywhere.
class TerritoryNames {
public:
    // The 27 interface language keys: "zh" is Traditional Chinese, "zh_SG" Simplified.
    static const QStringList &languageKeys();

    // The table of the language key (exact match), or nullptr for any other key. The
    // caller chooses the key and any fallback.
    static const TerritoryNames *forLanguage(const QString &key);

    const QString &languageKey() const { return key_; }

    // The entry of the code with its ASCII letters upper-cased; nullptr when the table
    // has no such code. No trimming and no aliases ("UK" is not "GB").
    const TerritoryName *lookup(const QString &code) const;

    // The entry stored under exactly this (already upper-case) code.
    const TerritoryName *entry(const QString &code) const;

    // All entries in table order: the UN M.49 regions, then the letter codes.
    const std::vector<TerritoryName> &entries() const { return entries_; }

    TerritoryNames(const TerritoryNames &) = delete;
    TerritoryNames &operator=(const TerritoryNames &) = delete;

private:
    explicit TerritoryNames(std::size_t tableIndex);

    QString key_;
    std::vector<TerritoryName> entries_;
    QHash<QString, std::size_t> byCode_;
};

}  // namespace orvo
