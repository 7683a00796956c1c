#pragma once

#include "app/l10n/locale.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <initializer_list>
#include <memory>
#include <stdexcept>

class QObject;

namespace orvo {

namespace catalogue {
struct Table;
}

class AppLocalizationsDelegate;

// The localized strings of one interface language: one member per message of the
// catalogue (a getter for a constant text, a method for a text with arguments or plural
// forms), answered by each of the 27 language classes from its own table. Instances are
// immutable and hold nothing but their locale name, so they may be shared freely.
//
// Integer arguments are written as plain ASCII decimals (never through a locale's digits
// or grouping); text arguments are inserted exactly as given and never read again for
// placeholders.
class AppLocalizations {
public:
    virtual ~AppLocalizations();
    AppLocalizations(const AppLocalizations &) = delete;
    AppLocalizations &operator=(const AppLocalizations &) = delete;

    // The language's locale name: "de", "fil", "zh" (Traditional), "zh_SG" (Simplified).
    const QString &localeName() const { return localeName_; }

    // The one delegate through which the catalogue is loaded.
    static const AppLocalizationsDelegate delegate;

    // A new instance of the locale's language class; throws UnsupportedLocaleError for a
    // locale of no catalogue language. Chinese with region "SG" is Simplified Chinese,
    // any other Chinese Traditional; other regions and scripts play no part.
    static std::unique_ptr<AppLocalizations> forLocale(const Locale &locale);

    // The strings of the nearest LocalizationScope at or above `context` in the object
    // tree, or null when there is none.
    static std::shared_ptr<const AppLocalizations> of(const QObject *context);

    // The 27 locales the catalogue serves, in catalogue order ("zh_SG" is "zh" + "SG").
    static QList<Locale> supportedLocales();

#include "app/l10n/catalogue_members.inc"

protected:
    AppLocalizations(const QString &localeName, const catalogue::Table &table);

private:
    QString catalogueText(int member) const;
    QString catalogueRender(int member, std::initializer_list<QString> arguments) const;
    QString cataloguePlural(int member, qint64 count, std::initializer_list<QString> arguments) const;

    QString localeName_;
    const catalogue::Table *table_;  // the language class's tables
};

// The error of a load for a locale the catalogue does not serve.
class UnsupportedLocaleError : public std::runtime_error {
public:
    explicit UnsupportedLocaleError(const Locale &locale);
    const Locale &locale() const { return locale_; }

private:
    Locale locale_;
};

// How the application obtains the catalogue. Stateless; loading is synchronous.
class AppLocalizationsDelegate {
public:
    constexpr AppLocalizationsDelegate() = default;

    // True when the locale's language code (deprecated codes already replaced) is one of
    // the catalogue's 26 language codes; region and script play no part.
    bool supports(const Locale &locale) const;

    // AppLocalizations::forLocale, at once; throws UnsupportedLocaleError likewise.
    std::shared_ptr<const AppLocalizations> load(const Locale &locale) const;

    // Replacing the delegate never calls for a new load.
    bool needsReload(const AppLocalizationsDelegate &) const { return false; }
};

}  // namespace orvo
