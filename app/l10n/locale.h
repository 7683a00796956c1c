#pragma once

#include <QtCore/QString>

namespace orvo {

// A locale as the catalogue sees it: a language code, an optional script and an
// optional region. Deprecated language and region codes are replaced by their preferred
// values on construction ("iw" is "he", "in" is "id", "BU" is "MM"), as the IANA
// registry gives them, and nothing else is changed: unlike QLocale and ICU, "tl" stays
// "tl" and is not made "fil", and no language is guessed or added.
class Locale {
public:
    Locale() = default;
    // Case is normalised: language lower case, script title case, region upper case.
    explicit Locale(const QString &languageCode, const QString &scriptCode = {}, const QString &regionCode = {});

    // "zh_Hant_TW", "pt-BR", "en": the language, then a four-letter script and a region
    // of two letters or three digits when present; anything after them is ignored.
    static Locale fromTag(const QString &tag);

    const QString &languageCode() const { return language_; }
    const QString &scriptCode() const { return script_; }
    const QString &regionCode() const { return region_; }

    // The codes joined by "_": "he", "pt_BR", "zh_Hant_TW".
    QString toString() const;

    bool operator==(const Locale &) const = default;

private:
    QString language_;
    QString script_;
    QString region_;
};

}  // namespace orvo
