/*
 * Pins down what the message catalogue answers in each of its 27 languages, and how a locale tag
 * leads to one of them. Most tests turn a tag into an instance with load() and then either call a
 * generated member directly or walk catalogueMembers(), the table that lets a test call members by
 * name, kind and parameter list. Three sorts of check alternate: exact texts from tables in the
 * test, comparison with the JSON catalogue, and rules that must hold in all languages, such as
 * digits, dashes, argument order and layout. kKeys drives the loops over languages and is also the
 * yardstick for the tables that must have a row per language. The last part leaves the texts and
 * covers LocalizationScope, through which objects find their language and hear of a change. The
 * tests share no mutable state, so they may run in any order.
 */
#include "app/l10n/app_localizations.h"
#include "app/l10n/app_localizations_languages.h"
#include "app/l10n/catalogue_members.h"
#include "app/l10n/localization_scope.h"
#include "tests/l10n/catalogue_paths.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QMap>
#include <QtCore/QRegularExpression>
#include <QtTest/QSignalSpy>

#include <functional>
#include <iterator>
#include <limits>
#include <tuple>
#include <typeinfo>
#include <utility>

namespace orvo {
namespace {

// The languages in the order of their codes as plain strings, so "fil" stands between "fa" and
// "fr" and "zh" before "zh_SG". The order matters: one test compares the list as it is with
// supportedLocales(), another with a sorted list of the keys it covered. A new language needs its
// entry here in the right place, and then also a row in each table whose size is compared with
// this list.
const QStringList kKeys = {"ar", "bn", "de", "en", "es", "fa", "fil", "fr", "hi", "id", "it", "ja", "jv", "km",
                           "ko", "ms", "my", "pt", "ru", "ta", "te", "th", "tr", "ur", "vi", "zh", "zh_SG"};

// The tag goes through Locale::fromTag first, so a deprecated code such as "in" works here as
// well. The caller owns the instance. In expressions like load(key)->appName() the temporary lives
// until the end of the full expression, which is long enough because the text comes back as a
// QString of its own.
std::unique_ptr<AppLocalizations> load(const QString &tag) { return AppLocalizations::forLocale(Locale::fromTag(tag)); }

// The text of a constant member by name, through the member table.
QString textOf(const AppLocalizations &strings, const char *member) {
    // A linear search by name. The member is called with an empty argument list, so this helper
    // suits only members without parameters; those with values are called directly or with a list
    // built from their parameters.
    for (const CatalogueMember &m : catalogueMembers())
        if (qstrcmp(m.name, member) == 0) return m.call(strings, {});
    // A misspelt name is recorded as a failure instead of passing for an empty text. ADD_FAILURE
    // does not return, which is needed here: the fatal macros of GoogleTest only work in functions
    // returning void. The caller then goes on with a null string, so its comparison usually fails
    // as well.
    ADD_FAILURE() << "no member " << member;
    return {};
}

// Normalising covers more than the language code. Separators may be hyphens or underscores, letter
// case is corrected part by part ("ZH-hant-tw" gives "zh_Hant_TW"), a deprecated region is
// replaced too ("de-BU" gives "de_MM"), and a variant is dropped ("en-US-posix" gives "en_US").
TEST(Locale, ReplacesDeprecatedCodesButNoLiveOnes) {
    struct Case {
        const char *tag;
        const char *expected;
    };
    // The row "tl" to "tl" guards the other direction: it is a live code and must not be turned
    // into "fil", although the catalogue has Filipino under that name. A region of three digits,
    // as in "es-419", has to pass through unchanged.
    const Case cases[] = {
        {"iw", "he"}, {"in", "id"}, {"jw", "jv"}, {"ji", "yi"}, {"mo", "ro"}, {"tl", "tl"}, {"fil", "fil"},
        {"aam", "aas"},  // a three-letter row of the registry
        {"ZH-hant-tw", "zh_Hant_TW"}, {"pt_br", "pt_BR"}, {"de-BU", "de_MM"}, {"zh_ZR", "zh_CD"},
        {"es-419", "es_419"}, {"en-US-posix", "en_US"},
    };
    // A failed EXPECT does not end the loop, so one run reports each wrong row; the tag streamed
    // behind it tells which one it was.
    for (const Case &c : cases) EXPECT_EQ(Locale::fromTag(c.tag).toString(), c.expected) << c.tag;
}

// Script and region play no part in the answer, which is why "zh_Hant_HK" and "en_GB" are
// supported without being in the list of languages. The replacement comes first: "in" is accepted
// as "id", while "iw" becomes "he" and "mo" becomes "ro", and neither of those is a language of
// the catalogue. An empty tag is refused like an unknown one.
TEST(Delegate, SupportsTheLanguageCodeAfterDeprecatedCodesAreReplaced) {
    const std::pair<const char *, bool> cases[] = {
        {"fil", true}, {"in", true}, {"jw", true}, {"pt_BR", true}, {"zh_Hant_HK", true}, {"en_GB", true},
        {"tl", false}, {"iw", false}, {"he", false}, {"mo", false}, {"", false}, {"zz", false},
    };
    for (const auto &[tag, supported] : cases)
        EXPECT_EQ(AppLocalizations::delegate.supports(Locale::fromTag(tag)), supported) << tag;
    // Given itself as the old delegate, the delegate asks for no reload.
    EXPECT_FALSE(AppLocalizations::delegate.needsReload(AppLocalizations::delegate));
}

// Region matters for one case only. "zh_SG" and "zh-Hans-SG" lead to the Simplified class, whereas
// "zh_CN" gets the Traditional one and reports itself as "zh". In the other languages the region
// is dropped from the name: "pt_BR" answers as "pt", and "jw_ID" first becomes "jv_ID" and then
// answers as "jv".
TEST(ForLocale, ChoosesTheLanguageClassByLanguageAndOnlySingaporeForSimplifiedChinese) {
    struct Case {
        const char *tag;
        // A reference because std::type_info cannot be copied. The objects typeid yields live as
        // long as the program, so the table may refer to them.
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
        // Fatal on purpose: the next lines dereference the pointer, and a null one would bring
        // down the whole test program instead of failing this test.
        ASSERT_TRUE(strings) << c.tag;
        // typeid compares the exact dynamic type. A dynamic_cast could not tell the two Chinese
        // classes apart in one direction, since a Simplified instance is also a Traditional one.
        EXPECT_EQ(typeid(*strings), c.type) << c.tag;
        EXPECT_EQ(strings->localeName(), c.localeName) << c.tag;
    }
    // The Simplified class is a Traditional one that overrides what differs.
    EXPECT_NE(dynamic_cast<const AppLocalizationsZh *>(load("zh_SG").get()), nullptr);
}

// The error speaks of the locale after deprecated codes were replaced, not of the tag that was
// passed in. So "iw" and "he" give the same message naming "he", while "he_IL" keeps its region in
// the message.
TEST(ForLocale, AnUnsupportedLocaleFailsNamingItsPreferredCode) {
    for (const char *tag : {"he", "iw", "he_IL"}) {
        try {
            AppLocalizations::delegate.load(Locale::fromTag(tag));
            // Reached only when load() returns normally. Without this line a locale that loads by
            // mistake would skip the catch block and the test would pass with nothing checked.
            ADD_FAILURE() << tag << " loaded";
        } catch (const UnsupportedLocaleError &e) {
            // The message is read as UTF-8. The text compared below begins with the class name and
            // ends after the quoted locale and a full stop, so what follows may change freely as
            // long as it still names the generator tool.
            const QString text = QString::fromUtf8(e.what());
            const QString locale = QString(tag) == "he_IL" ? "he_IL" : "he";
            EXPECT_TRUE(text.startsWith(
                QStringLiteral("AppLocalizations.delegate failed to load unsupported locale \"%1\". ").arg(locale)))
                << text.toStdString();
            EXPECT_TRUE(text.contains("tools/catalogue_gen")) << text.toStdString();
        }
    }
}

// Separate instances mean that holders do not share one object through the delegate, yet nobody
// can tell two of them apart by their texts.
TEST(ForLocale, EveryLoadIsANewInstanceWithTheSameTexts) {
    const auto first = AppLocalizations::delegate.load(Locale::fromTag("ru"));
    const auto second = AppLocalizations::delegate.load(Locale::fromTag("ru"));
    // Both instances are held in variables up to here. If the first were released before the
    // second load, the allocator could hand out the same address again and the comparison would
    // say nothing.
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(first->localeName(), second->localeName());
    for (const CatalogueMember &m : catalogueMembers()) {
        // Only plain texts can be called with an empty argument list; plural members and those
        // with values need arguments that match their parameters.
        if (m.kind != CatalogueMember::text) continue;
        EXPECT_EQ(m.call(*first, {}), m.call(*second, {})) << m.name;
    }
}

// Each supported locale must load under exactly the name it is listed with. A locale that silently
// fell back to another language, say "zh_SG" to "zh", would fail on its localeName().
TEST(ForLocale, ServesExactlyTheSupportedLocalesUnderTheirOwnNames) {
    QStringList names;
    for (const Locale &locale : AppLocalizations::supportedLocales()) {
        names << locale.toString();
        EXPECT_EQ(AppLocalizations::forLocale(locale)->localeName(), locale.toString());
    }
    // Compares order as well as content, so a language inserted elsewhere in supportedLocales()
    // fails here even when the set is complete.
    EXPECT_EQ(names, kKeys);
}

// Every text of every language equals its catalogue file, with the Simplified Chinese
// texts it leaves out taken from Traditional Chinese: the generated tables carry the
// catalogue through escaping and inheritance unchanged.
TEST(Catalogue, EveryLanguageAnswersItsFileTextsAndSimplifiedChineseInheritsTheRest) {
    // The lambda returns a value, so it can only use the non-fatal EXPECT. If a file cannot be
    // opened, the read gives no bytes, the parsed document is null and the object is empty; the
    // texts expected from it are then empty too, and the comparisons below fail with the member
    // names.
    auto read = [](const QString &key) {
        QFile file(QString::fromLocal8Bit(test::catalogueFolder()) + QStringLiteral("/%1.json").arg(key));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << key.toStdString();
        return QJsonDocument::fromJson(file.readAll()).object();
    };
    // Read once before the loop, because it serves as the fallback for the texts zh_SG leaves out.
    const QJsonObject zh = read("zh");
    for (const QString &key : kKeys) {
        const QJsonObject own = read(key);
        const auto strings = load(key);
        for (const CatalogueMember &m : catalogueMembers()) {
            if (m.kind != CatalogueMember::text) continue;
            // Only zh_SG may lack a text. When its file has the member, its own value counts,
            // otherwise the Traditional one. For any other language the own value is taken even
            // when it is absent: it then reads as an empty string and the comparison fails, which
            // reports the gap instead of hiding it behind Chinese.
            const QJsonValue expected = own.contains(m.name) || key != "zh_SG" ? own.value(m.name) : zh.value(m.name);
            EXPECT_EQ(m.call(*strings, {}), expected.toString()) << key.toStdString() << " " << m.name;
        }
    }
}

// Over all languages and members: a text of its own, no brace, and each argument once
// (the count of a plural form at most once). Arguments are markers that cannot occur in
// a catalogue text; counts are chosen to reach every plural category.
TEST(Catalogue, EveryTextIsCompleteAndHoldsEachArgumentOnce) {
    // The set reaches the different plural rules. In Arabic 0, 1 and 2 have forms of their own, 3
    // and 5 are "few", 11 and 21 "many", and 102 "other". In Russian 1 and 21 are "one", 2, 3 and
    // 102 "few", 5 and 11 "many". The last value is large enough that no text would spell it out,
    // so it is the one whose digits can be counted.
    const qint64 counts[] = {0, 1, 2, 3, 5, 11, 21, 102, 1000005};
    for (const QString &key : kKeys) {
        const auto strings = load(key);
        for (const CatalogueMember &m : catalogueMembers()) {
            for (qint64 count : counts) {
                QVariantList arguments;
                QStringList markers;
                for (std::size_t i = 0; i < m.parameters.size(); ++i) {
                    // In a plural member the first parameter is the count that selects the form.
                    // Later parameters, and all parameters of other kinds, are ordinary values.
                    const bool isCount = m.kind == CatalogueMember::plural && i == 0;
                    if (m.parameters[i].type == CatalogueParameter::int64) {
                        // Each position gets a number of its own: the first parameter 7000001, the
                        // second 7000002. They are long enough not to occur in a text by chance,
                        // and a grouped form such as "7,000,001" would not match the marker, so
                        // grouping fails the test as well.
                        const qint64 value = isCount ? count : 7000001 + qint64(i);
                        arguments << value;
                        markers << QString::number(value);
                    } else {
                        // The invisible separator U+2063 closes the marker on both sides. It keeps
                        // "arg1" from being found inside "arg10" and keeps ordinary words of a
                        // translation from being mistaken for an argument.
                        arguments << QStringLiteral("\u2063arg%1\u2063").arg(i);
                        markers << arguments.last().toString();
                    }
                }
                // The call goes through the table with a variant list, so arguments must stand in
                // the order and with the types the member declares; the loop above builds them
                // from that declaration.
                const QString text = m.call(*strings, arguments);
                const std::string where = key.toStdString() + " " + m.name + " " + std::to_string(count);
                EXPECT_FALSE(text.trimmed().isEmpty()) << where;
                // A brace left in the result means that a placeholder was not filled or a plural
                // pattern was not resolved.
                EXPECT_FALSE(text.contains('{') || text.contains('}')) << where;
                for (int i = 0; i < markers.size(); ++i) {
                    const bool isCount = m.kind == CatalogueMember::plural && i == 0;
                    if (isCount && count < 1000000) continue;  // small counts may be spelt out
                    // For the count 1000005, zero or one occurrence passes: a form may word the
                    // amount without the figure, but must not print it twice. Other arguments have
                    // to appear exactly once, so a translation that drops or repeats one fails.
                    if (isCount) {
                        EXPECT_LE(text.count(markers[i]), 1) << where;
                    } else {
                        EXPECT_EQ(text.count(markers[i]), 1) << where;
                    }
                }
                // Without a plural the nine counts would all give the same call, because the count
                // is not passed on. One round is enough for such members, and the break keeps the
                // test short.
                if (m.parameters.empty() || m.kind != CatalogueMember::plural) break;
            }
        }
    }
}

// Texts the message tables give for other languages, verbatim.
TEST(Catalogue, GivenTextsAreVerbatim) {
    // Members are given by name here, so a row needs no member pointer, but a spelling mistake
    // shows up only when the test runs.
    struct Case {
        const char *key;
        const char *member;
        QString expected;
    };
    // The rows deliberately hold pairs that look alike: English closes the connecting texts with
    // three full stops, Chinese with the single character U+2026, written as an escape so that the
    // two cannot be confused. The product name differs between the two Chinese languages in its
    // first character.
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
    // The instance is a temporary that ends with this statement; textOf hands back a string by
    // value, so nothing refers to it afterwards.
    for (const Case &c : cases) EXPECT_EQ(textOf(*load(c.key), c.member), c.expected) << c.key << " " << c.member;

    // The product name stays "OrvoVPN" in the 25 other languages.
    for (const QString &key : kKeys) {
        // The prefix covers both "zh" and "zh_SG". It works because no other language key begins
        // with these two letters.
        if (key.startsWith("zh")) continue;
        EXPECT_EQ(load(key)->appName(), "OrvoVPN") << key.toStdString();
    }
    // Of the localized name only ar, ja, ko, ru and the two Chinese write a word of their own.
    const QStringList ownWord = {"ar", "ja", "ko", "ru", "zh", "zh_SG"};
    // Comparing two truth values checks both directions at once. A language outside the list must
    // answer "OrvoVPN", and one inside it must answer something else, so a lost translation fails
    // just like an unexpected one.
    for (const QString &key : kKeys)
        EXPECT_EQ(load(key)->appNameLocalized() == "OrvoVPN", !ownWord.contains(key)) << key.toStdString();
}

// The texts built around one value, in every language, from the frames of the message
// tables: text values go in as passed, integers in ASCII digits whatever the script.
TEST(SignInMessages, ValueFramesInEveryLanguage) {
    // The figure at the end of each field name is the value its message is called with, and the
    // expected text already contains it. "daysShort2point5" stands for the text "2.5", which is
    // passed as a string.
    struct Case {
        const char *key;
        QString resendCodeIn59, hoursShort3, daysShort2point5, moreUnread3, pleaseWait15;
    };
    // The rows fix details a translator may easily change: whether a blank stands between number
    // and unit ("59s" in English, "59 s" in German), and on which side of the words the number
    // falls. The decimal point of "2.5" stays a point even in languages that write a comma, since
    // the value is inserted as it comes.
    const Case cases[] = {
        {"ar", QStringLiteral("إعادة إرسال الرمز خلال 59ث"), QStringLiteral("3س"), QStringLiteral("2.5ي"), QStringLiteral("إشعارات أخرى غير مقروءة في صندوق الوارد: 3"), QStringLiteral("يُرجى الانتظار... 15 ث")},
        {"bn", QStringLiteral("59 সেকেন্ড পরে পুনরায় পাঠান"), QStringLiteral("3 ঘণ্টা"), QStringLiteral("2.5 দিন"), QStringLiteral("আপনার ইনবক্সে আরও 3টি অপঠিত বিজ্ঞপ্তি আছে"), QStringLiteral("অনুগ্রহ করে অপেক্ষা করুন... 15 সেকেন্ড")},
        {"de", "Code erneut senden in 59 s", "3 Stunden", "2.5 Tage", "Weitere ungelesene Mitteilungen in Ihrem Posteingang: 3", "Bitte warten... 15 s"},
        {"en", "Resend code in 59s", "3h", "2.5d", "3 more unread in your inbox", "Please Wait... 15s"},
        {"es", "Reenviar en 59s", "3 horas", QStringLiteral("2.5 días"), QStringLiteral("Más avisos sin leer en tu bandeja de entrada: 3"), "Espera, por favor... 15 s"},
        {"fa", QStringLiteral("ارسال مجدد کد در 59 ثانیه"), QStringLiteral("3س"), QStringLiteral("2.5ر"), QStringLiteral("3 اعلان خوانده\u200cنشده\u200cی دیگر در صندوق ورودی شما"), QStringLiteral("لطفاً صبر کنید... 15 ثانیه")},
        {"fil", "Ipadala muli sa 59 segundo", "3 oras", "2.5 araw", "May 3 pang hindi nababasang abiso sa iyong inbox", "Mangyaring maghintay... 15 segundo"},
        {"fr", "Renvoyer dans 59 s", "3 heures", "2.5 jours", QStringLiteral("Autres avis non lus dans votre boîte de réception : 3"), "Veuillez patienter... 15 s"},
        {"hi", QStringLiteral("59स में कोड पुनः भेजें"), QStringLiteral("3घं"), QStringLiteral("2.5द"), QStringLiteral("आपके इनबॉक्स में और अपठित सूचनाएँ: 3"), QStringLiteral("कृपया प्रतीक्षा करें... 15 सेकंड")},
        {"id", "Kirim ulang kode dalam 59d", "3j", "2.5h", "3 pemberitahuan lain belum dibaca di kotak masuk Anda", "Harap tunggu... 15 detik"},
        {"it", "Invia di nuovo tra 59s", "3 ore", "2.5 giorni", "Altri avvisi non letti nella tua posta in arrivo: 3", "Attendere... 15 s"},
        {"ja", QStringLiteral("59秒後に再送"), QStringLiteral("3時間"), QStringLiteral("2.5日"), QStringLiteral("受信トレイにあと 3 件の未読通知があります"), QStringLiteral("お待ちください... 15秒")},
        {"jv", "Kirim maneh ing 59 detik", "3 jam", "2.5 dina", "Isih ana 3 kabar liyane sing durung diwaca ing kothak mlebu sampeyan", "Mangga ngenteni... 15 detik"},
        {"km", QStringLiteral("ផ្ញើកូដម្តងទៀតក្នុង 59 វិនាទី"), QStringLiteral("3 ម៉ោង"), QStringLiteral("2.5 ថ្ងៃ"), QStringLiteral("មានការជូនដំណឹងមិនទាន់អាន 3 ទៀតនៅក្នុងប្រអប់សាររបស់អ្នក"), QStringLiteral("សូមរង់ចាំ... 15 វិនាទី")},
        {"ko", QStringLiteral("59초 후 재전송"), QStringLiteral("3시간"), QStringLiteral("2.5일"), QStringLiteral("받은 편지함에 읽지 않은 알림이 3개 더 있습니다"), QStringLiteral("잠시만 기다려 주세요... 15초")},
        {"ms", "Hantar semula kod dalam 59s", "3j", "2.5h", "3 lagi notis belum dibaca dalam peti masuk anda", "Sila tunggu... 15 saat"},
        {"my", QStringLiteral("59 စက္ကန့်အတွင်း ပြန်ပို့ပါ"), QStringLiteral("3 နာရီ"), QStringLiteral("2.5 ရက်"), QStringLiteral("သင့်ဝင်စာပုံးတွင် မဖတ်ရသေးသော အသိပေးချက် 3 ခု ထပ်ရှိပါသည်"), QStringLiteral("ခဏစောင့်ပါ... 15 စက္ကန့်")},
        {"pt", "Reenviar em 59s", "3 horas", "2.5 dias", QStringLiteral("Mais avisos não lidos na sua caixa de entrada: 3"), "Aguarde... 15 s"},
        {"ru", QStringLiteral("Повторная отправка кода через 59с"), QStringLiteral("3ч"), QStringLiteral("2.5д"), QStringLiteral("Ещё непрочитанных уведомлений во входящих: 3"), QStringLiteral("Подождите... 15 с")},
        {"ta", QStringLiteral("59 வினாடிகளில் மீண்டும் அனுப்பு"), QStringLiteral("3 மணிநேரம்"), QStringLiteral("2.5 நாட்கள்"), QStringLiteral("உங்கள் இன்பாக்ஸில் இன்னும் 3 படிக்காத அறிவிப்புகள் உள்ளன"), QStringLiteral("காத்திருக்கவும்... 15 விநாடிகள்")},
        {"te", QStringLiteral("59 సెకన్లలో మళ్ళీ పంపు"), QStringLiteral("3 గంటలు"), QStringLiteral("2.5 రోజులు"), QStringLiteral("మీ ఇన్\u200cబాక్స్\u200cలో ఇంకా 3 చదవని ప్రకటనలు ఉన్నాయి"), QStringLiteral("దయచేసి వేచి ఉండండి... 15 సెకన్లు")},
        {"th", QStringLiteral("ส่งรหัสอีกครั้งใน 59 วินาที"), QStringLiteral("3 ชั่วโมง"), QStringLiteral("2.5 วัน"), QStringLiteral("ยังมีประกาศที่ยังไม่ได้อ่านอีก 3 รายการในกล่องข้อความของคุณ"), QStringLiteral("โปรดรอสักครู่... 15 วินาที")},
        {"tr", QStringLiteral("59s içinde tekrar gönder"), "3s", "2.5g", QStringLiteral("Gelen kutunuzda 3 okunmamış bildirim daha var"), QStringLiteral("Lütfen bekleyin... 15 sn")},
        {"ur", QStringLiteral("59 سیکنڈ میں دوبارہ بھیجیں"), QStringLiteral("3 گھنٹے"), QStringLiteral("2.5 دن"), QStringLiteral("آپ کے ان باکس میں مزید 3 غیر پڑھی اطلاعات ہیں"), QStringLiteral("براہ کرم انتظار کریں... 15 سیکنڈ")},
        {"vi", QStringLiteral("Gửi lại sau 59 giây"), QStringLiteral("3 giờ"), QStringLiteral("2.5 ngày"), QStringLiteral("Còn 3 thông báo chưa đọc trong hộp thư của bạn"), QStringLiteral("Vui lòng chờ... 15 giây")},
        {"zh_SG", QStringLiteral("59秒后重新发送"), QStringLiteral("3小时"), QStringLiteral("2.5天"), QStringLiteral("收件箱里还有 3 条未读通知"), QStringLiteral("请稍候... 15 秒")},
        {"zh", QStringLiteral("59秒後重新傳送"), QStringLiteral("3小時"), QStringLiteral("2.5天"), QStringLiteral("收件匣裡還有 3 則未讀通知"), QStringLiteral("請稍候\u2026 15 秒")},
    };
    for (const Case &c : cases) {
        const auto strings = load(c.key);
        // The first three members take a text and leave its form to the caller. The two below take
        // integers and do the formatting themselves, which is why only they can be tested for
        // digits and grouping.
        EXPECT_EQ(strings->resendCodeIn(QStringLiteral("59")), c.resendCodeIn59) << c.key;
        EXPECT_EQ(strings->hoursShort(QStringLiteral("3")), c.hoursShort3) << c.key;
        EXPECT_EQ(strings->daysShort(QStringLiteral("2.5")), c.daysShort2point5) << c.key;
        EXPECT_EQ(strings->moreUnreadInYourInbox(3), c.moreUnread3) << c.key;
        EXPECT_EQ(strings->pleaseWaitSeconds(15), c.pleaseWait15) << c.key;
    }
    // Equal sizes show that no language was left out, provided no key stands in the table twice. A
    // language added to kKeys without a row here fails at this line.
    EXPECT_EQ(static_cast<int>(std::size(cases)), kKeys.size());

    // Beyond the common values: the frames know neither plural forms nor number formats. German
    // answers "1 Tage" for one day, and 1234 is written without a separator in English and in
    // Arabic alike.
    const auto en = load("en");
    EXPECT_EQ(en->resendCodeIn(QString()), "Resend code in s");  // an empty value leaves the words
    EXPECT_EQ(en->resendCodeIn(QStringLiteral("1")), "Resend code in 1s");
    EXPECT_EQ(en->daysShort(QStringLiteral("1")), "1d");
    EXPECT_EQ(en->moreUnreadInYourInbox(1), "1 more unread in your inbox");
    EXPECT_EQ(en->moreUnreadInYourInbox(1234), "1234 more unread in your inbox");
    EXPECT_EQ(en->pleaseWaitSeconds(0), "Please Wait... 0s");
    EXPECT_EQ(load("de")->daysShort(QStringLiteral("1")), "1 Tage");
    const auto ar = load("ar");
    EXPECT_EQ(ar->moreUnreadInYourInbox(1234), QStringLiteral("إشعارات أخرى غير مقروءة في صندوق الوارد: 1234"));
    EXPECT_EQ(ar->pleaseWaitSeconds(0), QStringLiteral("يُرجى الانتظار... 0 ث"));
}

// Words that several languages share are easily "corrected" in one of them. This test records
// which languages keep the English word, which have a common form, and which write a currency by
// its code.
TEST(SignInMessages, SharedTextsAndCurrencyLabels) {
    // "System" keeps English in de and is one word across the Romance and the Malay-Turkic groups.
    const std::pair<const char *, const char *> system[] = {
        {"en", "System"}, {"de", "System"},  {"es", "Sistema"}, {"fil", "Sistema"}, {"it", "Sistema"},
        {"pt", "Sistema"}, {"id", "Sistem"}, {"jv", "Sistem"},  {"ms", "Sistem"},   {"tr", "Sistem"},
    };
    for (const auto &[key, text] : system) EXPECT_EQ(load(key)->system(), text) << key;

    // The bare code where the language uses it, the currency's name elsewhere.
    const QStringList codes = {"de", "en", "es", "fil", "fr", "id", "it", "jv", "ms", "pt", "ru", "th", "tr", "vi"};
    for (const QString &key : kKeys) {
        const auto strings = load(key);
        // Checked both ways: the listed languages must give the bare code, and the others must
        // not. The same list serves both currencies, so a language that names one by its code has
        // to do so for the other too.
        EXPECT_EQ(strings->aud() == "AUD", codes.contains(key)) << key.toStdString();
        EXPECT_EQ(strings->usd() == "USD", codes.contains(key)) << key.toStdString();
    }
    // The test above only says that these languages use some other word than the code. The table
    // gives the word itself for three of them; the two Chinese agree on the US dollar and differ
    // on the Australian one.
    struct Named {
        const char *key;
        QString aud, usd;
    };
    const Named named[] = {
        {"ja", QStringLiteral("豪ドル"), QStringLiteral("米ドル")},
        {"zh_SG", QStringLiteral("澳元"), QStringLiteral("美元")},
        {"zh", QStringLiteral("澳幣"), QStringLiteral("美元")},
    };
    for (const Named &n : named) {
        EXPECT_EQ(load(n.key)->aud(), n.aud) << n.key;
        EXPECT_EQ(load(n.key)->usd(), n.usd) << n.key;
    }

    EXPECT_EQ(load("de")->directReferral(), "Direkte Empfehlung");
    EXPECT_EQ(load("zh_SG")->directReferral(), QStringLiteral("直接推荐"));
    EXPECT_EQ(load("zh")->directReferral(), QStringLiteral("直接推薦"));
    EXPECT_EQ(load("id")->directReferral(), load("jv")->directReferral());

    // The range is written with an en dash, given as an escape because it looks almost like a
    // hyphen. The loop below expects this English sentence from the 25 languages other than
    // Chinese, and requires the two Chinese ones to have a wording of their own.
    const QString rule = QStringLiteral("Use 5\u2013100 characters for the title and at least 10 for the message.");
    for (const QString &key : kKeys)
        EXPECT_EQ(load(key)->use5To100Characters() == rule, !key.startsWith("zh")) << key.toStdString();
}

// Characters that are easy to lose in a translation, checked over every language.
TEST(SignInMessages, DashesBracketsRangesAndJoinsInEveryLanguage) {
    // Named because the two are hard to tell apart in source text: the en dash joins the ends of a
    // range, the em dash sets off a clause.
    const QChar enDash(0x2013), emDash(0x2014);
    // bn, fa, km and my write the length range in their own digits; the letter and digit
    // ranges stay Latin and ASCII everywhere.
    const QHash<QString, QString> ownDigits = {
        {"bn", QStringLiteral("৮–২০")}, {"fa", QStringLiteral("۸–۲۰")},
        {"km", QStringLiteral("៨–២០")}, {"my", QStringLiteral("၈–၂၀")},
    };
    const QHash<QString, QString> ownOne = {
        {"bn", QStringLiteral("১")}, {"fa", QStringLiteral("۱")}, {"km", QStringLiteral("១")}, {"my", QStringLiteral("၁")},
    };
    // The texts are built from one instance per language, so labels quoted inside a longer text
    // are compared with the labels of that same language.
    for (const QString &key : kKeys) {
        const auto strings = load(key);
        const std::string where = key.toStdString();
        // The table lists only the languages that depart from the rule; the others fall back to
        // the range in ASCII digits. For "bn" this gives the Bengali form, for "de" the default.
        const QString range = ownDigits.value(key, QStringLiteral("8–20"));
        EXPECT_TRUE(strings->eightToTwentyCharactersLetters().contains(range)) << where;
        const QString use = strings->useEightToTwentyCharacters();
        // The length range may be in the language's own digits, but the letter and digit ranges
        // are expected in this exact form everywhere, since they name the characters a user may
        // type.
        for (const QString &part : {range, QStringLiteral("A–Z"), QStringLiteral("a–z"), QStringLiteral("0–9")})
            EXPECT_TRUE(use.contains(part)) << where << " " << part.toStdString();
        EXPECT_TRUE(strings->use5To100Characters().contains(QStringLiteral("5–100"))) << where;
        // Finding the right range is not enough, as a text could hold a second range with a
        // hyphen. So no hyphen may occur at all in these three texts, which also rules out
        // hyphenated words in their translations.
        for (const QString &text : {use, strings->eightToTwentyCharactersLetters(), strings->use5To100Characters()})
            EXPECT_FALSE(text.contains('-')) << where << ": a hyphen where a range wants the en dash";
        EXPECT_TRUE(use.contains(enDash)) << where;

        // The inserted clause stands between two em dashes, each with a blank on both sides.
        const QString keep = strings->weKeepNoReadableCopy();
        // The two counts belong together. The first allows exactly two em dashes, the second
        // demands a blank on either side of both: "a — b — c" gives 2 and 2, while "a— b — c"
        // gives 2 and 1 and fails.
        EXPECT_EQ(keep.count(emDash), 2) << where;
        EXPECT_EQ(keep.count(QStringLiteral(" \u2014 ")), 2) << where;

        // The entries named in the slow-connection note are this language's own entry labels.
        const QString because = strings->becauseThisProductUsesOur();
        // The corner brackets U+300C and U+300D are used as quotation marks in all languages, not
        // only in Chinese and Japanese. Three pairs, one for each label looked up below; a fourth
        // quoted word would fail the count.
        EXPECT_EQ(because.count(QChar(0x300C)), 3) << where;
        EXPECT_EQ(because.count(QChar(0x300D)), 3) << where;
        for (const QString &label : {strings->rateTheSpeed(), strings->profile(), strings->support()})
            EXPECT_TRUE(because.contains(QStringLiteral("\u300c%1\u300d").arg(label))) << where << " " << label.toStdString();
        EXPECT_FALSE(because.contains('\n')) << where;

        // This text follows the same four languages with their own digits as the length range;
        // elsewhere the ASCII digit is expected.
        EXPECT_TRUE(strings->yourMonthlyUsageIsUsed().contains(ownOne.value(key, QStringLiteral("1")))) << where;
    }

    // Persian and Telugu keep the zero-width non-joiner where the letters must not join.
    EXPECT_TRUE(load("fa")->moreUnreadInYourInbox(2).contains(QStringLiteral("خوانده\u200cنشده\u200cی")));
    EXPECT_TRUE(load("te")->moreUnreadInYourInbox(2).contains(QStringLiteral("ఇన్\u200cబాక్స్\u200cలో")));
}

// Plural forms by count, including the counts whose category also holds other numbers
// (Russian one: 21, 101...; Filipino one: 2, 4...): only an exact 1 reads "1".
TEST(Catalogue, PluralMessagesChooseTheirFormByCount) {
    using Plural = QString (AppLocalizations::*)(qint64) const;
    // The alias fixes the signature, one count and no other argument, so that both members can
    // stand in one table column and the compiler refuses a member of another shape.
    const Plural days = &AppLocalizations::daysRemaining;
    const Plural servers = &AppLocalizations::serversAvailable;
    struct Case {
        const char *key;
        Plural member;
        qint64 count;
        QString expected;
    };
    // The rows sit where forms change. In Russian 21 and 101 take the singular form, 11 does not
    // although it ends in 1, and 22 follows 2. In Arabic 103 goes with 3 because the last two
    // digits decide, and 100 has a form of its own beside 11. Bengali writes a spelt-in "১" for
    // exactly 1 but ASCII digits from 2 on.
    const Case cases[] = {
        {"en", days, 0, "Expired"},
        {"en", days, 1, "1 day remaining"},
        {"en", days, 30, "30 days remaining"},
        {"en", servers, 0, "No servers"},
        {"en", servers, 2, "2 servers available"},
        {"ar", servers, 0, QStringLiteral("لا توجد خوادم")},
        {"ar", servers, 1, QStringLiteral("خادم واحد متاح")},
        {"ar", servers, 2, QStringLiteral("خادمان متاحان")},
        {"ar", servers, 3, QStringLiteral("3 خوادم متاحة")},
        {"ar", servers, 11, QStringLiteral("11 خادماً متاحاً")},
        {"ar", servers, 100, QStringLiteral("100 خادم متاح")},
        {"ar", servers, 103, QStringLiteral("103 خوادم متاحة")},
        {"ru", servers, 0, QStringLiteral("Нет серверов")},
        {"ru", servers, 2, QStringLiteral("2 сервера доступно")},
        {"ru", servers, 5, QStringLiteral("5 серверов доступно")},
        {"ru", servers, 11, QStringLiteral("11 серверов доступно")},
        {"ru", servers, 22, QStringLiteral("22 сервера доступно")},
        {"ru", days, 3, QStringLiteral("Осталось 3 дня")},
        {"ru", days, 5, QStringLiteral("Осталось 5 дней")},
        {"ru", days, 1, QStringLiteral("Остался 1 день")},
        {"ru", days, 21, QStringLiteral("Остался 21 день")},
        {"ru", days, 101, QStringLiteral("Остался 101 день")},
        {"ru", servers, 1, QStringLiteral("1 сервер доступен")},
        {"ru", servers, 21, QStringLiteral("21 сервер доступен")},
        {"fil", days, 1, "1 araw na lang ang natitira"},
        {"fil", days, 2, "2 araw na lang ang natitira"},
        {"fil", days, 4, "4 araw na lang ang natitira"},
        {"fil", servers, 2, "2 server ang available"},
        {"bn", days, 1, QStringLiteral("১ দিন বাকি")},
        {"bn", days, 2, QStringLiteral("2 দিন বাকি")},
        {"bn", servers, 1, QStringLiteral("১টি সার্ভার উপলব্ধ")},
        {"de", servers, 1, QStringLiteral("1 Server verfügbar")},
        {"ja", days, 7, QStringLiteral("残り7日")},
        {"zh_SG", servers, 9, QStringLiteral("9个可用服务器")},
    };
    // get() is needed because std::unique_ptr has no operator for member pointers. The temporary
    // instance stays alive until the comparison is finished.
    for (const Case &c : cases)
        EXPECT_EQ((load(c.key).get()->*c.member)(c.count), c.expected) << c.key << " " << c.count;
}

// No plural text of any language shows a bare word or a wrong figure for a count of 3 or more.
TEST(Catalogue, EveryPluralTextHoldsItsCountFromThreeUp) {
    // Exact texts exist for a few counts only; this walks through the whole range for each plural
    // member. It would find a form with a fixed number in it, for example a "few" form that says 3
    // and is chosen for 4 too.
    for (const QString &key : kKeys) {
        const auto strings = load(key);
        for (const CatalogueMember &m : catalogueMembers()) {
            if (m.kind != CatalogueMember::plural) continue;
            // Starts at 3 since 0, 1 and 2 may be worded without a figure, as "Expired" or the
            // Arabic dual are. Going up to 1000 passes through the changes in the last one and two
            // digits on which the plural rules depend.
            for (qint64 count = 3; count <= 1000; ++count) {
                QVariantList arguments{count};
                // Begins at 1 because the count already fills the first place. The remaining
                // parameters get fixed fillers of the declared type, as the test is about the
                // count alone.
                for (std::size_t i = 1; i < m.parameters.size(); ++i)
                    arguments << (m.parameters[i].type == CatalogueParameter::int64 ? QVariant(qint64(7)) : QVariant("x"));
                const QString text = m.call(*strings, arguments);
                // Fatal, unlike most checks here: a form that lacks its figure would fail for many
                // counts in a row, and the first one with its text is enough to find it.
                ASSERT_TRUE(text.contains(QString::number(count)))
                    << key.toStdString() << " " << m.name << " " << count << ": " << text.toStdString();
            }
        }
    }
}

// The six texts shown when no endpoint is found end with the language's word for contact,
// its colon and the address, nothing after; the names of the blocked services and of
// Wi-Fi stay in Latin letters but where a language has its own word for Wi-Fi.
TEST(Catalogue, DiscoveryTextsEndWithTheSupportAddress) {
    using Discovery = QString (AppLocalizations::*)(const QString &) const;
    // One signature for all six, taking the support address. A further text of this kind only has
    // to be added here to be held to the same ending in all languages.
    const Discovery members[] = {
        &AppLocalizations::discoveryUnknownError, &AppLocalizations::discoveryServerUnreachableError,
        &AppLocalizations::discoveryContentDeliveryBlockedError, &AppLocalizations::discoveryUrlShortenerBlockedError,
        &AppLocalizations::discoveryCloudflareBlockedError, &AppLocalizations::discoveryNoNetworkError,
    };
    // The blank after the colon is part of the ending and is therefore compared too. Japanese and
    // the two Chinese use the full-width colon with no blank after it, and French has one before
    // the colon as well. An ending that lost its blank would run into the address.
    const std::pair<const char *, QString> endings[] = {
        {"ar", QStringLiteral("للمساعدة، تواصل معنا: ")},
        {"bn", QStringLiteral("সহায়তার জন্য যোগাযোগ করুন: ")},
        {"de", QStringLiteral("Für Unterstützung wenden Sie sich an: ")},
        {"en", "For assistance, contact: "},
        {"es", QStringLiteral("Para obtener ayuda, contacta: ")},
        {"fa", QStringLiteral("برای راهنمایی تماس بگیرید: ")},
        {"fil", QStringLiteral("Para sa tulong, makipag-ugnayan sa: ")},
        {"fr", QStringLiteral("Pour obtenir de l'aide, contactez : ")},
        {"hi", QStringLiteral("सहायता के लिए संपर्क करें: ")},
        {"id", QStringLiteral("Untuk bantuan, hubungi: ")},
        {"it", QStringLiteral("Per assistenza, contatta: ")},
        {"ja", QStringLiteral("お問い合わせ先：")},
        {"jv", QStringLiteral("Kanggo pitulungan, hubungi: ")},
        {"km", QStringLiteral("សម្រាប់ជំនួយ សូមទាក់ទង: ")},
        {"ko", QStringLiteral("도움이 필요하면 문의: ")},
        {"ms", QStringLiteral("Untuk bantuan, hubungi: ")},
        {"my", QStringLiteral("အကူအညီအတွက် ဆက်သွယ်ရန်: ")},
        {"pt", QStringLiteral("Para obter ajuda, entre em contato: ")},
        {"ru", QStringLiteral("Если нужна помощь, напишите нам: ")},
        {"ta", QStringLiteral("உதவிக்குத் தொடர்புகொள்ளவும்: ")},
        {"te", QStringLiteral("సహాయం కోసం సంప్రదించండి: ")},
        {"th", QStringLiteral("หากต้องการความช่วยเหลือ ติดต่อ: ")},
        {"tr", QStringLiteral("Yardım için iletişim: ")},
        {"ur", QStringLiteral("مدد کے لیے رابطہ کریں: ")},
        {"vi", QStringLiteral("Để được hỗ trợ, hãy liên hệ: ")},
        {"zh", QStringLiteral("如需協助，請聯絡：")},
        {"zh_SG", QStringLiteral("如需帮助，请联系：")},
    };
    // Fatal, so that an incomplete table is reported once before the loop, and a language added to
    // the catalogue cannot go untested here.
    ASSERT_EQ(std::size(endings), std::size_t(kKeys.size()));
    const QString address = QStringLiteral("help@orvo.test");
    for (const auto &[key, ending] : endings) {
        const auto strings = load(key);
        for (Discovery member : members) {
            const QString text = (strings.get()->*member)(address);
            // endsWith allows nothing after the address, not even a full stop, which could be
            // copied along with it. The count below it makes sure the address is not also given
            // earlier in the text.
            EXPECT_TRUE(text.endsWith(ending + address)) << key << ": " << text.toStdString();
            EXPECT_EQ(text.count(address), 1) << key;
        }
        const QString cloudflare = strings->discoveryCloudflareBlockedError(address);
        EXPECT_TRUE(cloudflare.contains("Cloudflare") && cloudflare.contains("CDN")) << key;
        // The keys are C strings, so they are compared with qstrcmp; == would compare their
        // addresses. German says WLAN and Hindi writes the word in its own script, and both texts
        // about the lost network must use that same word.
        const QString wifi = qstrcmp(key, "de") == 0 ? "WLAN" : qstrcmp(key, "hi") == 0 ? QStringLiteral("वाई-फाई") : "Wi-Fi";
        EXPECT_TRUE(strings->discoveryNoNetworkError(address).contains(wifi)) << key;
        EXPECT_TRUE(strings->noNetworkConnection().contains(wifi)) << key;
    }
}

// The limits of the too-long errors and the figures of the bank instructions are written
// in the language's own digits in Bengali, Persian, Khmer and Burmese, in ASCII elsewhere;
// the five bank codes keep their order everywhere (Persian in its own digits).
TEST(Catalogue, WithdrawalFiguresUseTheLanguagesDigits) {
    // Each pair gives a language and its digit zero. That one character is enough because the ten
    // digits of these scripts follow each other in Unicode.
    const std::pair<const char *, char16_t> ownZero[] = {{"bn", u'০'}, {"fa", u'۰'}, {"km", u'០'}, {"my", u'၀'}};
    // Translates an ASCII figure into the digits of the language and returns it unchanged for a
    // language outside the table. The input may hold digits only, as each character is converted
    // by its distance from '0'.
    auto digitsFor = [&](const QString &key, const QString &ascii) {
        for (const auto &[k, zero] : ownZero) {
            if (key != k) continue;
            QString out;
            // The distance from '0' is added to the language's zero. For Bengali and "20" the
            // distances are 2 and 0, so the result is "২০".
            for (QChar c : ascii) out += QChar(char16_t(zero + (c.unicode() - u'0')));
            return out;
        }
        return ascii;
    };
    using Text = QString (AppLocalizations::*)() const;
    // A figure is the limit a text names or the number of digits a bank detail has. It must match
    // the text, not the validation, which this test does not touch.
    const std::pair<Text, const char *> figures[] = {
        {&AppLocalizations::postalCodeTooLong, "20"},       {&AppLocalizations::cityNameTooLong, "100"},
        {&AppLocalizations::addressTooLong, "200"},         {&AppLocalizations::accountNumberTooLong, "100"},
        {&AppLocalizations::nameTooLong, "100"},            {&AppLocalizations::australianBankInstructions, "6"},
        {&AppLocalizations::hongKongBankInstructions, "3"},
    };
    const QStringList codes = {"004", "024", "012", "016", "040"};
    for (const QString &key : kKeys) {
        const auto strings = load(key);
        // Tells whether the language has digits of its own by converting a zero and looking
        // whether it changed; this avoids a second list of the four languages.
        const bool own = digitsFor(key, "0") != "0";
        for (const auto &[member, figure] : figures) {
            const QString text = (strings.get()->*member)();
            EXPECT_TRUE(text.contains(digitsFor(key, figure))) << key.toStdString() << ": " << text.toStdString();
            // The pattern matches the ASCII digits only, not those of other scripts. In the four
            // languages no ASCII digit may be left anywhere in the text, while in the others at
            // least one must be there, so a text that mixes both kinds fails.
            EXPECT_EQ(text.contains(QRegularExpression("[0-9]")), !own) << key.toStdString() << ": " << text.toStdString();
        }
        const QString hint = strings->commonBankCodesHint();
        // Starts below the first possible index, so that a code at position 0 still counts as
        // later. A code that is not found gives -1, which is never greater than the position
        // before it, so one comparison covers both order and presence.
        qsizetype at = -1;
        for (const QString &code : codes) {
            // Bank codes are identifiers, and so Bengali, Khmer and Burmese keep them in ASCII
            // although their other figures are not. Persian alone converts them.
            const qsizetype next = hint.indexOf(key == "fa" ? digitsFor(key, code) : code);
            EXPECT_GT(next, at) << key.toStdString() << " " << code.toStdString() << ": " << hint.toStdString();
            at = next;
        }
    }
}

// The statement about the app holds its name once, first (after "Ang " in Filipino); the
// English and both Chinese texts speak of the own protocol, the others of an educational tool.
TEST(Catalogue, AboutTheAppHoldsItsNameOnceWithItsOpening) {
    // The separators around the word keep it from matching anything in a translation, so the count
    // below sees only the inserted argument. A real product name could also stand fixed in a text
    // and go unnoticed.
    const QString name = QStringLiteral("\u2063Name\u2063");
    const std::pair<const char *, QString> openings[] = {
        {"en", name + " runs on a security protocol we researched and built ourselves"},
        {"zh_SG", name + QStringLiteral(" 运行在我们自研的安全协议之上")},
        {"zh", name + QStringLiteral(" 運行在我們自研的安全協定之上")},
        {"de", name + QStringLiteral(" ist ein pädagogisches Netzwerksicherheits-Tool")},
        {"fil", "Ang " + name + " ay isang pang-edukasyong kasangkapan"},
        {"tr", name + QStringLiteral(", kullanıcıların gizlilik koruması")},
    };
    for (const QString &key : kKeys) {
        const QString text = load(key)->aboutAppStatement(name);
        EXPECT_EQ(text.count(name), 1) << key.toStdString();
        // The Filipino sentence needs its article before the name; in the other languages the name
        // is the very first character sequence. A translation that moves it behind another word
        // fails here.
        EXPECT_TRUE(text.startsWith(key == "fil" ? "Ang " + name : name)) << key.toStdString();
    }
    EXPECT_TRUE(load("en")->aboutAppStatement(name).contains(QStringLiteral(" protocols \u2014 tuned")));
    for (const auto &[key, opening] : openings)
        EXPECT_TRUE(load(key)->aboutAppStatement(name).startsWith(opening)) << key;
}

// Texts the tables give for other languages, verbatim; the nine notice texts are English
// but in the two Chinese languages.
TEST(Catalogue, GivenSettingsSignUpAndFormTextsAreVerbatim) {
    // A function per row lets members with different parameters share one table: the call, with
    // its arguments, is part of the row. The lambdas take auto &, which becomes a const reference
    // because that is what the function type passes on.
    struct Case {
        const char *key;
        std::function<QString(const AppLocalizations &)> text;
        QString expected;
    };
    const Case cases[] = {
        {"fa", [](auto &l) { return l.getExtraFreeDays(7); }, QStringLiteral("7 روز رایگان اضافی دریافت کنید")},
        {"en", [](auto &l) { return l.getExtraFreeDays(7); }, "Get extra 7 days free"},
        {"ja", [](auto &l) { return l.startJourneyWith("Orvo"); }, QStringLiteral("Orvoの旅を始めましょう")},
        {"tr", [](auto &l) { return l.startJourneyWith("Orvo"); }, QStringLiteral("Orvo ile yolculuğunuza başlayın")},
        {"ko", [](auto &l) { return l.expiresOnDate("2026-01-31"); }, QStringLiteral("만료일: 2026-01-31")},
        {"ru", [](auto &l) { return l.waitMinutesBeforeNextMessage(5); },
         QStringLiteral("Пожалуйста, подождите 5 минут перед отправкой следующего сообщения")},
        {"zh", [](auto &l) { return l.aboutApp("Orvo"); }, QStringLiteral("關於Orvo")},
        {"zh", [](auto &l) { return l.connectingToServerWait(); }, QStringLiteral("正在連線至伺服器，請稍候…")},
        {"zh_SG", [](auto &l) { return l.commonBankCodesHint(); },
         QStringLiteral("常用代码：004（汇丰）、024（恒生）、012（中银香港）、016（星展）、040（大新）")},
        {"de", [](auto &l) { return l.commonBankCodesHint(); },
         QStringLiteral("Gängige Codes: 004 (HSBC), 024 (Hang Seng), 012 (BOC HK), 016 (DBS), 040 (Dah Sing)")},
        {"fa", [](auto &l) { return l.postalCodeTooLong(); }, QStringLiteral("کد پستی خیلی طولانی است (حداکثر ۲۰ کاراکتر)")},
        {"ru", [](auto &l) { return l.postalCodeTooLong(); },
         QStringLiteral("Почтовый индекс слишком длинный (максимум 20 символов)")},
        {"de", [](auto &l) { return l.postcodeExample(); }, "Z.B. 2000"},
        {"ja", [](auto &l) { return l.postcodeExample(); }, QStringLiteral("例：2000")},
        {"zh_SG", [](auto &l) { return l.postcodeExample(); }, QStringLiteral("例如 2000")},
        {"ur", [](auto &l) { return l.postcodeExample(); }, QStringLiteral("مثلاً 2000")},
        {"bn", [](auto &l) { return l.enterValidEmailAddress(); }, QStringLiteral("অনুগ্রহ করে একটি বৈধ ইমেইল ঠিকানা লিখুন")},
        {"zh_SG", [](auto &l) { return l.homepageLabel(); }, QStringLiteral("官网")},
        {"tr", [](auto &l) { return l.iAcceptThe(); }, "Kabul ediyorum:"},
    };
    // Several rows have the same key, so a failure is told apart by the expected text in the
    // report.
    for (const Case &c : cases) EXPECT_EQ(c.text(*load(c.key)), c.expected) << c.key;

    // The order is that of the two Chinese lists below, which are matched by position. Inserting a
    // name here without its translation at the same place would shift all comparisons after it.
    const char *notices[] = {"noticeSentToAllUsers", "sendToAllUsers", "noticeMessageLabel", "noticeTitleLabel",
                             "unreadLabel", "markAllAsRead", "noticesEmptyHint", "noNotices", "noticesSubtitle"};
    // Eight texts for nine members. The ninth, noticesSubtitle, is checked by its content in the
    // loop: it must carry the product name in the right script.
    const QStringList zh = {QStringLiteral("通知已傳送給所有使用者。"), QStringLiteral("傳送給所有使用者"),
                            QStringLiteral("訊息內容"), QStringLiteral("標題"), QStringLiteral("未讀"),
                            QStringLiteral("全部標為已讀"), QStringLiteral("新的公司公告會顯示在這裡。"),
                            QStringLiteral("暫無通知")};
    const QStringList zhSg = {QStringLiteral("通知已发送给所有用户。"), QStringLiteral("发送给所有用户"),
                              QStringLiteral("消息内容"), QStringLiteral("标题"), QStringLiteral("未读"),
                              QStringLiteral("全部标为已读"), QStringLiteral("新的公司公告会显示在这里。"),
                              QStringLiteral("暂无通知")};
    const auto english = load("en");
    for (const QString &key : kKeys) {
        const auto strings = load(key);
        for (int i = 0; i < int(std::size(notices)); ++i) {
            const QString text = textOf(*strings, notices[i]);
            if (key == "zh" || key == "zh_SG") {
                // Positions 0 to 7 are compared word for word. Position 8 has no entry in the
                // lists, so the size test sends it to the other branch, where the Chinese product
                // name must occur and "OrvoVPN" must not.
                if (i < zh.size()) EXPECT_EQ(text, (key == "zh" ? zh : zhSg)[i]) << notices[i];
                else EXPECT_TRUE(text.contains(key == "zh" ? QStringLiteral("奧沃") : QStringLiteral("奥沃")) &&
                                 !text.contains("OrvoVPN")) << text.toStdString();
            } else {
                // Expected from the English instance and not from a literal, so that changing the
                // English text changes the expectation for the other languages with it.
                EXPECT_EQ(text, textOf(*english, notices[i])) << key.toStdString() << " " << notices[i];
            }
        }
    }
}

// A count is joined into the same words whatever its value (no plural selection), in
// ASCII digits without grouping, also where the words sit on both sides of it.
TEST(Catalogue, LogEntryCountJoinsEveryCountIntoTheSameWords) {
    // Here "{count}" is only a mark of the test table for the place of the number. It lets one row
    // serve for all counts, with the number at the start, as in Japanese, or between two words, as
    // in Khmer.
    const std::pair<const char *, const char *> patterns[] = {
        {"en", "{count} log entries"},
        {"ru", "{count} записей журнала"},
        {"ja", "{count}件のログ"},
        {"ko", "{count}개의 로그"},
        {"km", "កំណត់ហេតុ {count} ធាតុ"},
        {"my", "မှတ်တမ်း {count} ခု"},
        {"ar", "{count} إدخال سجل"},
        {"de", "{count} Protokolleinträge"},
        {"fr", "{count} entrées de journal"},
        {"id", "{count} entri log"},
        {"jv", "{count} entri log"},
        {"ms", "{count} entri log"},
        {"zh_SG", "{count} 条日志"},
        {"zh", "{count} 筆日誌"},
    };
    for (const auto &[key, pattern] : patterns) {
        const auto strings = load(key);
        // 1 and 2 would choose other forms if a plural rule were at work: Russian must give "1
        // записей журнала" with the same word as for 0. 1234 would show a grouping separator.
        for (qint64 count : {0, 1, 2, 1234}) {
            const QString expected = QString::fromUtf8(pattern).replace("{count}", QString::number(count));
            EXPECT_EQ(strings->logEntryCount(count), expected) << key << " " << count;
        }
    }
}

// The twelve month members follow each other from December back to January; each
// language group writes them as its table has them.
TEST(Catalogue, MonthsRunFromDecemberToJanuaryPerLanguageGroup) {
    // Exactly one capital and two small letters after "month", anchored at both ends. That takes
    // in "monthDec" and leaves out members such as "monthLabel", which begins alike.
    const QRegularExpression monthMember("^month[A-Z][a-z]{2}$");
    QStringList order;
    for (const CatalogueMember &m : catalogueMembers())
        if (monthMember.match(QString::fromUtf8(m.name)).hasMatch()) order << m.name;
    // The table's order is compared, not that of a sorted list, so the position of each month
    // among the catalogue members is part of what is fixed here.
    EXPECT_EQ(order, QStringList({"monthDec", "monthNov", "monthOct", "monthSep", "monthAug", "monthJul", "monthJun",
                                  "monthMay", "monthApr", "monthMar", "monthFeb", "monthJan"}));

    // Calls the members by name in calendar order, the reverse of the table. Index 0 is January,
    // so index 11 is December in the lists below.
    auto months = [](const AppLocalizations &s) {  // January first
        return QStringList{s.monthJan(), s.monthFeb(), s.monthMar(), s.monthApr(), s.monthMay(), s.monthJun(),
                           s.monthJul(), s.monthAug(), s.monthSep(), s.monthOct(), s.monthNov(), s.monthDec()};
    };
    // Builds the twelve names where a language just numbers its months: an empty prefix with "月"
    // gives "1月" to "12月", the prefix "Th" gives "Th1" to "Th12". No leading zero is written.
    auto numbered = [](const char *prefix, const char *suffix) {
        QStringList out;
        for (int i = 1; i <= 12; ++i) out << QString::fromUtf8(prefix) + QString::number(i) + QString::fromUtf8(suffix);
        return out;
    };
    // Splits at single blanks, so it only suits names without a blank in them, and a doubled blank
    // would add an empty month to the list.
    auto list = [](const char *spaced) { return QString::fromUtf8(spaced).split(' '); };
    const std::pair<const char *, QStringList> cases[] = {
        {"en", list("Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec")},
        {"ja", numbered("", "月")},
        {"zh", numbered("", "月")},
        {"zh_SG", numbered("", "月")},
        {"ko", numbered("", "월")},
        {"vi", numbered("Th", "")},
        {"th", list("ม.ค. ก.พ. มี.ค. เม.ย. พ.ค. มิ.ย. ก.ค. ส.ค. ก.ย. ต.ค. พ.ย. ธ.ค.")},
        {"ar", list("يناير فبراير مارس أبريل مايو يونيو يوليو أغسطس سبتمبر أكتوبر نوفمبر ديسمبر")},
        {"ru", list("Янв Фев Мар Апр Май Июн Июл Авг Сен Окт Ноя Дек")},
    };
    for (const auto &[key, expected] : cases) EXPECT_EQ(months(*load(key)), expected) << key;

    // The languages the table gives single months for.
    EXPECT_EQ(load("de")->monthMar(), QStringLiteral("Mär"));
    EXPECT_EQ(load("de")->monthDec(), "Dez");
    EXPECT_EQ(load("pt")->monthDec(), "Dez");
    const QStringList french = months(*load("fr"));
    // The positions are February, April, July, August and December, counted from 0. Only these are
    // compared, so the test says nothing of the other French months.
    EXPECT_EQ(QStringList({french[1], french[3], french[6], french[7], french[11]}),
              list("Fév Avr Juil Août Déc"));
    // Persian uses the same word as Arabic for this month; the test compares the two members
    // instead of repeating the word.
    EXPECT_EQ(load("fa")->monthMar(), load("ar")->monthMar());
    EXPECT_EQ(load("tr")->monthMay(), "May");
    EXPECT_EQ(load("tr")->monthMar(), "Mar");
}

// The count is followed directly by the language's unit; a blank exists only where the
// unit begins with one.
TEST(Catalogue, MinutesCountIsTheAsciiCountAndTheUnit) {
    // The languages fall into those that write the word out with a blank before it and those that
    // attach a short unit. The same letter can mean different units elsewhere: Turkish "5d" here
    // is minutes, while English uses "d" for days.
    const std::pair<const char *, const char *> cases[] = {
        {"en", "5 minutes"}, {"fr", "5 minutes"},    {"de", "5 Minuten"},   {"es", "5 minutos"},
        {"pt", "5 minutos"}, {"fil", "5 minuto"},    {"it", "5 minuti"},    {"id", "5 menit"},
        {"jv", "5 menit"},   {"vi", "5 phút"},       {"bn", "5 মিনিট"},     {"km", "5 នាទី"},
        {"my", "5 မိနစ်"},    {"ta", "5 நிமிடங்கள்"}, {"te", "5 నిమిషాలు"}, {"th", "5 นาที"},
        {"ur", "5 منٹ"},     {"ar", "5د"},           {"fa", "5د"},          {"hi", "5मि"},
        {"ja", "5分"},       {"ko", "5분"},          {"ms", "5m"},          {"ru", "5м"},
        {"tr", "5d"},        {"zh_SG", "5分钟"},     {"zh", "5分鐘"},
    };
    QStringList covered;
    for (const auto &[key, expected] : cases) {
        EXPECT_EQ(load(key)->minutesCount(5), QString::fromUtf8(expected)) << key;
        covered << key;
    }
    // The rows are grouped by style, so their keys have to be sorted before they can match kKeys.
    // This is stricter than comparing sizes, as a repeated or unknown key fails too. It relies on
    // kKeys being in string order.
    covered.sort();
    EXPECT_EQ(covered, kKeys);
    EXPECT_EQ(load("bn")->minutesCount(1234), QStringLiteral("1234 মিনিট"));
}

// The share texts take the code, the download link and the web site exactly as given,
// once each and in that order, in every language: no trimming, no escaping, and no
// second look at an argument that itself looks like a placeholder or a %-marker.
TEST(Catalogue, ShareTextsInsertTheirArgumentsUnchangedAndInOrder) {
    // The values are made to look like syntax. Replacing placeholders one after the other would
    // find "{website}" inside the inserted code and replace that as well: the code would then no
    // longer occur, and the web site twice. The blanks at both ends show trimming, and "&" and "%"
    // show escaping.
    const QString code = QStringLiteral(" {website} & 100% ");
    // Holds a blank, an encoded character and "{code}", so decoding the link, encoding it again or
    // filling the placeholder would each change it and the search below would no longer find it.
    const QString download = QStringLiteral("https://dl.example/a b?x=%41&y={code}");
    const QString website = QStringLiteral("{downloadUrl}%1 ");
    // These close the sentence with a verb after the web site.
    const QStringList verbFinal = {"bn", "fa", "hi", "ja", "ko", "my", "ta", "te", "ur"};
    for (const QString &key : kKeys) {
        const auto strings = load(key);
        const std::string where = key.toStdString();
        // The two members differ in the download link only, so the shared rules are checked in the
        // loop over both and those for the link after it.
        const QString plain = strings->referralShareText(code, website);
        const QString full = strings->referralShareTextWithDownload(code, download, website);
        for (const QString &text : {plain, full}) {
            // Exactly one occurrence is also what makes the order checks meaningful: indexOf then
            // gives the only position there is.
            EXPECT_EQ(text.count(code), 1) << where;
            EXPECT_EQ(text.count(website), 1) << where;
            EXPECT_LT(text.indexOf(code), text.indexOf(website)) << where;
            // Holds in both directions. Nine languages must have words after the web site, and in
            // all the others it has to be the last thing in the text, with its own trailing blank
            // kept.
            EXPECT_EQ(text.endsWith(website), !verbFinal.contains(key)) << where << " " << text.toStdString();
        }
        // The variant without a download must not mention one, although the marker text is known
        // only to this test; this guards against the two members being mixed up.
        EXPECT_EQ(plain.count(download), 0) << where;
        EXPECT_EQ(full.count(download), 1) << where;
        EXPECT_LT(full.indexOf(code), full.indexOf(download)) << where;
        EXPECT_LT(full.indexOf(download), full.indexOf(website)) << where;
    }
    // Turkish puts the code first.
    EXPECT_TRUE(load("tr")->referralShareText(code, website).startsWith(code));
}

// Texts the tables give for other languages, verbatim.
TEST(Catalogue, GivenTextsOfLogsDevicesBonusesAndReferralsAreVerbatim) {
    // Members are given as pointers, so a renamed member stops the build instead of failing at run
    // time. The expected text is kept as UTF-8 bytes and decoded in the comparison.
    struct Case {
        const char *key;
        QString (AppLocalizations::*member)() const;
        const char *expected;
    };
    using A = AppLocalizations;
    // Several rows mark a text that departs from its neighbours on purpose. dailyBonusTitle means
    // a daily bonus in English and Chinese but a welcome or sign-up bonus in the other languages
    // listed, and Turkish has two different words for nameFieldLabel and nameLabel.
    const Case cases[] = {
        {"ko", &A::yearLabel, "년"},
        {"ko", &A::monthLabel, "월"},
        {"ko", &A::weekLabel, "주"},
        {"ko", &A::dayLabel, "일"},
        {"pt", &A::logsTitle, "Logs"},
        {"tr", &A::nameFieldLabel, "Ad"},
        {"tr", &A::nameLabel, "İsim"},
        {"ta", &A::systemFieldLabel, "கணினி அமைப்பு"},
        {"id", &A::currentDevice, "SAAT INI"},
        {"ms", &A::currentDevice, "SEMASA"},
        {"ru", &A::currentDevice, "ТЕКУЩЕЕ"},
        {"tr", &A::currentDevice, "MEVCUT"},
        {"en", &A::currentDevice, "Current"},
        {"ja", &A::shareVia, "共有方法"},
        {"ko", &A::dailyBonusTitle, "가입 보너스"},
        {"de", &A::dailyBonusTitle, "Willkommensbonus"},
        {"fr", &A::dailyBonusTitle, "Bonus de bienvenue"},
        {"ru", &A::dailyBonusTitle, "Приветственный бонус"},
        {"ar", &A::dailyBonusTitle, "مكافأة الترحيب"},
        {"fil", &A::dailyBonusTitle, "Welcome Bonus"},
        {"zh_SG", &A::dailyBonusTitle, "每日奖励"},
        {"zh", &A::dailyBonusTitle, "每日獎勵"},
        {"en", &A::dailyBonusTitle, "Daily Bonus"},
        {"fil", &A::referBonusTitle, "Referral Bonus"},
        {"fil", &A::shareBonusTitle, "Share Bonus"},
        {"fil", &A::tierSilver, "Silver"},
        {"ms", &A::tierDiamond, "Diamond"},
        {"ms", &A::tierPlatinum, "Platinum"},
        {"zh_SG", &A::landingCheckSimulation, "连接引擎"},
        {"zh_SG", &A::landingCheckPrivacy, "公共配置"},
        {"zh_SG", &A::landingCheckAccount, "账号服务"},
        {"zh_SG", &A::landingCheckApp, "应用就绪"},
        {"zh", &A::landingCheckSimulation, "連線引擎"},
        {"zh", &A::landingCheckPrivacy, "公共設定"},
        {"zh", &A::landingCheckAccount, "帳號服務"},
        {"zh", &A::landingCheckApp, "應用程式就緒"},
    };
    for (const Case &c : cases) EXPECT_EQ((load(c.key).get()->*c.member)(), QString::fromUtf8(c.expected)) << c.key;

    // The other 25 languages answer the landing-check labels with the English text.
    for (const QString &key : kKeys) {
        if (key.startsWith("zh")) continue;
        const auto s = load(key);
        // The four labels are compared as one list, so a failure shows them together and a swap of
        // two labels is easy to see.
        EXPECT_EQ(QStringList({s->landingCheckSimulation(), s->landingCheckPrivacy(), s->landingCheckAccount(),
                               s->landingCheckApp()}),
                  QStringList({"Connection engine", "Public configuration", "Account service", "App ready"}))
            << key.toStdString();
    }

    // Share texts of the languages the table writes out.
    const std::tuple<const char *, const char *, const char *> shares[] = {
        {"tr", "AB12 tavsiye kodumu kullanın: resmi web sitesi W", "AB12 tavsiye kodumu kullanın: D adresinden doğrudan indirin veya resmi web sitesine bakın: W"},
        {"ja", "私の紹介コード AB12 をご利用ください：公式サイト W をご確認ください", "私の紹介コード AB12 をご利用ください：D から直接ダウンロードするか、公式サイト W をご確認ください"},
        {"ru", "Используйте мой реферальный код AB12: посетите официальный сайт W", "Используйте мой реферальный код AB12: скачайте напрямую с D или посетите официальный сайт W"},
        {"zh_SG", "使用我的推荐码 AB12：请查看官方网站 W", "使用我的推荐码 AB12：直接从 D 下载，或查看官方网站 W"},
        {"en", "Use my referral code AB12: check official website W", "Use my referral code AB12: download directly from D or check official website W"},
    };
    // Single letters stand in for the link and the web site, which keeps the expected sentences
    // readable. Each row has both variants side by side, since the wording around the web site may
    // change when the download is added.
    for (const auto &[key, plain, full] : shares) {
        EXPECT_EQ(load(key)->referralShareText("AB12", "W"), QString::fromUtf8(plain)) << key;
        EXPECT_EQ(load(key)->referralShareTextWithDownload("AB12", "D", "W"), QString::fromUtf8(full)) << key;
    }
    EXPECT_EQ(load("fr")->referralShareText("AB12", "W"),
              QStringLiteral("Utilisez mon code de parrainage AB12 : consultez le site officiel W"));

    // Referral levels 2 to 5 by the patterns of their languages.
    const std::pair<const char *, QStringList> levels[] = {
        {"ja", {"2次紹介", "3次紹介", "4次紹介", "5次紹介"}},
        {"ko", {"2차 추천", "3차 추천", "4차 추천", "5차 추천"}},
        {"zh_SG", {"二级推荐", "三级推荐", "四级推荐", "五级推荐"}},
        {"zh", {"二級推薦", "三級推薦", "四級推薦", "五級推薦"}},
        {"vi", {"Giới thiệu cấp 2", "Giới thiệu cấp 3", "Giới thiệu cấp 4", "Giới thiệu cấp 5"}},
        {"km", {"ការណែនាំកម្រិតទី ២", "ការណែនាំកម្រិតទី ៣", "ការណែនាំកម្រិតទី ៤", "ការណែនាំកម្រិតទី ៥"}},
        {"en", {"Secondary Referral", "Tertiary Referral", "Quaternary Referral", "Quinary Referral"}},
    };
    // The levels are read in the order 2 to 5. The numbering style differs: Japanese and Korean
    // use ASCII digits, Chinese its numerals and Khmer its own digits, while English has a word
    // for each.
    for (const auto &[key, expected] : levels) {
        const auto s = load(key);
        EXPECT_EQ(QStringList({s->secondaryReferral(), s->tertiaryReferral(), s->quaternaryReferral(),
                               s->quinaryReferral()}),
                  expected)
            << key;
    }
}

// The relative times in every language with the count 3, from the frames of the message
// table: ASCII digits, the spaces as given, one text for every count.
TEST(TicketMessages, RelativeTimesInEveryLanguage) {
    // One expected text per unit, all for the value 3. The units are abbreviated unevenly within a
    // language, as in Indonesian "3m lalu" beside "3 jam lalu", so no row can be derived from
    // another.
    struct Case {
        const char *key;
        QString minutes3, hours3, days3;
    };
    const Case cases[] = {
        {"ar", QStringLiteral("منذ 3 د"), QStringLiteral("منذ 3 ساعة"), QStringLiteral("منذ 3ي")},
        {"bn", QStringLiteral("3 মিনিট আগে"), QStringLiteral("3 ঘণ্টা আগে"), QStringLiteral("3 দিন আগে")},
        {"de", "Vor 3 Min.", "Vor 3 Std.", "Vor 3 Tg."},
        {"en", "3m ago", "3h ago", "3d ago"},
        {"es", "hace 3 min", "hace 3h", "hace 3d"},
        {"fa", QStringLiteral("3 دقیقه پیش"), QStringLiteral("3 ساعت پیش"), QStringLiteral("3 روز پیش")},
        {"fil", "3 minuto ang nakalipas", "3 oras ang nakalipas", "3 araw ang nakalipas"},
        {"fr", "Il y a 3 min", "Il y a 3 h", "Il y a 3 j"},
        {"hi", QStringLiteral("3म पहले"), QStringLiteral("3 घंटे पहले"), QStringLiteral("3द पहले")},
        {"id", "3m lalu", "3 jam lalu", "3h lalu"},
        {"it", "3 min fa", "3 ore fa", "3 giorni fa"},
        {"ja", QStringLiteral("3分前"), QStringLiteral("3時間前"), QStringLiteral("3日前")},
        {"jv", "3 menit kepungkur", "3 jam kepungkur", "3 dina kepungkur"},
        {"km", QStringLiteral("3 នាទីមុន"), QStringLiteral("3 ម៉ោងមុន"), QStringLiteral("3 ថ្ងៃមុន")},
        {"ko", QStringLiteral("3분 전"), QStringLiteral("3시간 전"), QStringLiteral("3일 전")},
        {"ms", "3m yang lalu", "3 jam yang lalu", "3h yang lalu"},
        {"my", QStringLiteral("3 မိနစ်အကြာက"), QStringLiteral("3 နာရီအကြာက"), QStringLiteral("3 ရက်အကြာက")},
        {"pt", QStringLiteral("3 min atrás"), QStringLiteral("3h atrás"), QStringLiteral("3d atrás")},
        {"ru", QStringLiteral("3м назад"), QStringLiteral("3 часов назад"), QStringLiteral("3д назад")},
        {"ta", QStringLiteral("3 நிமிடங்களுக்கு முன்"), QStringLiteral("3 மணிநேரத்திற்கு முன்"), QStringLiteral("3 நாட்களுக்கு முன்")},
        {"te", QStringLiteral("3 నిమిషాల క్రితం"), QStringLiteral("3 గంటల క్రితం"), QStringLiteral("3 రోజుల క్రితం")},
        {"th", QStringLiteral("3 นาทีที่แล้ว"), QStringLiteral("3 ชั่วโมงที่แล้ว"), QStringLiteral("3 วันที่แล้ว")},
        {"tr", QStringLiteral("3d önce"), QStringLiteral("3 saat önce"), QStringLiteral("3g önce")},
        {"ur", QStringLiteral("3 منٹ پہلے"), QStringLiteral("3 گھنٹے پہلے"), QStringLiteral("3 دن پہلے")},
        {"vi", QStringLiteral("3 phút trước"), QStringLiteral("3 giờ trước"), QStringLiteral("3 ngày trước")},
        {"zh", QStringLiteral("3分鐘前"), QStringLiteral("3小時前"), QStringLiteral("3天前")},
        {"zh_SG", QStringLiteral("3分钟前"), QStringLiteral("3小时前"), QStringLiteral("3天前")},
    };
    for (const Case &c : cases) {
        const auto strings = load(c.key);
        EXPECT_EQ(strings->mAgo(3), c.minutes3) << c.key;
        EXPECT_EQ(strings->hAgo(3), c.hours3) << c.key;
        EXPECT_EQ(strings->dAgo(3), c.days3) << c.key;
    }
    // Together with unique keys this proves that all 27 languages were compared, and it fails as
    // soon as kKeys grows without a row being added.
    EXPECT_EQ(static_cast<int>(std::size(cases)), kKeys.size());

    const auto en = load("en");
    EXPECT_EQ(en->mAgo(0), "0m ago");
    EXPECT_EQ(en->mAgo(1), "1m ago");
    EXPECT_EQ(en->mAgo(-5), "-5m ago");  // no clamping
    EXPECT_EQ(en->dAgo(1000), "1000d ago");  // no grouping
    // The smallest 64-bit value has no positive counterpart in the same type. Formatting that
    // first negates the number and then puts a minus sign before it would go wrong here.
    EXPECT_EQ(en->hAgo(std::numeric_limits<qint64>::min()), "-9223372036854775808h ago");
    EXPECT_EQ(load("ru")->hAgo(1), QStringLiteral("1 часов назад"));  // no plural forms
}

// The commission explanation keeps one layout in every language: three paragraphs, the
// second ending in three bullet lines with the figure after an em dash, the language's own
// name of the waiting state, and the figures in the digits the language writes them in.
TEST(TicketMessages, CommissionExplanationKeepsItsLayoutInEveryLanguage) {
    // In the order of the text: the first three belong to the bullet lines, the fourth to the
    // closing paragraph. They are kept as strings because some languages replace the digits.
    const QStringList ascii = {"99", "125", "30", "500"};
    // Only three languages depart from ASCII, and Burmese does so for the bullets alone: its last
    // figure stays "500". Khmer, which has its own digits in other texts, is not listed and so is
    // expected in ASCII.
    const QHash<QString, QStringList> figures = {
        {"bn", {QStringLiteral("৯৯"), QStringLiteral("১২৫"), QStringLiteral("৩০"), QStringLiteral("৫০০")}},
        {"fa", {QStringLiteral("۹۹"), QStringLiteral("۱۲۵"), QStringLiteral("۳۰"), QStringLiteral("۵۰۰")}},
        {"my", {QStringLiteral("၉၉"), QStringLiteral("၁၂၅"), QStringLiteral("၃၀"), "500"}},
    };
    for (const QString &key : kKeys) {
        const auto strings = load(key);
        const std::string where = key.toStdString();
        const QString text = strings->yourCommissionIsAddedTo();
        const QStringList expected = figures.value(key, ascii);
        EXPECT_FALSE(text.endsWith('\n')) << where;
        const QStringList paragraphs = text.split(QStringLiteral("\n\n"));
        // Fatal because the paragraphs are indexed right below. A blank line too many or too few
        // changes the number of parts and ends the test before an index can run past the list.
        ASSERT_EQ(paragraphs.size(), 3) << where;
        EXPECT_FALSE(paragraphs[0].contains('\n')) << where;
        EXPECT_FALSE(paragraphs[2].contains('\n')) << where;
        const QStringList lines = paragraphs[1].split('\n');
        // One leading line and three bullets. Fatal for the same reason as above, as the loop
        // reads up to index 3.
        ASSERT_EQ(lines.size(), 4) << where;
        // Compared with the label the same instance gives for the state, so a renamed label has to
        // be renamed in this explanation too.
        EXPECT_TRUE(lines[0].contains(strings->clearing())) << where;
        for (int i = 1; i <= 3; ++i) {
            EXPECT_TRUE(lines[i].startsWith(QStringLiteral("\u2022 "))) << where << " line " << i;
            EXPECT_EQ(lines[i].count(QStringLiteral(" \u2014 ")), 1) << where << " line " << i;
            EXPECT_TRUE(lines[i].section(QStringLiteral(" \u2014 "), 1).startsWith(expected[i - 1]))
                << where << " line " << i;
        }
        EXPECT_TRUE(paragraphs[2].contains(expected[3] + " AUD")) << where;
        // The closing figure is left out of the search because Burmese keeps it in ASCII. The
        // other three must not occur in ASCII anywhere in the text, so a figure that was
        // translated in one place and forgotten in another is found.
        if (expected != ascii) {  // own digits leave no ASCII figure behind
            for (const QString &figure : {QStringLiteral("99"), QStringLiteral("125"), QStringLiteral("30")})
                EXPECT_FALSE(text.contains(figure)) << where << " " << figure.toStdString();
        }
    }
}

TEST(TicketMessages, SharedEnglishAndFixedTexts) {
    struct Case {
        const char *key;
        const char *member;
        QString expected;
    };
    // The rows mix three cases: a word two languages share ("Masukkan subjek"), an English word
    // that is also right in the language ("Desktop" in Portuguese), and an English text that was
    // left as it is ("New notice" in German).
    const Case cases[] = {
        {"es", "refunded", "Reembolsado"},
        {"pt", "refunded", "Reembolsado"},
        {"zh", "refunded", QStringLiteral("已退款")},
        {"zh_SG", "refunded", QStringLiteral("已退款")},
        {"id", "enterSubject", "Masukkan subjek"},
        {"ms", "enterSubject", "Masukkan subjek"},
        {"id", "submitTicketLabel", "Kirim Tiket"},
        {"jv", "submitTicketLabel", "Kirim Tiket"},
        {"es", "submitTicketLabel", "Enviar Ticket"},
        {"pt", "submitTicketLabel", "Enviar Ticket"},
        {"fr", "message", "Message"},
        {"zh_SG", "message", QStringLiteral("内容")},
        {"zh", "message", QStringLiteral("訊息")},
        {"fil", "referralReward", "Referral Reward"},
        {"fil", "promoCashback", "Promo cashback"},
        {"ms", "deposit", "Deposit"},
        {"pt", "desktop", "Desktop"},
        {"de", "newNotice", "New notice"},
        {"ja", "unableToRefreshNotices", "Unable to refresh notices."},
        {"en", "comingSoon", "Coming soon"},
        {"en", "typeYourMessage", "Type your message..."},
        {"en", "weTypicallyRespondWithin24", "We typically respond within 24-48 hours"},
        {"en", "enterYourEmailAddressAnd", "Enter your email address and we'll send you a link to reset your password"},
        {"en", "openStatus", "OPEN"},
        {"en", "closedStatus", "CLOSED"},
    };
    for (const Case &c : cases) EXPECT_EQ(textOf(*load(c.key), c.member), c.expected) << c.key << " " << c.member;

    // Unlike the notices below, these three are English in the Chinese languages too, so the loop
    // makes no exception for them.
    const char *everywhereEnglish[] = {"enterYourBankCodeBranchCodeAndAccountNumberBangladeshi",
                                       "enterYourNewZealandAccount", "enterYour3DigitInstitutionNumber"};
    const auto en = load("en");
    for (const QString &key : kKeys) {
        const auto strings = load(key);
        const std::string where = key.toStdString();
        for (const char *member : everywhereEnglish) EXPECT_EQ(textOf(*strings, member), textOf(*en, member)) << where;
        const bool chinese = key.startsWith("zh");
        // Both Chinese languages must have their own wording and all others the English one; the
        // comparison of two truth values catches a departure either way.
        EXPECT_EQ(strings->newNotice() == "New notice", !chinese) << where;
        EXPECT_EQ(strings->unableToRefreshNotices() == "Unable to refresh notices.", !chinese) << where;
        // Three full stops close the two prompts, except the Traditional Chinese ellipsis.
        EXPECT_TRUE(strings->typeYourMessage().endsWith("...")) << where;
        // Here Traditional Chinese ends with the single character U+2026. The prompt checked above
        // it has three full stops in that language as well, so the exception holds for this one
        // only.
        EXPECT_TRUE(strings->describeYourIssueOrQuestion().endsWith(key == "zh" ? QStringLiteral("\u2026") : "..."))
            << where;
        EXPECT_TRUE(strings->weTypicallyRespondWithin24().contains("24-48")) << where;
    }
    // For these members the two scripts happen to write the same text, so the Simplified class
    // must agree with the Traditional one whether it inherits the text or has it itself.
    EXPECT_EQ(load("zh_SG")->newNotice(), load("zh")->newNotice());
    EXPECT_EQ(load("zh_SG")->dAgo(4), load("zh")->dAgo(4));

    // Members that share an English text stay apart where a language words them apart.
    EXPECT_EQ(en->availableAlt(), en->available());
    // Guards against merging members because their English texts are equal. Each pair below has
    // one language in which the two differ, and replacing one member by the other would change
    // what is shown there.
    EXPECT_NE(load("ar")->availableAlt(), load("ar")->available());
    EXPECT_EQ(en->supportAgent(), en->support());
    EXPECT_NE(load("de")->supportAgent(), load("de")->support());
    EXPECT_EQ(en->passwordsDoNotMatchAlt(), en->passwordsDoNotMatch());
    EXPECT_NE(load("zh")->passwordsDoNotMatchAlt(), load("zh")->passwordsDoNotMatch());
}

TEST(Scope, OfFindsTheNearestScopeAndNothingOutsideOne) {
    // An object with neither a parent nor a scope property: the search ends without a result and
    // gives null. A null object is accepted as well and gives the same answer.
    QObject outside;
    EXPECT_EQ(AppLocalizations::of(&outside), nullptr);
    EXPECT_EQ(AppLocalizations::of(nullptr), nullptr);

    // A root offers its scope as a property; a scope is also found from itself.
    QObject root;
    // The scope is owned by its parent object and deleted with it. Being a child is not enough to
    // be found from elsewhere; the property set on the next line is what offers it.
    auto *scope = new LocalizationScope(&root);
    root.setProperty("localizationScope", QVariant::fromValue<QObject *>(scope));
    // These objects live on the stack and have parents, so the order of declaration matters. They
    // are destroyed in reverse, leaf first, and each leaves its parent's list of children in time.
    // Declared the other way round, a parent would try to delete an object it does not own on the
    // heap.
    QObject view(&root);
    QObject leaf(&view);
    // Fatal, since the following lines dereference the result. The search climbs from the leaf
    // over the view, which offers nothing yet, to the root.
    ASSERT_NE(AppLocalizations::of(&leaf), nullptr);
    // A new scope starts in English before any locale is set.
    EXPECT_EQ(AppLocalizations::of(&leaf)->localeName(), "en");
    EXPECT_EQ(AppLocalizations::of(&leaf), AppLocalizations::of(scope));

    // A nearer scope wins once it is offered; a child scope is no ancestor of its siblings.
    auto *inner = new LocalizationScope(&view);
    inner->setLocale(Locale::fromTag("de"));
    // The inner scope is already German and closer to the leaf, but nothing points to it yet, so
    // the root's scope still answers.
    EXPECT_EQ(AppLocalizations::of(&leaf)->localeName(), "en");
    // From here on the search stops at the view and does not reach the root. A part of the window
    // can thus have a language of its own without touching the rest.
    view.setProperty("localizationScope", QVariant::fromValue<QObject *>(inner));
    EXPECT_EQ(AppLocalizations::of(&leaf)->localeName(), "de");
}

// The return value says whether the locale is supported, the signal whether the language really
// changed. The two are separate: a supported locale can succeed without a signal.
TEST(Scope, EmitsOneChangePerNewLanguageAndKeepsItsLanguageOnAnUnsupportedLocale) {
    LocalizationScope scope;
    QSignalSpy changes(&scope, &LocalizationScope::changed);
    // Held across the switch below to show that a change puts a new instance in place and does not
    // rewrite the texts of the old one. Code that keeps an instance must therefore fetch it again
    // after the signal.
    const auto english = scope.localizations();

    EXPECT_TRUE(scope.setLocale(Locale::fromTag("de")));
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(scope.localizations()->cancelAction(), "Abbrechen");
    EXPECT_EQ(english->cancelAction(), "Cancel");  // a held instance never changes

    // Austria's German resolves to the same class as "de", so the call succeeds but the count
    // stays at 1. Views do not have to rebuild for a change of region that alters no text.
    EXPECT_TRUE(scope.setLocale(Locale::fromTag("de_AT")));  // the same language
    // Refused with false instead of an exception, unlike the delegate's load(). The language in
    // use stays, and no signal is sent.
    EXPECT_FALSE(scope.setLocale(Locale::fromTag("he")));
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(scope.localizations()->localeName(), "de");

    // The two Chinese locales count as different languages: going from German to zh_SG raises the
    // count to 2, and on to zh_TW, which answers as "zh", to 3.
    EXPECT_TRUE(scope.setLocale(Locale::fromTag("zh_SG")));
    EXPECT_TRUE(scope.setLocale(Locale::fromTag("zh_TW")));
    EXPECT_EQ(changes.count(), 3);
    EXPECT_EQ(scope.localizations()->localeName(), "zh");
}

// The messages with values, in every language: the commission offer at 25 %, the remaining
// time at 5 minutes and 1 hour, the usage note at 12 of 100 GB, and the poster's day count.
TEST(WalletAndRoutingMessages, ValueMessagesWriteTheNumberIntoEachLanguagesFrame) {
    // As in the tables above, the field names carry the arguments: 25 for the offer, 5 minutes, 1
    // hour, and 12 used of 100 for the usage note.
    struct Case {
        const char *key;
        QString earnUpTo25, minutes5, hours1, usage12of100;
    };
    // The frames differ around the number as well as in their words. Turkish puts the percent sign
    // before it and a suffix after it, Arabic and Persian use their own percent sign, and Burmese
    // has a hyphen where others have a colon. The hour is tested with 1 because there a plural
    // form would show, as in German "1 Stunden verbleibend".
    const Case cases[] = {
        {"ar", QStringLiteral("اكسب حتى 25٪ على أول طلب مدفوع لكل مدعو جديد — يُضاف فوراً إلى محفظتك."),
         QStringLiteral("متبقي 5 دقيقة"), QStringLiteral("متبقي 1 ساعة"), QStringLiteral("حد الاستخدام الشهري: 12G/100G")},
        {"bn", QStringLiteral("প্রতিটি নতুন আমন্ত্রিতের প্রথম পেইড অর্ডারে 25% পর্যন্ত উপার্জন করুন — সরাসরি আপনার ওয়ালেটে যোগ হবে।"),
         QStringLiteral("5 মিনিট বাকি"), QStringLiteral("1 ঘণ্টা বাকি"), QStringLiteral("মাসিক ব্যবহারের সীমা: 12G/100G")},
        {"de", QStringLiteral("Verdiene bis zu 25% bei der ersten bezahlten Bestellung jedes neuen Eingeladenen — sofort deinem Wallet gutgeschrieben."),
         QStringLiteral("5 Minuten verbleibend"), QStringLiteral("1 Stunden verbleibend"), QStringLiteral("Monatliches Nutzungslimit: 12G/100G")},
        {"en", QStringLiteral("Earn up to 25% on every new invitee's first paid order — credited instantly to your wallet."),
         QStringLiteral("5m remaining"), QStringLiteral("1h remaining"), QStringLiteral("Monthly Usage Limit: 12G/100G")},
        {"es", QStringLiteral("Gana hasta el 25% del primer pedido pagado de cada nuevo invitado, acreditado al instante en tu billetera."),
         QStringLiteral("5min restantes"), QStringLiteral("1h restantes"), QStringLiteral("Límite de uso mensual: 12G/100G")},
        {"fa", QStringLiteral("تا 25٪ از اولین سفارش پرداختی هر کاربر دعوت\u200Cشدۀ جدید کسب کنید — بلافاصله به کیف\u200Cپول شما واریز می\u200Cشود."),
         QStringLiteral("5 دقیقه باقی مانده"), QStringLiteral("1 ساعت باقی مانده"), QStringLiteral("سقف مصرف ماهانه: 12G/100G")},
        {"fil", QStringLiteral("Kumita ng hanggang 25% sa unang bayad na order ng bawat bagong inimbitahan — ide-deposito kaagad sa iyong wallet."),
         QStringLiteral("5 minuto na natitira"), QStringLiteral("1 oras na natitira"), QStringLiteral("Buwanang Limitasyon sa Paggamit: 12G/100G")},
        {"fr", QStringLiteral("Gagnez jusqu’à 25 % sur la première commande payée de chaque nouvel invité, crédité instantanément sur votre portefeuille."),
         QStringLiteral("5 minutes restantes"), QStringLiteral("1 heures restantes"), QStringLiteral("Limite d'utilisation mensuelle : 12G/100G")},
        {"hi", QStringLiteral("हर नए आमंत्रित यूज़र के पहले भुगतान वाले ऑर्डर पर 25% तक कमाएँ — सीधे आपके वॉलेट में जुड़ेगा।"),
         QStringLiteral("5 मिनट शेष"), QStringLiteral("1 घंटे शेष"), QStringLiteral("मासिक उपयोग सीमा: 12G/100G")},
        {"id", QStringLiteral("Dapatkan hingga 25% dari pesanan berbayar pertama setiap pengguna baru yang Anda undang — langsung masuk ke dompet Anda."),
         QStringLiteral("5m tersisa"), QStringLiteral("1j tersisa"), QStringLiteral("Batas Pemakaian Bulanan: 12G/100G")},
        {"it", QStringLiteral("Guadagna fino al 25% sul primo ordine pagato di ogni nuovo invitato, accreditato subito sul tuo portafoglio."),
         QStringLiteral("5 minuti rimanenti"), QStringLiteral("1 ore rimanenti"), QStringLiteral("Limite di utilizzo mensile: 12G/100G")},
        {"ja", QStringLiteral("新しく招待したユーザーの最初の有料注文で最大25%を獲得 — 即座にウォレットへ反映されます。"),
         QStringLiteral("残り5分"), QStringLiteral("残り1時間"), QStringLiteral("月間利用上限：12G/100G")},
        {"jv", QStringLiteral("Olehi nganti 25% saka pesenan mbayar pisanan saben undhangan anyar — langsung mlebu ing dompet sampeyan."),
         QStringLiteral("5 menit isih"), QStringLiteral("1 jam isih"), QStringLiteral("Wates Panganggo Saben Sasi: 12G/100G")},
        {"km", QStringLiteral("ទទួលបានរហូតដល់ 25% នៃការបញ្ជាទិញដែលបង់ប្រាក់លើកដំបូងរបស់អ្នកអញ្ជើញថ្មីម្នាក់ៗ — បញ្ចូលភ្លាមៗទៅក្នុងកាបូបរបស់អ្នក។"),
         QStringLiteral("នៅសល់ 5 នាទី"), QStringLiteral("នៅសល់ 1 ម៉ោង"), QStringLiteral("ដែនកំណត់ការប្រើប្រាស់ប្រចាំខែ៖ 12G/100G")},
        {"ko", QStringLiteral("새로 초대한 사용자의 첫 유료 주문에서 최대 25%를 받으세요 — 즉시 지갑에 적립됩니다."),
         QStringLiteral("5분 남음"), QStringLiteral("1시간 남음"), QStringLiteral("월간 사용 한도: 12G/100G")},
        {"ms", QStringLiteral("Dapatkan sehingga 25% bagi pesanan berbayar pertama setiap jemputan baharu — terus dikreditkan ke dompet anda."),
         QStringLiteral("5m lagi"), QStringLiteral("1j lagi"), QStringLiteral("Had Penggunaan Bulanan: 12G/100G")},
        {"my", QStringLiteral("ဖိတ်ထားသူသစ်တိုင်း၏ ပထမဆုံး ပေးချေသည့်အော်ဒါမှ 25% အထိ ရရှိမည် — သင့်ပိုက်ဆံအိတ်သို့ ချက်ချင်းထည့်ပေးပါမည်။"),
         QStringLiteral("5 မိနစ် ကျန်သည်"), QStringLiteral("1 နာရီ ကျန်သည်"), QStringLiteral("လစဉ်အသုံးပြုမှုကန့်သတ်ချက်- 12G/100G")},
        {"pt", QStringLiteral("Ganhe até 25% no primeiro pedido pago de cada novo convidado — creditado instantaneamente na sua carteira."),
         QStringLiteral("5min restantes"), QStringLiteral("1h restantes"), QStringLiteral("Limite de uso mensal: 12G/100G")},
        {"ru", QStringLiteral("Получайте до 25% с первого оплаченного заказа каждого нового приглашённого — сразу на ваш кошелёк."),
         QStringLiteral("Осталось 5м"), QStringLiteral("Осталось 1ч"), QStringLiteral("Месячный лимит трафика: 12G/100G")},
        {"ta", QStringLiteral("ஒவ்வொரு புதிய அழைக்கப்பட்ட பயனரின் முதல் கட்டண ஆர்டரிலும் 25% வரை சம்பாதிக்கவும் — உடனடியாக உங்கள் வாலெட்டில் வரவு வைக்கப்படும்."),
         QStringLiteral("5 நிமிடங்கள் மீதமுள்ளன"), QStringLiteral("1 மணிநேரம் மீதமுள்ளது"), QStringLiteral("மாதாந்திர பயன்பாட்டு வரம்பு: 12G/100G")},
        {"te", QStringLiteral("ప్రతి కొత్తగా ఆహ్వానించబడిన వినియోగదారి యొక్క మొదటి చెల్లింపు ఆర్డర్\u200Cపై 25% వరకు సంపాదించండి — తక్షణమే మీ వాలెట్\u200Cకు జమ చేయబడుతుంది."),
         QStringLiteral("5 నిమిషాలు మిగిలి ఉన్నాయి"), QStringLiteral("1 గంటలు మిగిలి ఉన్నాయి"), QStringLiteral("నెలవారీ వినియోగ పరిమితి: 12G/100G")},
        {"th", QStringLiteral("รับสูงสุด 25% จากคำสั่งซื้อที่ชำระเงินครั้งแรกของผู้ใช้ใหม่ทุกคนที่คุณเชิญ — เข้ากระเป๋าเงินของคุณทันที"),
         QStringLiteral("เหลือ 5 นาที"), QStringLiteral("เหลือ 1 ชั่วโมง"), QStringLiteral("ขีดจำกัดการใช้งานรายเดือน: 12G/100G")},
        {"tr", QStringLiteral("Davet ettiğiniz her yeni kullanıcının ilk ödemeli siparişinden %25'e kadar kazanın — anında cüzdanınıza yatırılır."),
         QStringLiteral("5dk kaldı"), QStringLiteral("1s kaldı"), QStringLiteral("Aylık Kullanım Sınırı: 12G/100G")},
        {"ur", QStringLiteral("ہر نئے مدعو صارف کے پہلے ادا شدہ آرڈر پر 25% تک کمائیں — فوراً آپ کے والٹ میں جمع کر دیا جاتا ہے۔"),
         QStringLiteral("5 منٹ باقی"), QStringLiteral("1 گھنٹے باقی"), QStringLiteral("ماہانہ استعمال کی حد: 12G/100G")},
        {"vi", QStringLiteral("Nhận tới 25% từ đơn hàng trả phí đầu tiên của mỗi người mới được bạn mời — chuyển ngay vào ví của bạn."),
         QStringLiteral("Còn 5 phút"), QStringLiteral("Còn 1 giờ"), QStringLiteral("Giới hạn sử dụng hàng tháng: 12G/100G")},
        {"zh", QStringLiteral("每位新受邀者的首筆付費訂單，您最高可獲得 25% 的獎勵，並即時存入您的錢包。"),
         QStringLiteral("剩餘5分鐘"), QStringLiteral("剩餘1小時"), QStringLiteral("每月用量上限：12G/100G")},
        {"zh_SG", QStringLiteral("你邀请的每位新用户首次付费下单，你最高可获得 25% 的奖励，即时存入你的钱包。"),
         QStringLiteral("剩余5分钟"), QStringLiteral("剩余1小时"), QStringLiteral("每月用量上限：12G/100G")},
    };
    // Fatal and before the loop, so that a language without a row is reported at once and not
    // overlooked among passing rows.
    ASSERT_EQ(std::size(cases), std::size_t(kKeys.size()));
    for (const Case &c : cases) {
        const auto strings = load(c.key);
        EXPECT_EQ(strings->earnUpTo(25), c.earnUpTo25) << c.key;
        EXPECT_EQ(strings->mRemaining(5), c.minutes5) << c.key;
        EXPECT_EQ(strings->hRemaining(1), c.hours1) << c.key;
        // Two values of the same type are easy to swap, and the compiler would not notice. Unequal
        // numbers make the order visible: the used amount comes first, the limit second.
        EXPECT_EQ(strings->monthlyUsageLimitValues(12, 100), c.usage12of100) << c.key;
        // This member is the number alone in all languages; the words around it come from
        // elsewhere in the poster.
        EXPECT_EQ(strings->extraDaysCount(7), "7") << c.key;
    }
}

// A value is its plain decimal form: no grouping, its minus sign, nothing spelt out; the
// Turkish suffix after the number stays the same for every value.
TEST(WalletAndRoutingMessages, ValuesArePlainDecimalsWhateverTheirSize) {
    // The call is part of the row, as the members take one or two values and one row cuts its
    // result before comparing it.
    struct Case {
        const char *key;
        std::function<QString(const AppLocalizations &)> call;
        QString expected;
    };
    // The sentences are split around the number, so that each row shows only the value that
    // changes. The Turkish head ends with the percent sign, and its tail begins with the
    // apostrophe and suffix, which would have to vary if they followed the sound of the number.
    const QString enTail = QStringLiteral("% on every new invitee's first paid order \u2014 credited instantly to your wallet.");
    const QString trHead = QStringLiteral("Davet ettiğiniz her yeni kullanıcının ilk ödemeli siparişinden %");
    const QString trTail = QStringLiteral("'e kadar kazanın \u2014 anında cüzdanınıza yatırılır.");
    // Zero, negative and large values pass through without clamping or a special text. The Arabic
    // row keeps only the part before its percent sign U+066A, which is enough to see the number.
    // The usage rows include a limit of 0 and a use above the limit, and neither is treated as an
    // error.
    const Case cases[] = {
        {"en", [](const AppLocalizations &s) { return s.earnUpTo(0); }, "Earn up to 0" + enTail},
        {"en", [](const AppLocalizations &s) { return s.earnUpTo(-3); }, "Earn up to -3" + enTail},
        {"en", [](const AppLocalizations &s) { return s.earnUpTo(1500); }, "Earn up to 1500" + enTail},
        {"tr", [](const AppLocalizations &s) { return s.earnUpTo(0); }, trHead + "0" + trTail},
        {"tr", [](const AppLocalizations &s) { return s.earnUpTo(-3); }, trHead + "-3" + trTail},
        {"tr", [](const AppLocalizations &s) { return s.earnUpTo(1500); }, trHead + "1500" + trTail},
        {"ar", [](const AppLocalizations &s) { return s.earnUpTo(1500).section(QChar(0x066A), 0, 0); },
         QStringLiteral("اكسب حتى 1500")},
        {"en", [](const AppLocalizations &s) { return s.mRemaining(0); }, "0m remaining"},
        {"en", [](const AppLocalizations &s) { return s.mRemaining(-3); }, "-3m remaining"},
        {"ar", [](const AppLocalizations &s) { return s.mRemaining(-3); }, QStringLiteral("متبقي -3 دقيقة")},
        {"en", [](const AppLocalizations &s) { return s.hRemaining(1000000); }, "1000000h remaining"},
        {"en", [](const AppLocalizations &s) { return s.monthlyUsageLimitValues(0, 0); }, "Monthly Usage Limit: 0G/0G"},
        {"fa", [](const AppLocalizations &s) { return s.monthlyUsageLimitValues(1500, 20); },
         QStringLiteral("سقف مصرف ماهانه: 1500G/20G")},
        {"ja", [](const AppLocalizations &s) { return s.monthlyUsageLimitValues(-1, 0); },
         QStringLiteral("月間利用上限：-1G/0G")},
        {"fr", [](const AppLocalizations &s) { return s.extraDaysCount(-12); }, "-12"},
        {"bn", [](const AppLocalizations &s) { return s.extraDaysCount(1234567); }, "1234567"},
    };
    // One key has several rows, so the expected text is added to the message to tell them apart.
    for (const Case &c : cases) EXPECT_EQ(c.call(*load(c.key)), c.expected) << c.key << " " << c.expected.toStdString();
}

// The usage note's lead is the language's own limit label and its colon; the zero-width
// non-joiners of the commission offer stand inside exactly five words, in fa and te only.
TEST(WalletAndRoutingMessages, UsageLeadIsTheLimitLabelAndJoinsSitOnlyInsideTheirWords) {
    // Holds only what departs from a plain colon and blank. French sets a blank before the colon,
    // Japanese and Chinese use the full-width colon without a blank, Khmer its own sign, and
    // Burmese a hyphen.
    const QMap<QString, QString> colon = {{"fr", " : "},        {"ja", QStringLiteral("\uFF1A")},
                                          {"zh", QStringLiteral("\uFF1A")}, {"zh_SG", QStringLiteral("\uFF1A")},
                                          {"km", QStringLiteral("\u17D6 ")}, {"my", "- "}};
    // The joiner is invisible, so it is written as an escape. Each listed word contains exactly
    // one, which lets the number of words serve as the expected number of joiners.
    const QMap<QString, QStringList> joined = {
        {"fa", {QStringLiteral("دعوت\u200Cشدۀ"), QStringLiteral("کیف\u200Cپول"), QStringLiteral("می\u200Cشود")}},
        {"te", {QStringLiteral("ఆర్డర్\u200Cపై"), QStringLiteral("వాలెట్\u200Cకు")}},
    };
    for (const QString &key : kKeys) {
        const auto strings = load(key);
        // Puts the note together from its parts: for English "Monthly Usage Limit", the default ":
        // " and "12G/100G". A changed label without the same change in the note, or the other way
        // round, fails here.
        EXPECT_EQ(strings->monthlyUsageLimitValues(12, 100),
                  strings->monthlyUsageLimit() + colon.value(key, ": ") + "12G/100G") << key.toStdString();
        const QString offer = strings->earnUpTo(25);
        const QStringList words = joined.value(key);
        // A language outside the table gets an empty list, so it must have no joiner at all. For
        // Persian the count is 3 and for Telugu 2; with each word also found below, no joiner can
        // stand anywhere else.
        EXPECT_EQ(offer.count(QChar(0x200C)), words.size()) << key.toStdString();
        for (const QString &word : words) EXPECT_TRUE(offer.contains(word)) << key.toStdString() << " " << word.toStdString();
    }
}

// These members have names or English texts so close that one could be taken for the other. Letter
// case, a colon at the end or a noun instead of a verb is all that separates some of them.
TEST(WalletAndRoutingMessages, LookAlikeMembersKeepTheirOwnTexts) {
    const auto en = load("en");
    EXPECT_EQ(load("ar")->ibanHint(), "e.g. DE89370400440532013000");
    // The same English sentence is expected from the Japanese instance as well, although it
    // contains a Japanese word itself.
    const QString jpy = QStringLiteral("Enter your bank code (4 digits), branch code (3 digits), and account number. "
                                       "Account type defaults to CURRENT (普通).");
    EXPECT_EQ(en->enterYourBankCode4(), jpy);
    EXPECT_EQ(load("ja")->enterYourBankCode4(), jpy);
    EXPECT_EQ(en->branchCode(), "Branch Code");
    EXPECT_EQ(en->branchCodeHint(), "Branch code");
    // German keeps the English hint but translates the label, so the two members cannot be merged
    // even though in English they differ by one letter's case only.
    EXPECT_EQ(load("de")->branchCodeHint(), "Branch code");
    EXPECT_NE(load("de")->branchCode(), "Branch Code");
    EXPECT_EQ(en->withdrawAction(), "Withdraw");
    EXPECT_EQ(en->withdraw(), "Withdraw");
    EXPECT_EQ(load("fil")->withdraw(), "Withdrawal");
    // English has one word for the action and the noun, German has two. A button that used the
    // wrong member would look right in English and wrong in German.
    EXPECT_NE(load("de")->withdrawAction(), load("de")->withdraw());
    EXPECT_EQ(en->referralCode(), "Referral Code:");
    EXPECT_EQ(en->yourReferralCode(), "Your Referral Code");
    EXPECT_EQ(en->enterAValidEmailAddress(), QStringLiteral("Enter a valid email address, or a username of 8\u201320 letters and digits"));
    EXPECT_EQ(en->iConfirmThatIAm(), "I confirm that I am at least 13 years old");
    // The referral-link texts are Chinese in the two Chinese classes only.
    for (const QString &key : kKeys)
        EXPECT_EQ(load(key)->linkCopied() == "Link copied!", !key.startsWith("zh")) << key.toStdString();
}

// In English the two differ by a single capital. The rule is carried over to all languages,
// including those without letter case, where the wording itself has to differ.
TEST(WalletAndRoutingMessages, ComingSoonIsWordedApartFromItsTitleInEveryLanguage) {
    EXPECT_EQ(load("en")->comingSoon(), "Coming soon");
    EXPECT_EQ(load("en")->comingSoonTitleCase(), "Coming Soon");
    for (const QString &key : kKeys) {
        const auto strings = load(key);
        const QString text = strings->comingSoon();
        const std::string where = key.toStdString();
        EXPECT_NE(text, strings->comingSoonTitleCase()) << where;
        // Where the script has letter case, the sentence starts with the only capital.
        if (text.toLower() != text.toUpper()) {
            // Reading the first character is fine here: an empty text has equal lower and upper
            // forms and does not get this far.
            EXPECT_TRUE(text.at(0).isUpper()) << where;
            // The rest must already be in small letters, so "Coming soon" passes and "Coming Soon"
            // does not. It also means that a translation cannot use a capital later in the
            // sentence, not even for a noun or a name.
            EXPECT_EQ(text.mid(1), text.mid(1).toLower()) << where;
        }
    }
}

}  // namespace
}  // namespace orvo
