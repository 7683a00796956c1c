#pragma once

#include "app/service/holder/app_cache.h"

#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>

#include <optional>

namespace orvo {

// A device locale as the platform names it: language, optional script, optional region.
struct DeviceLocale {
    QString language;
    QString script;
    QString region;
};

// The 27 interface languages, tag -> the language's own name, in the order the language
// picker lists them; their tags, in this order, are the supported locales.
const QList<QPair<QString, QString>> &languageNames();
// The tags of languageNames through AppCache::parseLocaleTag ("zh_SG" is zh + SG).
const QList<LocaleCode> &supportedLocales();

// The toolkit-level rule for Chinese: Simplified ("zh_SG") for script Hans or region CN,
// SG or MY, Traditional ("zh") for any other Chinese; none for other languages or no
// locale. Codes are taken as given (deprecated ones already replaced).
std::optional<LocaleCode> resolveChineseLocale(const std::optional<DeviceLocale> &locale);

// The language the application shows: the chosen locale when there is one, else the
// device's; Chinese by resolveChineseLocale; else the supported locale with the same
// language and region, else the first with the same language, else English.
LocaleCode resolveLocale(const std::optional<DeviceLocale> &chosen, const std::optional<DeviceLocale> &device,
                         const QList<LocaleCode> &supported = supportedLocales());

// "ar", "fa" and "ur" are written right to left.
bool isRightToLeft(const LocaleCode &locale);
// "de", "zh_SG": the catalogue's name of a supported locale.
QString localeTagOf(const LocaleCode &locale);

// A locale tag ("zh-Hant-TW", "iw_IL") split into its codes, deprecated language and
// region codes replaced by their current ones ("iw" is "he", "in" is "id").
DeviceLocale deviceLocaleFromTag(const QString &tag);
// The platform's preferred interface locale, likewise.
DeviceLocale systemDeviceLocale();

// The toolkit's own texts (standard buttons, text-field menus) in the language, from the
// Qt translations where they have it (Traditional Chinese as zh_TW, Simplified as zh_CN);
// English otherwise. Also makes the locale Qt's default for number and date formats.
// Answers whether a translation was found.
bool applyToolkitLanguage(const LocaleCode &locale);
// Takes the translation out again and makes `locale` Qt's default.
void resetToolkitLanguage(const class QLocale &locale);

}  // namespace orvo
