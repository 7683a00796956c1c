/*
 * Settles which interface language is shown and puts Qt's own texts and number formats in it. The
 * table of names is the one source: the supported locales are parsed from its tags, so a new
 * language starts there. A platform tag is split into codes, then matched by resolveLocale, where
 * Chinese takes a path of its own. The resulting code can be handed to applyToolkitLanguage, which
 * swaps the one translator the process keeps in a function-local static.
 */
#include "app/shell/languages.h"

#include "app/l10n/locale.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QLibraryInfo>
#include <QtCore/QLocale>
#include <QtCore/QTranslator>

#include <memory>

namespace orvo {

const QList<QPair<QString, QString>> &languageNames() {
    // Built at the first call and kept for the life of the process, so references to the list stay
    // good.
    static const QList<QPair<QString, QString>> names = {
        {QStringLiteral("en"), QStringLiteral("English")},
        {QStringLiteral("fil"), QStringLiteral("Filipino")},
        {QStringLiteral("fr"), QStringLiteral("Français")},
        {QStringLiteral("de"), QStringLiteral("Deutsch")},
        {QStringLiteral("id"), QStringLiteral("Bahasa Indonesia")},
        {QStringLiteral("it"), QStringLiteral("Italiano")},
        {QStringLiteral("jv"), QStringLiteral("Basa Jawa")},
        {QStringLiteral("ms"), QStringLiteral("Bahasa Melayu")},
        {QStringLiteral("pt"), QStringLiteral("Português")},
        {QStringLiteral("es"), QStringLiteral("Español")},
        {QStringLiteral("tr"), QStringLiteral("Türkçe")},
        {QStringLiteral("vi"), QStringLiteral("Tiếng Việt")},
        {QStringLiteral("zh"), QStringLiteral("繁體中文")},
        {QStringLiteral("zh_SG"), QStringLiteral("简体中文(新加坡)")},
        {QStringLiteral("bn"), QStringLiteral("বাংলা")},
        {QStringLiteral("my"), QStringLiteral("မြန်မာ")},
        {QStringLiteral("km"), QStringLiteral("ភាសាខ្មែរ")},
        {QStringLiteral("hi"), QStringLiteral("हिन्दी")},
        {QStringLiteral("ja"), QStringLiteral("日本語")},
        {QStringLiteral("ko"), QStringLiteral("한국어")},
        {QStringLiteral("ru"), QStringLiteral("Русский")},
        {QStringLiteral("ta"), QStringLiteral("தமிழ்")},
        {QStringLiteral("te"), QStringLiteral("తెలుగు")},
        {QStringLiteral("th"), QStringLiteral("ไทย")},
        {QStringLiteral("ar"), QStringLiteral("العربية")},
        {QStringLiteral("fa"), QStringLiteral("فارسی")},
        {QStringLiteral("ur"), QStringLiteral("اردو")},
    };
    return names;
}

const QList<LocaleCode> &supportedLocales() {
    static const QList<LocaleCode> locales = [] {
        QList<LocaleCode> list;
        for (const auto &entry : languageNames()) {
            // A tag that does not parse is left out, so the list keeps the table's order but could
            // be shorter than it.
            if (auto code = AppCache::parseLocaleTag(entry.first)) list << *code;
        }
        return list;
    }();
    return locales;
}

std::optional<LocaleCode> resolveChineseLocale(const std::optional<DeviceLocale> &locale) {
    // An empty result means "not Chinese" and lets resolveLocale go on to its general matching.
    if (!locale || locale->language.toLower() != QLatin1String("zh")) return std::nullopt;
    const QString script = locale->script.toLower();
    const QString region = locale->region.toUpper();
    // Either sign is enough: zh-Hans-TW is Simplified by its script, and zh_MY by its region with
    // no script given.
    if (script == QLatin1String("hans") || region == QLatin1String("CN") || region == QLatin1String("SG") ||
        region == QLatin1String("MY"))
        return LocaleCode{QStringLiteral("zh"), QStringLiteral("SG")};
    // Plain "zh", zh_HK and zh-Hant-TW all end here, with an empty region.
    return LocaleCode{QStringLiteral("zh"), QString()};
}

LocaleCode resolveLocale(const std::optional<DeviceLocale> &chosen, const std::optional<DeviceLocale> &device,
                         const QList<LocaleCode> &supported) {
    // A choice with an empty language counts as no choice, and the device's locale is used.
    const std::optional<DeviceLocale> &wanted = chosen && !chosen->language.isEmpty() ? chosen : device;
    // Chinese is answered before the supported list is looked at, so this result is not checked
    // against that list.
    if (auto chinese = resolveChineseLocale(wanted)) return *chinese;
    const LocaleCode english{QStringLiteral("en"), QString()};
    // With no language to match, the head of the list wins; English is named only for an empty
    // list.
    if (!wanted || wanted->language.isEmpty()) return supported.isEmpty() ? english : supported.first();
    const QString language = wanted->language.toLower();
    const QString region = wanted->region.toUpper();
    // The exact pair goes first, so that a regional entry beats a plain one standing earlier in
    // the list. With only "pt" supported, pt_BR finds nothing here and is matched by language
    // below.
    if (!region.isEmpty()) {
        for (const LocaleCode &code : supported) {
            if (code.language == language && code.region == region) return code;
        }
    }
    for (const LocaleCode &code : supported) {
        if (code.language == language) return code;
    }
    // English is returned for an unknown language only if it is supported or the list is empty, so
    // a custom list without it yields its own first entry.
    return supported.contains(english) || supported.isEmpty() ? english : supported.first();
}

bool isRightToLeft(const LocaleCode &locale) {
    return locale.language == QLatin1String("ar") || locale.language == QLatin1String("fa") ||
           locale.language == QLatin1String("ur");
}

QString localeTagOf(const LocaleCode &locale) {
    return locale.region.isEmpty() ? locale.language : locale.language + QLatin1Char('_') + locale.region;
}

DeviceLocale deviceLocaleFromTag(const QString &tag) {
    const Locale locale = Locale::fromTag(tag);
    // These names stand for no language. Three empty codes make resolveLocale treat the result
    // like a missing locale.
    if (locale.languageCode() == QLatin1String("c") || locale.languageCode() == QLatin1String("posix")) return {};
    return {locale.languageCode(), locale.scriptCode(), locale.regionCode()};
}

DeviceLocale systemDeviceLocale() {
    // The first interface language is a BCP 47 tag such as "zh-Hant-TW".
    const QStringList languages = QLocale::system().uiLanguages();
    return deviceLocaleFromTag(languages.isEmpty() ? QLocale::system().name() : languages.first());
}

namespace {

// Owns the translator in use, null while there is none. Qt keeps only a bare pointer to an
// installed translator, so the object has to live here until it is removed.
std::unique_ptr<QTranslator> &installedTranslator() {
    static std::unique_ptr<QTranslator> translator;
    return translator;
}

}  // namespace

void resetToolkitLanguage(const QLocale &locale) {
    // Taken by reference, so the reset empties the shared holder itself; removal comes before
    // deletion so Qt is never left with a dead pointer.
    if (auto &installed = installedTranslator()) {
        QCoreApplication::removeTranslator(installed.get());
        installed.reset();
    }
    QLocale::setDefault(locale);
}

bool applyToolkitLanguage(const LocaleCode &locale) {
    // Qt's catalogues name the Chinese scripts by region.
    QString qtName = locale.language;
    // zh with SG becomes zh_CN and any other zh becomes zh_TW; other languages keep their region,
    // if they have one.
    if (locale.language == QLatin1String("zh")) qtName = locale.region == QLatin1String("SG") ? "zh_CN" : "zh_TW";
    else if (!locale.region.isEmpty()) qtName += QLatin1Char('_') + locale.region;
    const QLocale qtLocale(qtName);

    // The old translation goes out first, so each early return below leaves Qt's built-in English
    // texts with the new locale's formats.
    resetToolkitLanguage(qtLocale);
    auto &installed = installedTranslator();
    // Qt's source texts are English already, so false here means that no catalogue was needed.
    if (locale.language == QLatin1String("en")) return false;
    auto translator = std::make_unique<QTranslator>();
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // The locale's own names only ("pt" finds pt_BR): a QLocale made from a name lists
    // no other language, so nothing but English stands in for a missing catalogue.
    if (!translator->load(qtLocale, QStringLiteral("qtbase"), QStringLiteral("_"), folder))
        return false;
    // Moving the unique_ptr does not move the translator, so the pointer given to Qt stays good.
    // On a failed load the local owner has already deleted it.
    QCoreApplication::installTranslator(translator.get());
    installed = std::move(translator);
    return true;
}

}  // namespace orvo
