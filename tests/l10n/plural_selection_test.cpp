#include "app/l10n/catalogue_data.h"
#include "app/l10n/plural_selection.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <QtCore/QLocale>

namespace orvo {
namespace {

using S = PluralSelector;

// The forms of the server count message in three languages.
const PluralForm kEnglish[] = {
    {S::zero, 0, "No servers"}, {S::one, 0, "1 server available"}, {S::other, 0, "{0} servers available"}};
const PluralForm kArabic[] = {
    {S::zero, 0, "لا توجد خوادم"},      {S::one, 0, "خادم واحد متاح"},       {S::two, 0, "خادمان متاحان"},
    {S::few, 0, "{0} خوادم متاحة"},     {S::many, 0, "{0} خادماً متاحاً"},  {S::other, 0, "{0} خادم متاح"}};
const PluralForm kRussian[] = {
    {S::zero, 0, "Нет серверов"},          {S::one, 0, "{0} сервер доступен"},
    {S::few, 0, "{0} сервера доступно"},   {S::many, 0, "{0} серверов доступно"},
    {S::other, 0, "{0} сервера доступно"}};

QString chosen(const char *locale, qint64 count, std::span<const PluralForm> forms) {
    const PluralForm *form = choosePluralForm(QString::fromLatin1(locale), count, forms);
    return form ? QString::fromUtf8(form->text) : QStringLiteral("<none>");
}

TEST(PluralSelection, ExactCountsFirstThenTheLanguageRules) {
    struct Case {
        const char *locale;
        std::span<const PluralForm> forms;
        qint64 count;
        const char *expected;
    };
    const Case cases[] = {
        {"ar", kArabic, 0, "لا توجد خوادم"},      {"ar", kArabic, 1, "خادم واحد متاح"},
        {"ar", kArabic, 2, "خادمان متاحان"},      {"ar", kArabic, 3, "{0} خوادم متاحة"},
        {"ar", kArabic, 11, "{0} خادماً متاحاً"}, {"ar", kArabic, 100, "{0} خادم متاح"},
        {"ar", kArabic, 103, "{0} خوادم متاحة"},
        // Russian rules have no zero category; the zero form still wins for 0.
        {"ru", kRussian, 0, "Нет серверов"},       {"ru", kRussian, 2, "{0} сервера доступно"},
        {"ru", kRussian, 5, "{0} серверов доступно"}, {"ru", kRussian, 11, "{0} серверов доступно"},
        {"ru", kRussian, 22, "{0} сервера доступно"}, {"ru", kRussian, 21, "{0} сервер доступен"},
        {"en", kEnglish, 0, "No servers"},         {"en", kEnglish, 1, "1 server available"},
        {"en", kEnglish, 2, "{0} servers available"},
        // Languages with only "other" take it for every count without an exact form.
        {"ja", kEnglish, 5, "{0} servers available"}, {"zh_SG", kEnglish, 1, "1 server available"},
    };
    for (const Case &c : cases) EXPECT_EQ(chosen(c.locale, c.count, c.forms), QString::fromUtf8(c.expected)) << c.locale << " " << c.count;
}

TEST(PluralSelection, FallbacksBetweenForms) {
    // "=1" beats "one" at 1 only; the one category of 21 still takes "one".
    const PluralForm exactOne[] = {{S::exact, 1, "exactly one"}, {S::one, 0, "one {0}"}, {S::other, 0, "other {0}"}};
    EXPECT_EQ(chosen("ru", 1, exactOne), "exactly one");
    EXPECT_EQ(chosen("ru", 21, exactOne), "one {0}");
    const PluralForm exactMinus[] = {{S::exact, -5, "minus five"}, {S::other, 0, "other {0}"}};
    EXPECT_EQ(chosen("en", -5, exactMinus), "minus five");

    // A category without its form takes "other"; "two" takes "few" before "other".
    const PluralForm fewOther[] = {{S::few, 0, "few {0}"}, {S::other, 0, "other {0}"}};
    EXPECT_EQ(chosen("ar", 2, fewOther), "few {0}");
    EXPECT_EQ(chosen("ar", 1, fewOther), "other {0}");
    EXPECT_EQ(chosen("ar", 11, fewOther), "other {0}");
    EXPECT_EQ(chosen("ru", 5, fewOther), "other {0}");
    const PluralForm otherOnly[] = {{S::other, 0, "other {0}"}};
    EXPECT_EQ(chosen("ar", 0, otherOnly), "other {0}");
}

TEST(PluralSelection, ALocaleWithoutRulesTakesOtherAndIsLoggedOnce) {
    test::LogCapture log;
    const PluralForm forms[] = {{S::zero, 0, "zero"}, {S::one, 0, "one"}, {S::few, 0, "few"}, {S::other, 0, "other"}};
    EXPECT_EQ(chosen("qaa", 3, forms), "other");
    EXPECT_EQ(chosen("qaa", 21, forms), "other");
    EXPECT_EQ(chosen("qaa", 0, forms), "zero");  // exact counts still apply
    EXPECT_EQ(log.count("no plural rules for \"qaa\""), 1);
}

TEST(Render, JoinsPiecesWithTheArgumentsAsTheyAre) {
    // Integers reach a template as QString::number: ASCII, no grouping, whatever the locale.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    EXPECT_EQ(catalogue::render("{0} log entries", {QString::number(1234)}), "1234 log entries");
    EXPECT_EQ(catalogue::render("{0}件のログ", {QString::number(qint64(-5))}), QStringLiteral("-5件のログ"));
    QLocale::setDefault(before);

    // Pieces and arguments in the template's order, nothing added; an argument that looks
    // like a placeholder stays as it is.
    EXPECT_EQ(catalogue::render("a {1} b {0}", {"{1}", "{count}"}), "a {count} b {1}");
    EXPECT_EQ(catalogue::render("{0}{1}", {"x", ""}), "x");
    EXPECT_EQ(catalogue::render("no arguments", {}), "no arguments");
}

}  // namespace
}  // namespace orvo
