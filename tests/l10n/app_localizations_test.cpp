#include "app/l10n/app_localizations.h"
#include "app/l10n/app_localizations_languages.h"
#include "app/l10n/catalogue_members.h"
#include "app/l10n/localization_scope.h"
#include "tests/l10n/catalogue_paths.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtTest/QSignalSpy>

#include <typeinfo>

namespace orvo {
namespace {

const QStringList kKeys = {"ar", "bn", "de", "en", "es", "fa", "fil", "fr", "hi", "id", "it", "ja", "jv", "km",
                           "ko", "ms", "my", "pt", "ru", "ta", "te", "th", "tr", "ur", "vi", "zh", "zh_SG"};

std::unique_ptr<AppLocalizations> load(const QString &tag) { return AppLocalizations::forLocale(Locale::fromTag(tag)); }

// The text of a constant member by name, through the member table.
QString textOf(const AppLocalizations &strings, const char *member) {
    for (const CatalogueMember &m : catalogueMembers())
        if (qstrcmp(m.name, member) == 0) return m.call(strings, {});
    ADD_FAILURE() << "no member " << member;
    return {};
}

TEST(Locale, ReplacesDeprecatedCodesButNoLiveOnes) {
    struct Case {
        const char *tag;
        const char *expected;
    };
    const Case cases[] = {
        {"iw", "he"}, {"in", "id"}, {"jw", "jv"}, {"ji", "yi"}, {"mo", "ro"}, {"tl", "tl"}, {"fil", "fil"},
        {"aam", "aas"},  // a three-letter row of the registry
        {"ZH-hant-tw", "zh_Hant_TW"}, {"pt_br", "pt_BR"}, {"de-BU", "de_MM"}, {"zh_ZR", "zh_CD"},
        {"es-419", "es_419"}, {"en-US-posix", "en_US"},
    };
    for (const Case &c : cases) EXPECT_EQ(Locale::fromTag(c.tag).toString(), c.expected) << c.tag;
}

TEST(Delegate, SupportsTheLanguageCodeAfterDeprecatedCodesAreReplaced) {
    const std::pair<const char *, bool> cases[] = {
        {"fil", true}, {"in", true}, {"jw", true}, {"pt_BR", true}, {"zh_Hant_HK", true}, {"en_GB", true},
        {"tl", false}, {"iw", false}, {"he", false}, {"mo", false}, {"", false}, {"zz", false},
    };
    for (const auto &[tag, supported] : cases)
        EXPECT_EQ(AppLocalizations::delegate.supports(Locale::fromTag(tag)), supported) << tag;
    EXPECT_FALSE(AppLocalizations::delegate.needsReload(AppLocalizations::delegate));
}

TEST(ForLocale, ChoosesTheLanguageClassByLanguageAndOnlySingaporeForSimplifiedChinese) {
    struct Case {
        const char *tag;
        const std::type_info &type;
        const char *localeName;
    };
    const Case cases[] = {
        {"zh_SG", typeid(AppLocalizationsZhSg), "zh_SG"}, {"zh-Hans-SG", typeid(AppLocalizationsZhSg), "zh_SG"},
        {"zh_CN", typeid(AppLocalizationsZh), "zh"},      {"zh_TW", typeid(AppLocalizationsZh), "zh"},
        {"zh_Hant", typeid(AppLocalizationsZh), "zh"},    {"zh", typeid(AppLocalizationsZh), "zh"},
        {"in", typeid(AppLocalizationsId), "id"},         {"jw_ID", typeid(AppLocalizationsJv), "jv"},
        {"en_GB", typeid(AppLocalizationsEn), "en"},      {"es_MX", typeid(AppLocalizationsEs), "es"},
        {"pt_BR", typeid(AppLocalizationsPt), "pt"},      {"fil_PH", typeid(AppLocalizationsFil), "fil"},
    };
    for (const Case &c : cases) {
        const auto strings = load(c.tag);
        ASSERT_TRUE(strings) << c.tag;
        EXPECT_EQ(typeid(*strings), c.type) << c.tag;
        EXPECT_EQ(strings->localeName(), c.localeName) << c.tag;
    }
    // The Simplified class is a Traditional one that overrides what differs.
    EXPECT_NE(dynamic_cast<const AppLocalizationsZh *>(load("zh_SG").get()), nullptr);
}

TEST(ForLocale, AnUnsupportedLocaleFailsNamingItsPreferredCode) {
    for (const char *tag : {"he", "iw", "he_IL"}) {
        try {
            AppLocalizations::delegate.load(Locale::fromTag(tag));
            ADD_FAILURE() << tag << " loaded";
        } catch (const UnsupportedLocaleError &e) {
            const QString text = QString::fromUtf8(e.what());
            const QString locale = QString(tag) == "he_IL" ? "he_IL" : "he";
            EXPECT_TRUE(text.startsWith(
                QStringLiteral("AppLocalizations.delegate failed to load unsupported locale \"%1\". ").arg(locale)))
                << text.toStdString();
            EXPECT_TRUE(text.contains("tools/catalogue_gen")) << text.toStdString();
        }
    }
}

TEST(ForLocale, EveryLoadIsANewInstanceWithTheSameTexts) {
    const auto first = AppLocalizations::delegate.load(Locale::fromTag("ru"));
    const auto second = AppLocalizations::delegate.load(Locale::fromTag("ru"));
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(first->localeName(), second->localeName());
    for (const CatalogueMember &m : catalogueMembers()) {
        if (m.kind != CatalogueMember::text) continue;
        EXPECT_EQ(m.call(*first, {}), m.call(*second, {})) << m.name;
    }
}

TEST(ForLocale, ServesExactlyTheSupportedLocalesUnderTheirOwnNames) {
    QStringList names;
    for (const Locale &locale : AppLocalizations::supportedLocales()) {
        names << locale.toString();
        EXPECT_EQ(AppLocalizations::forLocale(locale)->localeName(), locale.toString());
    }
    EXPECT_EQ(names, kKeys);
}

// Every text of every language equals its catalogue file, with the Simplified Chinese
// texts it leaves out taken from Traditional Chinese: the generated tables carry the
// catalogue through escaping and inheritance unchanged.
TEST(Catalogue, EveryLanguageAnswersItsFileTextsAndSimplifiedChineseInheritsTheRest) {
    auto read = [](const QString &key) {
        QFile file(QString::fromLocal8Bit(test::catalogueFolder()) + QStringLiteral("/%1.json").arg(key));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << key.toStdString();
        return QJsonDocument::fromJson(file.readAll()).object();
    };
    const QJsonObject zh = read("zh");
    for (const QString &key : kKeys) {
        const QJsonObject own = read(key);
        const auto strings = load(key);
        for (const CatalogueMember &m : catalogueMembers()) {
            if (m.kind != CatalogueMember::text) continue;
            const QJsonValue expected = own.contains(m.name) || key != "zh_SG" ? own.value(m.name) : zh.value(m.name);
            EXPECT_EQ(m.call(*strings, {}), expected.toString()) << key.toStdString() << " " << m.name;
        }
    }
}

// Over all languages and members: a text of its own, no brace, and each argument once
// (the count of a plural form at most once). Arguments are markers that cannot occur in
// a catalogue text; counts are chosen to reach every plural category.
TEST(Catalogue, EveryTextIsCompleteAndHoldsEachArgumentOnce) {
    const qint64 counts[] = {0, 1, 2, 3, 5, 11, 21, 102, 1000005};
    for (const QString &key : kKeys) {
        const auto strings = load(key);
        for (const CatalogueMember &m : catalogueMembers()) {
            for (qint64 count : counts) {
                QVariantList arguments;
                QStringList markers;
                for (std::size_t i = 0; i < m.parameters.size(); ++i) {
                    const bool isCount = m.kind == CatalogueMember::plural && i == 0;
                    if (m.parameters[i].type == CatalogueParameter::int64) {
                        const qint64 value = isCount ? count : 7000001 + qint64(i);
                        arguments << value;
                        markers << QString::number(value);
                    } else {
                        arguments << QStringLiteral("\u2063arg%1\u2063").arg(i);
                        markers << arguments.last().toString();
                    }
                }
                const QString text = m.call(*strings, arguments);
                const std::string where = key.toStdString() + " " + m.name + " " + std::to_string(count);
                EXPECT_FALSE(text.trimmed().isEmpty()) << where;
                EXPECT_FALSE(text.contains('{') || text.contains('}')) << where;
                for (int i = 0; i < markers.size(); ++i) {
                    const bool isCount = m.kind == CatalogueMember::plural && i == 0;
                    if (isCount && count < 1000000) continue;  // small counts may be spelt out
                    if (isCount) {
                        EXPECT_LE(text.count(markers[i]), 1) << where;
                    } else {
                        EXPECT_EQ(text.count(markers[i]), 1) << where;
                    }
                }
                if (m.parameters.empty() || m.kind != CatalogueMember::plural) break;
            }
        }
    }
}

// Texts the message tables give for other languages, verbatim.
TEST(Catalogue, GivenTextsAreVerbatim) {
    struct Case {
        const char *key;
        const char *member;
        QString expected;
    };
    const Case cases[] = {
        {"en", "connectingStatus", "Connecting..."},
        {"en", "disconnectingStatus", "Disconnecting..."},
        {"zh", "connectingStatus", QStringLiteral("連線中\u2026")},
        {"zh", "disconnectingStatus", QStringLiteral("中斷中\u2026")},
        {"en", "codeSentTo", "We've sent a 6-digit code to"},
        {"en", "emailDeliveryHint", "Email may take a few minutes to arrive. Please also check your spam folder."},
        {"de", "fieldRequired", "Pflichtfeld"},
        {"de", "emailLabel", "E-Mail"},
        {"de", "notAvailable", QStringLiteral("Derzeit nicht verfügbar")},
        {"de", "createdLabel", "Erstellt am"},
        {"de", "freeBadge", "Kostenlos"},
        {"de", "codeSentTo", "Wir haben einen 6-stelligen Code gesendet an"},
        {"fr", "createdLabel", QStringLiteral("Date de création")},
        {"ja", "createdLabel", QStringLiteral("作成日時")},
        {"ja", "codeSentTo", QStringLiteral("6桁の認証コードを送信しました")},
        {"zh_SG", "systemDefault", QStringLiteral("跟随系统")},
        {"zh_SG", "sessionExpiredTitle", QStringLiteral("登录已过期")},
        {"zh_SG", "createdLabel", QStringLiteral("创建时间")},
        {"zh", "notAvailable", QStringLiteral("目前無法領取")},
        {"ru", "systemDefault", QStringLiteral("По умолчанию")},
        {"ru", "referralTitle", QStringLiteral("Реферальная программа")},
        {"ru", "codeSentTo", QStringLiteral("Мы отправили 6-значный код на")},
        {"tr", "codeSentTo", QStringLiteral("6 haneli bir kod gönderdik:")},
        {"fa", "codeSentTo", QStringLiteral("ما یک کد ۶ رقمی به این آدرس ارسال کردیم")},
        {"bn", "codeSentTo", QStringLiteral("আমরা ৬ সংখ্যার কোড পাঠিয়েছি")},
        {"id", "freeBadge", "GRATIS"},
        {"ms", "freeBadge", "PERCUMA"},
        {"ru", "freeBadge", QStringLiteral("БЕСПЛАТНО")},
        {"tr", "freeBadge", QStringLiteral("ÜCRETSİZ")},
        {"vi", "emailLabel", "Email"},
        {"fil", "usernameLabel", "Username"},
        {"pt", "statusLabel", "Status"},
        {"it", "passwordLabel", "Password"},
        {"fil", "walletTitle", "Wallet"},
        {"ar", "appNameLocalized", QStringLiteral("أورفو")},
        {"ja", "appNameLocalized", QStringLiteral("オルボ")},
        {"ko", "appNameLocalized", QStringLiteral("오르보")},
        {"ru", "appNameLocalized", QStringLiteral("Орво")},
        {"zh_SG", "appNameLocalized", QStringLiteral("奥沃")},
        {"zh", "appNameLocalized", QStringLiteral("奧沃")},
        {"zh_SG", "appName", QStringLiteral("奥沃")},
        {"zh", "appName", QStringLiteral("奧沃")},
    };
    for (const Case &c : cases) EXPECT_EQ(textOf(*load(c.key), c.member), c.expected) << c.key << " " << c.member;

    // The product name stays "OrvoVPN" in the 25 other languages.
    for (const QString &key : kKeys) {
        if (key.startsWith("zh")) continue;
        EXPECT_EQ(load(key)->appName(), "OrvoVPN") << key.toStdString();
    }
    // Of the localized name only ar, ja, ko, ru and the two Chinese write a word of their own.
    const QStringList ownWord = {"ar", "ja", "ko", "ru", "zh", "zh_SG"};
    for (const QString &key : kKeys)
        EXPECT_EQ(load(key)->appNameLocalized() == "OrvoVPN", !ownWord.contains(key)) << key.toStdString();
}

TEST(Scope, OfFindsTheNearestScopeAndNothingOutsideOne) {
    QObject outside;
    EXPECT_EQ(AppLocalizations::of(&outside), nullptr);
    EXPECT_EQ(AppLocalizations::of(nullptr), nullptr);

    // A root offers its scope as a property; a scope is also found from itself.
    QObject root;
    auto *scope = new LocalizationScope(&root);
    root.setProperty("localizationScope", QVariant::fromValue<QObject *>(scope));
    QObject view(&root);
    QObject leaf(&view);
    ASSERT_NE(AppLocalizations::of(&leaf), nullptr);
    EXPECT_EQ(AppLocalizations::of(&leaf)->localeName(), "en");
    EXPECT_EQ(AppLocalizations::of(&leaf), AppLocalizations::of(scope));

    // A nearer scope wins once it is offered; a child scope is no ancestor of its siblings.
    auto *inner = new LocalizationScope(&view);
    inner->setLocale(Locale::fromTag("de"));
    EXPECT_EQ(AppLocalizations::of(&leaf)->localeName(), "en");
    view.setProperty("localizationScope", QVariant::fromValue<QObject *>(inner));
    EXPECT_EQ(AppLocalizations::of(&leaf)->localeName(), "de");
}

TEST(Scope, EmitsOneChangePerNewLanguageAndKeepsItsLanguageOnAnUnsupportedLocale) {
    LocalizationScope scope;
    QSignalSpy changes(&scope, &LocalizationScope::changed);
    const auto english = scope.localizations();

    EXPECT_TRUE(scope.setLocale(Locale::fromTag("de")));
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(scope.localizations()->cancelAction(), "Abbrechen");
    EXPECT_EQ(english->cancelAction(), "Cancel");  // a held instance never changes

    EXPECT_TRUE(scope.setLocale(Locale::fromTag("de_AT")));  // the same language
    EXPECT_FALSE(scope.setLocale(Locale::fromTag("he")));
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(scope.localizations()->localeName(), "de");

    EXPECT_TRUE(scope.setLocale(Locale::fromTag("zh_SG")));
    EXPECT_TRUE(scope.setLocale(Locale::fromTag("zh_TW")));
    EXPECT_EQ(changes.count(), 3);
    EXPECT_EQ(scope.localizations()->localeName(), "zh");
}

}  // namespace
}  // namespace orvo
