/*
 * Exercises the application's outer shell, from locale, currency, curve and theme functions up to
 * an assembled root widget. The RootShell tests fill the route table with label pages that count
 * their builds, create a root over the test world, then drive it through its router or cache and
 * read the widgets back. Navigation may start an animation and leave replaced pages waiting for
 * deletion, so tests call settle() before judging the finished state. Currency labels and page
 * builders are shared by the whole process, so tests that change them put them back for the next
 * one.
 */
#include "app/l10n/app_localizations.h"
#include "app/l10n/locale.h"
#include "app/l10n/localization_scope.h"
#include "app/service/core/timings.h"
#include "app/service/discovery/endpoint_discovery.h"
#include "app/service/facade/api_service.h"
#include "app/service/holder/api_provider.h"
#include "app/service/holder/app_cache.h"
#include "app/service/requests/network_manager.h"
#include "app/service/storage/preferences.h"
#include "app/shell/app_root.h"
#include "app/shell/app_router.h"
#include "app/shell/currency.h"
#include "app/shell/floating_messenger.h"
#include "app/shell/languages.h"
#include "app/shell/theme.h"
#include "app/vpn/core_channel.h"
#include "app/vpn/dorn_provider.h"
#include "app/vpn/node_selection.h"
#include "platform/engine/messenger.h"
#include "tests/support/run_task.h"
#include "tests/support/scoped_timings.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QLocale>
#include <QtCore/QVariantAnimation>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <nlohmann/json.hpp>

#include "tests/shell/root_world.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace std::chrono_literals;

namespace orvo {
namespace {

// ---------------------------------------------------------------- languages and money

std::optional<DeviceLocale> device(const char *language, const char *script = "", const char *region = "") {
    // Omitted parts become empty strings. A locale with an empty language is therefore a different
    // input from std::nullopt, and the table below tries both.
    return DeviceLocale{QString::fromLatin1(language), QString::fromLatin1(script), QString::fromLatin1(region)};
}

// Resolution takes the chosen locale first, the device locale second and English last. A chosen
// locale with an empty language counts as no choice: with a device of de and AT it gives "de".
TEST(Languages, ResolveLocale) {
    struct Case {
        std::optional<DeviceLocale> chosen;
        std::optional<DeviceLocale> device;
        const char *expected;
    };
    // For Chinese, either sign of Simplified is enough. Script Hans wins over region HK, and
    // region CN wins over script Hant, so both rows give zh_SG. Matching ignores letter case, as
    // the "ZH" with "hans" row shows.
    const Case cases[] = {
        // Chinese: Simplified by script Hans or region CN, SG, MY; Traditional otherwise.
        {std::nullopt, device("zh", "Hans", "HK"), "zh_SG"},
        {std::nullopt, device("zh", "", "TW"), "zh"},
        {std::nullopt, device("zh"), "zh"},
        {std::nullopt, device("zh", "", "MY"), "zh_SG"},
        {std::nullopt, device("zh", "Hant", "CN"), "zh_SG"},
        {std::nullopt, device("ZH", "hans", ""), "zh_SG"},
        // Everyone else by language and region, then by language, then English.
        {std::nullopt, device("fr", "", "CA"), "fr"},
        {std::nullopt, device("pt", "", "BR"), "pt"},
        {std::nullopt, device("sv", "", "SE"), "en"},
        {std::nullopt, std::nullopt, "en"},
        {std::nullopt, device(""), "en"},
        // A chosen language wins over the device's.
        {device("ja"), device("fr", "", "FR"), "ja"},
        {device("zh", "", "SG"), device("de"), "zh_SG"},
        {device("zh"), device("zh", "", "CN"), "zh"},
        {device(""), device("de", "", "AT"), "de"},
    };
    for (const Case &c : cases) {
        const QString got = localeTagOf(resolveLocale(c.chosen, c.device));
        // The result must be an entry of the supported list, not just something that prints the
        // expected tag.
        ASSERT_TRUE(supportedLocales().contains(resolveLocale(c.chosen, c.device)));
        // The streamed text names the failing row as chosen locale, then device locale, with "-"
        // for an absent one.
        EXPECT_EQ(got, QString::fromLatin1(c.expected))
            << (c.chosen ? c.chosen->language.toStdString() + "_" + c.chosen->region.toStdString() : "-") << " / "
            << (c.device ? (c.device->language + "_" + c.device->script + "_" + c.device->region).toStdString() : "-");
    }
}

// Raw tags are parsed first and then resolved with no chosen language. Both "-" and "_" separate
// the parts, and the old codes "in" and "jw" lead to "id" and "jv". The old Hebrew code "iw", the
// "C" locale and an empty tag end at English.
TEST(Languages, DeviceTagsWithDeprecatedCodes) {
    const std::pair<const char *, const char *> cases[] = {
        {"in-ID", "id"}, {"jw", "jv"}, {"iw_IL", "en"}, {"zh-Hans-HK", "zh_SG"},
        {"zh_Hant_TW", "zh"}, {"pt-BR", "pt"}, {"C", "en"}, {"", "en"},
    };
    for (const auto &[tag, expected] : cases)
        EXPECT_EQ(localeTagOf(resolveLocale(std::nullopt, deviceLocaleFromTag(tag))), expected) << tag;
}

// The names and the locales are two lists that must stay in step: index 13 is Singapore Chinese in
// both, written as the tag "zh_SG" in one and as language plus region in the other. Adding or
// moving a language means changing both lists and the numbers here.
TEST(Languages, TheTwentySevenInOrderAndTheirDirection) {
    const auto &names = languageNames();
    ASSERT_EQ(names.size(), 27);
    EXPECT_EQ(names.first().first, "en");
    EXPECT_EQ(names[13].first, "zh_SG");
    EXPECT_EQ(names[13].second, QStringLiteral("简体中文(新加坡)"));
    EXPECT_EQ(names.last().first, "ur");
    const auto &locales = supportedLocales();
    ASSERT_EQ(locales.size(), 27);
    EXPECT_EQ(locales[12], (LocaleCode{"zh", ""}));
    EXPECT_EQ(locales[13], (LocaleCode{"zh", "SG"}));

    // Collecting the codes in list order lets one comparison prove that these three are
    // right-to-left, that the other 24 are not, and that their order holds.
    QStringList rtl;
    for (const LocaleCode &code : locales) {
        if (isRightToLeft(code)) rtl << code.language;
    }
    EXPECT_EQ(rtl, (QStringList{"ar", "fa", "ur"}));
}

// The label is trimmed first. An empty result, or one equal to the currency code, gives the symbol
// with no space; other text is kept and followed by one space, so an amount can be appended
// directly. "  Australian dollar  " becomes "Australian dollar ".
TEST(Currency, PrefixFromTheLabel) {
    struct Case {
        const char *label;
        const char *expected;
    };
    const Case cases[] = {
        {"AUD", "A$"},
        {"  AUD ", "A$"},
        {"", "A$"},
        {"   ", "A$"},
        {"  Australian dollar  ", "Australian dollar "},
        {"豪ドル", "豪ドル "},
        {"aud", "aud "},  // only the code itself stands for the symbol
    };
    for (const Case &c : cases) {
        EXPECT_EQ(currencyPrefixFor(QString::fromUtf8(c.label), "A$", "AUD"), QString::fromUtf8(c.expected))
            << c.label;
    }
    // The comparison uses the code passed in, so the same rule serves a second currency.
    EXPECT_EQ(currencyPrefixFor("USD", "US$", "USD"), "US$");
}

// The labels and prefixes are static, so this sets localized ones first to make sure the fallback
// really replaces something.
TEST(Currency, LabelsWithoutStringsStayTheCodes) {
    Currency::setLabels(QStringLiteral("澳元"), QStringLiteral("美元"));
    EXPECT_EQ(Currency::audPrefix, QStringLiteral("澳元 "));
    EXPECT_EQ(Currency::usdPrefix, QStringLiteral("美元 "));
    // Absent labels restore the codes and symbols. The call is the case under test and also leaves
    // the shared state at its defaults for later tests.
    Currency::setLabels(std::nullopt, std::nullopt);
    EXPECT_EQ(Currency::audLabel, "AUD");
    EXPECT_EQ(Currency::usdLabel, "USD");
    EXPECT_EQ(Currency::audPrefix, "A$");
    EXPECT_EQ(Currency::usdPrefix, "US$");
}

// ---------------------------------------------------------------- transitions

// y of the cubic bezier (0.42, 0, 0.58, 1) at x, solved without Qt.
double bezierAt(double x) {
    // One coordinate of a cubic Bezier whose ends are fixed at 0 and 1, so the two inner control
    // values are enough. It is called with 0.42 and 0.58 for x, and with 0 and 1 for y.
    const auto coordinate = [](double p1, double p2, double s) {
        return 3 * (1 - s) * (1 - s) * s * p1 + 3 * (1 - s) * s * s * p2 + s * s * s;
    };
    // The curve gives x and y in terms of a parameter s, so s has to be found for the wanted x.
    // With these control values x grows steadily with s, which makes bisection valid, and 60
    // halvings narrow the interval to the limits of a double. For x = 0.5 the search closes in on
    // s = 0.5, giving y = 0.5; for x = 0.25 it ends near s = 0.225, giving y of about 0.129.
    double lo = 0, hi = 1;
    for (int i = 0; i < 60; ++i) {
        const double mid = (lo + hi) / 2;
        (coordinate(0.42, 0.58, mid) < x ? lo : hi) = mid;
    }
    return coordinate(0, 1, (lo + hi) / 2);
}

TEST(Transitions, DurationsAndCurve) {
    // Walking the real table means a newly added route is held to the same rule: no transition
    // takes no time, and both fade and slide take 300 ms.
    for (const Route &route : routeTable()) {
        const auto expected = route.transition == PageTransition::none ? 0ms : 300ms;
        EXPECT_EQ(transitionDuration(route.transition), expected) << route.path.toStdString();
    }
    const struct {
        const char *path;
        PageTransition transition;
    } transitions[] = {
        {"/", PageTransition::fade},         {"/login", PageTransition::fade},   {"/register", PageTransition::fade},
        {"/wallet", PageTransition::slide},  {"/device", PageTransition::slide}, {"/referral", PageTransition::slide},
        {"/notices", PageTransition::slide}, {"/support", PageTransition::slide}, {"/user", PageTransition::slide},
        {"/dashboard", PageTransition::none}, {"/shop", PageTransition::none},   {"/profile", PageTransition::none},
    };
    for (const auto &t : transitions) {
        // The pointer is used on the next line, so a path missing from the table has to stop the
        // test here.
        const Route *route = findRoute(QString::fromLatin1(t.path));
        ASSERT_NE(route, nullptr) << t.path;
        EXPECT_EQ(route->transition, t.transition) << t.path;
    }

    // The expected values come from the separate solver above, so a wrong control point in the
    // shell's curve shows up. The tolerance leaves room for two different numerical methods.
    for (double t : {0.0, 0.1, 0.25, 0.5, 0.75, 0.9, 1.0})
        EXPECT_NEAR(slideCurve(t), bezierAt(t), 2e-3) << t;
    // Eases in and out: slow at both ends, symmetric about the middle.
    EXPECT_LT(slideCurve(0.1), 0.05);
    EXPECT_NEAR(slideCurve(0.5), 0.5, 1e-3);
    EXPECT_NEAR(slideCurve(0.3) + slideCurve(0.7), 1.0, 2e-3);
}

// The table pins both schemes role by role, through pointers to members, so one loop can read the
// same field from the light and the dark theme.
TEST(Themes, SchemesAndTheirLerp) {
    const ThemeData light = buildLightTheme();
    const ThemeData dark = buildDarkTheme();
    const struct {
        const char *role;
        QColor ColorScheme::*colour;
        const char *light, *dark;
    } roles[] = {
        {"primary", &ColorScheme::primary, "#075F59", "#62D8CD"},
        {"on primary", &ColorScheme::onPrimary, "#FFFFFF", "#003733"},
        {"primary container", &ColorScheme::primaryContainer, "#C9F1ED", "#075F59"},
        {"on primary container", &ColorScheme::onPrimaryContainer, "#075F59", "#CCF5F1"},
        {"secondary", &ColorScheme::secondary, "#54D2C6", "#8DE6DE"},
        {"on secondary", &ColorScheme::onSecondary, "#064A46", "#003733"},
        {"secondary container", &ColorScheme::secondaryContainer, "#D9F5F2", "#164B47"},
        {"on secondary container", &ColorScheme::onSecondaryContainer, "#075F59", "#D6F8F5"},
        {"error", &ColorScheme::error, "#B53B3B", "#FFB4AB"},
        {"on error", &ColorScheme::onError, "#FFFFFF", "#000000"},
        {"surface", &ColorScheme::surface, "#FAFDFD", "#0A302D"},
        {"on surface", &ColorScheme::onSurface, "#143B39", "#E7F6F4"},
        {"surface container", &ColorScheme::surfaceContainer, "#E7F4F3", "#103936"},
        {"surface container high", &ColorScheme::surfaceContainerHigh, "#D7EBE9", "#174642"},
        {"outline", &ColorScheme::outline, "#78A9A5", "#759D99"},
    };
    for (const auto &r : roles) {
        EXPECT_EQ(light.scheme.*r.colour, QColor(r.light)) << "light " << r.role;
        EXPECT_EQ(dark.scheme.*r.colour, QColor(r.dark)) << "dark " << r.role;
    }
    // The outline variant is the outline at a quarter.
    for (const ThemeData *t : {&light, &dark}) {
        // rgb() leaves the alpha out, so this compares the colour channels alone. The alpha of the
        // variant is checked in the next loop.
        EXPECT_EQ(t->scheme.outlineVariant.rgb(), t->scheme.outline.rgb());
    }
    // Roles the design leaves open follow from the others.
    for (const ThemeData *t : {&light, &dark}) {
        EXPECT_EQ(t->scheme.tertiary, t->scheme.secondary);
        EXPECT_EQ(t->scheme.onSurfaceVariant, t->scheme.onSurface);
        EXPECT_EQ(t->scheme.surfaceContainerLow, t->scheme.surface);
        EXPECT_EQ(t->scheme.shadow, QColor(Qt::black));
        // A quarter of 255 is 63.75, which is stored as 64.
        EXPECT_EQ(t->scheme.outlineVariant.alpha(), 64);
    }
    EXPECT_EQ(light.pageBackground, QColor("#F0F6F6"));
    EXPECT_EQ(dark.pageBackground, QColor("#061D1B"));
    EXPECT_EQ(light.palette().color(QPalette::Window), QColor("#F0F6F6"));
    EXPECT_EQ(dark.messageForeground, QColor("#061D1B"));

    // Halfway, a channel is the mean of its two ends: the page background's red goes from 240 to 6
    // and is 123 in the middle. The tolerance covers the rounding of QColor's stored components.
    const ThemeData half = ThemeData::lerp(light, dark, 0.5);
    EXPECT_NEAR(half.pageBackground.redF(), (light.pageBackground.redF() + dark.pageBackground.redF()) / 2, 1e-3);
    EXPECT_NEAR(half.scheme.primary.greenF(), (light.scheme.primary.greenF() + dark.scheme.primary.greenF()) / 2,
                1e-3);
    // The ends are the two themes' colours; the flag is the target's from the start.
    EXPECT_EQ(ThemeData::lerp(light, dark, 0).palette(), light.palette());
    EXPECT_TRUE(ThemeData::lerp(light, dark, 0).isDark());
    EXPECT_EQ(ThemeData::lerp(light, dark, 1), dark);
}

// ---------------------------------------------------------------- the root

// A root over a messenger with no runner behind it, shown in an offscreen window.
struct RootShell : ::testing::Test, test::RootWorld {
    QHash<QString, int> built;  // route name -> pages built
    // The last state handed to a page's builder, by route name, so a test can read the query that
    // arrived.
    QHash<QString, RouteState> lastState;

    // Builders are registered before the root is made, so a page built while the root comes up is
    // already a stub and is counted.
    void SetUp() override {
        AppRouter::clearBuilders();
        for (const Route &route : routeTable()) {
            // The builder keeps a pointer to this fixture in a process-wide registry. TearDown
            // must clear the registry, or a later navigation would call into a destroyed fixture.
            AppRouter::registerBuilder(route.name, [this](const RouteState &state) {
                ++built[state.name];
                lastState[state.name] = state;
                auto *page = new QLabel(state.location);
                // Tests recognise a page by this name, for example "page-shop", since the stubs
                // share one widget type.
                page->setObjectName("page-" + state.name);
                return page;
            });
        }
        makeRoot();
        root->resize(800, 600);
        root->show();
        // Waits until the stored settings are loaded, so that a late load cannot change the
        // language or theme in the middle of a test.
        test::runTask(root->cache()->whenLoaded());
    }
    // The root goes first, while the builders and the fixture's other members still exist. Shared
    // builders and currency labels are reset after it, so the next test starts from defaults.
    void TearDown() override {
        root.reset();
        AppRouter::clearBuilders();
        Currency::setLabels(std::nullopt, std::nullopt);
        selection.detach();
        // The condition is never met, so this waits the full 50 ms and gives work still queued
        // after the root's end time to finish before the members are destroyed.
        test::waitUntil([] { return false; }, 50ms);
    }

    // Signs in by setting the token and the user record directly on the service. Tests call it
    // before visiting a location that the guard would otherwise send to "/login".
    void signIn() {
        service.setToken(QStringLiteral("token"));
        service.setUserMap(std::make_shared<const nlohmann::ordered_json>(
            nlohmann::ordered_json{{"id", 7}, {"email", "a@b.test"}}));
    }
    // Valid only while the root exists; a test that resets the root must not call it afterwards.
    AppRouter &router() { return *root->router(); }
    // Brings navigation to rest in three steps: end the running animation, deliver the pending
    // events, then deliver deferred deletions. The last step is explicit because processEvents()
    // outside a running event loop does not carry those deletions out, and replaced pages would
    // still be alive.
    void settle() {
        router().finishTransition();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

// The guard returns std::nullopt to let a location through, or the location to go to instead.
// Public paths match on the whole path without the query: "/profile?showLoginGuide=true" passes
// signed out, while "/profile/x" does not.
TEST_F(RootShell, GuardTable) {
    struct Case {
        const char *location;
        bool signedOutPasses;
    };
    const Case cases[] = {
        {"/", true},         {"/login", true},    {"/register", true},
        {"/about", true},    {"/dashboard", true}, {"/shop", true},
        {"/profile", true},  {"/profile?showLoginGuide=true", true},
        {"/profile/x", false}, {"/wallet", false},  {"/device", false},
        {"/referral", false}, {"/notices", false}, {"/support", false},
        {"/user", false},    {"/nowhere", false},  {"/wallet#top", false},
    };
    // The widget passed in is where the guard starts looking for the account holder, so it has to
    // sit inside the root.
    QWidget *context = root->router();
    for (const Case &c : cases) {
        const auto signedOut = routeGuard(context, c.location);
        EXPECT_EQ(signedOut, c.signedOutPasses ? std::nullopt : std::optional<QString>("/login")) << c.location;
    }
    // Once signed in, the same table passes completely, "/nowhere" included: unknown locations are
    // left to the router, which shows a not-found page for them.
    signIn();
    for (const Case &c : cases) EXPECT_EQ(routeGuard(context, c.location), std::nullopt) << c.location;

    // Without an account holder above it, nothing but the public paths passes.
    QWidget outside;
    EXPECT_EQ(routeGuard(&outside, "/wallet"), std::optional<QString>("/login"));
    EXPECT_EQ(routeGuard(&outside, "/dashboard"), std::nullopt);
}

// The build counters are the point here: a count of 0 shows that the redirect happens before the
// protected page is built, not after it.
TEST_F(RootShell, SignedOutNavigationEndsOnLoginWithoutBuildingThePage) {
    router().go("/wallet");
    settle();
    EXPECT_EQ(router().location(), "/login");
    EXPECT_EQ(built.value("wallet"), 0);
    EXPECT_EQ(router().currentPage()->objectName(), "page-login");

    // Pushed, too; and an unlisted location is not public.
    router().push("/user");
    router().go("/nowhere");
    settle();
    EXPECT_EQ(built.value("user"), 0);
    EXPECT_EQ(router().location(), "/login");
    EXPECT_EQ(root->findChild<NotFoundPage *>(), nullptr);

    // "/about" has no page: it shows the dashboard, also signed out.
    router().go("/about");
    settle();
    EXPECT_EQ(router().location(), "/dashboard");
    EXPECT_EQ(built.value("about"), 0);
}

// The query carries markup on purpose, since the page displays text that came from outside.
TEST_F(RootShell, SignedInUnlistedLocationShowsNotFoundWithAWayHome) {
    signIn();
    router().go("/nowhere?x=<b>1</b>");
    settle();
    auto *page = qobject_cast<NotFoundPage *>(router().currentPage());
    ASSERT_NE(page, nullptr);
    auto *shownLocation = page->findChild<QLabel *>("not-found-location");
    ASSERT_NE(shownLocation, nullptr);
    EXPECT_EQ(shownLocation->text(), "/nowhere?x=<b>1</b>");
    // Plain text format keeps "<b>" visible as typed. QLabel's automatic detection could render it
    // as bold text instead.
    EXPECT_EQ(shownLocation->textFormat(), Qt::PlainText);
    // The page's own texts come from the catalogue, English in every language.
    auto *home = page->findChild<QPushButton *>("not-found-home");
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(page->findChild<QLabel *>("not-found-title")->text(), "Page not found");
    EXPECT_EQ(home->text(), "Home");
    root->localizationScope()->setLocale(Locale::fromTag("ja"));
    EXPECT_EQ(page->findChild<QLabel *>("not-found-title")->text(), "Page not found");
    EXPECT_EQ(home->text(), "Home");

    // A real click checks that the button is connected, not just present.
    QTest::mouseClick(home, Qt::LeftButton);
    settle();
    EXPECT_EQ(router().location(), "/");
    EXPECT_EQ(router().currentPage()->objectName(), "page-landing");
}

// The router's location keeps the query, and the builder receives it parsed. The value is compared
// exactly, so "TRUE" does not count as true, and a missing parameter does not either.
TEST_F(RootShell, QueriesReachTheBuilders) {
    const std::pair<const char *, bool> cases[] = {
        {"/profile?showLoginGuide=true", true},
        {"/profile?showLoginGuide=false", false},
        {"/profile?showLoginGuide=TRUE", false},
        {"/profile", false},
    };
    for (const auto &[location, guide] : cases) {
        router().go(location);
        settle();
        EXPECT_EQ(router().location(), location);
        EXPECT_EQ(lastState["profile"].queryParameter("showLoginGuide") == "true", guide) << location;
    }
}

// A route counts as having its screen only while a builder that can build stands for it.
TEST(RouterBuilders, HasBuilderTellsARegisteredScreenFromAPlainPage) {
    // The registry is shared by the process, so the test empties it before relying on "wallet"
    // being absent.
    AppRouter::clearBuilders();
    EXPECT_FALSE(AppRouter::hasBuilder(QStringLiteral("wallet")));
    AppRouter::registerBuilder(QStringLiteral("wallet"), [](const RouteState &) { return new QWidget; });
    EXPECT_TRUE(AppRouter::hasBuilder(QStringLiteral("wallet")));
    EXPECT_FALSE(AppRouter::hasBuilder(QStringLiteral("bonus")));
    EXPECT_FALSE(AppRouter::hasBuilder(QString()));
    // Registering again under the same name replaces the earlier builder, and an empty one counts
    // as having none.
    AppRouter::registerBuilder(QStringLiteral("wallet"), PageBuilder());
    EXPECT_FALSE(AppRouter::hasBuilder(QStringLiteral("wallet")));
    AppRouter::clearBuilders();
}

// Tab locations live in one frame whose child is exchanged, so moving between tabs keeps the frame
// and does not deepen the stack.
TEST_F(RootShell, TabsShareOneFrameAndSwapOnlyTheChild) {
    router().go("/dashboard");
    settle();
    ShellFrame *frame = router().shellFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->child()->objectName(), "page-dashboard");
    // A QPointer turns null when its widget is destroyed. The later check therefore proves that
    // the old tab page was deleted and not merely hidden.
    QPointer<QWidget> dashboard = frame->child();

    router().go("/shop");
    settle();
    EXPECT_EQ(router().shellFrame(), frame);
    EXPECT_EQ(frame->child()->objectName(), "page-shop");
    EXPECT_TRUE(dashboard.isNull());
    // go() replaces what is shown, so the depth is still 1 after two of them; the push below
    // raises it to 2.
    EXPECT_EQ(router().depth(), 1);

    // A page pushed over the tabs and popped again leaves the same frame and tab.
    signIn();
    router().push("/notices");
    settle();
    EXPECT_EQ(router().depth(), 2);
    EXPECT_FALSE(frame->isVisible());
    router().pop();
    settle();
    EXPECT_EQ(router().location(), "/shop");
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(frame->child()->objectName(), "page-shop");
    // One build in total means that popping uncovers the page kept underneath instead of creating
    // it again.
    EXPECT_EQ(built.value("shop"), 1);
}

// push() gives a task that completes when the pushed page leaves the stack, either with the value
// given to pop() or with an invalid QVariant.
TEST_F(RootShell, PushResolvesWithThePoppedValue) {
    signIn();
    router().go("/dashboard");
    settle();
    EXPECT_FALSE(router().canPop());
    router().pop();  // nothing below: nothing happens
    EXPECT_EQ(router().location(), "/dashboard");

    // Two levels of absence are told apart: an empty optional means the push is still waiting,
    // while an invalid QVariant inside it means the page left without a value.
    std::optional<QVariant> answer;
    // The coroutine reaches its captures through the lambda object, so the lambda has to outlive
    // the tasks it starts. That is why it is a named local and not called in place.
    auto wait = [&]() -> QCoro::Task<void> { answer = co_await router().push("/device"); };
    auto task = wait();
    settle();
    EXPECT_EQ(router().location(), "/device");
    EXPECT_TRUE(router().canPop());
    EXPECT_FALSE(answer);
    router().pop(QStringLiteral("removed"));
    // The waiting coroutine may resume later through the event loop, so the answer is waited for
    // instead of read straight after pop().
    ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); }, 2s));
    EXPECT_EQ(answer->toString(), "removed");
    EXPECT_EQ(router().location(), "/dashboard");

    // A page that a "go" replaces resolves with nothing.
    answer.reset();
    auto task2 = wait();
    router().go("/shop");
    ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); }, 2s));
    EXPECT_FALSE(answer->isValid());
}

// The tests set the animation's clock by hand, which makes positions exact and independent of the
// machine's speed.
TEST_F(RootShell, SlideAndFadeRunAndANewNavigationFinishesTheRunningOne) {
    signIn();
    router().go("/dashboard");
    settle();

    router().push("/wallet");
    ASSERT_EQ(router().runningTransition(), PageTransition::slide);
    QVariantAnimation *animation = router().transitionAnimation();
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(animation->duration(), 300);
    QWidget *wallet = router().currentPage();
    // 75 of 300 ms is a quarter of the time. The eased progress there is about 0.129, so the page
    // still stands about 0.87 of the width to the right.
    animation->setCurrentTime(75);
    EXPECT_NEAR(wallet->x(), router().width() * (1 - bezierAt(0.25)), 1.0);
    animation->setCurrentTime(150);
    EXPECT_NEAR(wallet->x(), router().width() / 2.0, 1.0);

    // The next navigation first puts the wallet in place.
    router().push("/device");
    // The wallet was halfway in when the second push came. Its position of 0 shows that the old
    // slide was completed before the new one began.
    EXPECT_EQ(wallet->x(), 0);
    ASSERT_EQ(router().runningTransition(), PageTransition::slide);

    // Back: the device page slides out to the right.
    settle();
    // Taken before the pop, because afterwards currentPage() no longer has to be the page that is
    // sliding out.
    QWidget *devices = router().currentPage();
    router().pop();
    ASSERT_EQ(router().runningTransition(), PageTransition::slide);
    // The curve is symmetric, so half the time is half the width in this direction too.
    router().transitionAnimation()->setCurrentTime(150);
    EXPECT_NEAR(devices->x(), router().width() / 2.0, 1.0);
    settle();

    // Fade: a picture of the old page over the live new one, from opaque to clear.
    router().go("/login");
    ASSERT_EQ(router().runningTransition(), PageTransition::fade);
    EXPECT_TRUE(router().currentPage()->isVisible());
    EXPECT_EQ(router().currentPage()->x(), 0);
    settle();
    EXPECT_EQ(router().runningTransition(), PageTransition::none);
    // A finished animation is also dropped, so a null pointer here is how callers can tell that
    // nothing is moving.
    EXPECT_EQ(router().transitionAnimation(), nullptr);
}

// Lookups start at a widget and climb its parents. A page inside the root finds the root's own
// objects; a widget tree beside it finds null, as does a null start for the cache.
TEST_F(RootShell, LookupsFindTheRootsHoldersAndNothingOutside) {
    router().go("/dashboard");
    settle();
    QWidget *inside = router().currentPage();
    EXPECT_EQ(findAppCache(inside), root->cache());
    EXPECT_EQ(ApiProvider::findAccountProvider(inside), root->accountProvider());
    EXPECT_EQ(findDornProvider(inside), root->dornProvider());
    EXPECT_EQ(ThemeController::find(inside), root->themeController());
    EXPECT_EQ(AppRouter::of(inside), root->router());
    EXPECT_EQ(AppRouter::rootNavigator(), root->router());

    QWidget outside;
    QWidget child(&outside);
    EXPECT_EQ(findAppCache(&child), nullptr);
    EXPECT_EQ(ApiProvider::findAccountProvider(&child), nullptr);
    EXPECT_EQ(findDornProvider(&child), nullptr);
    EXPECT_EQ(ThemeController::find(&child), nullptr);
    EXPECT_EQ(AppRouter::of(&child), nullptr);
    EXPECT_EQ(findAppCache(nullptr), nullptr);
    // A property of another type is passed over.
    outside.setProperty("appCache", QVariant::fromValue<QObject *>(&outside));
    EXPECT_EQ(findAppCache(&child), nullptr);
}

// Creating the root makes its messenger the current one, so a caller with no widget at hand can
// pass null and still have the message appear on the root, in the theme's error colour.
TEST_F(RootShell, TheRootIsTheMessengersRootAndTheTunnelReportsThroughIt) {
    EXPECT_EQ(&DornMessenger::current(), root->messenger());
    EXPECT_EQ(root->messenger()->rootView(), root.get());
    DornMessenger::current().error(nullptr, QStringLiteral("Broken"));
    ASSERT_NE(root->messenger()->currentMessage(), nullptr);
    EXPECT_EQ(root->messenger()->currentMessage()->parentWidget(), root.get());
    EXPECT_EQ(root->messenger()->currentMessage()->style().background, root->themeController()->theme().scheme.error);

    // Destroys the root early to try the messenger without a view. The reset in TearDown then
    // finds an empty pointer and does nothing.
    root.reset();
    EXPECT_NE(&DornMessenger::current(), nullptr);
    DornMessenger::current().error(nullptr, QStringLiteral("no window"));  // the log line, no crash
}

// One setLanguage() on the cache has to reach the localization scope, the layout direction, the
// default QLocale, the currency labels and Qt's own texts. The same page widget is read for the
// scope's texts each time, so the new language arrives without a rebuild.
TEST_F(RootShell, ALanguageChangeReappliesTextsDirectionAndToolkitTexts) {
    // Fixes the starting language whatever the machine uses, and comes before the counters are
    // connected so that it is not counted.
    ASSERT_TRUE(root->cache()->setLanguage(QStringLiteral("en")));
    router().go("/dashboard");
    settle();
    QWidget *page = router().currentPage();
    LocalizationScope *scope = LocalizationScope::find(page);
    ASSERT_NE(scope, nullptr);
    const QString englishCancel = AppLocalizations::of(page)->cancelAction();
    int changes = 0, scopeChanges = 0;
    QObject::connect(root.get(), &AppRoot::languageChanged, [&] { ++changes; });
    QObject::connect(scope, &LocalizationScope::changed, [&] { ++scopeChanges; });

    ASSERT_TRUE(root->cache()->setLanguage(QStringLiteral("ar")));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(scopeChanges, 1);
    EXPECT_EQ(AppLocalizations::of(page)->localeName(), "ar");
    EXPECT_NE(AppLocalizations::of(page)->cancelAction(), englishCancel);
    EXPECT_EQ(localeTagOf(root->locale()), "ar");
    EXPECT_EQ(root->layoutDirection(), Qt::RightToLeft);
    // The page inherits its direction from the root; the router does not set it page by page in
    // this test.
    EXPECT_EQ(page->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(QLocale().language(), QLocale::Arabic);
    // The language's currency labels.
    EXPECT_EQ(Currency::audLabel, AppLocalizations::of(page)->aud());
    EXPECT_EQ(Currency::usdLabel, AppLocalizations::of(page)->usd());

    ASSERT_TRUE(root->cache()->setLanguage(QStringLiteral("de")));
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(root->layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(router().currentPage()->layoutDirection(), Qt::LeftToRight);
    // The toolkit's own buttons speak the language.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Abbrechen");

    ASSERT_TRUE(root->cache()->setLanguage(QStringLiteral("zh_SG")));
    EXPECT_EQ(localeTagOf(root->locale()), "zh_SG");
    EXPECT_EQ(AppLocalizations::of(page)->localeName(), "zh_SG");
    EXPECT_EQ(Currency::audLabel, QStringLiteral("澳元"));
    EXPECT_EQ(Currency::audPrefix, QStringLiteral("澳元 "));
    EXPECT_EQ(Currency::usdPrefix, QStringLiteral("美元 "));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));

    ASSERT_TRUE(root->cache()->setLanguage(QStringLiteral("en")));
    // With no translation for the text, Qt returns the source string, so this also shows that the
    // Chinese one no longer applies.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Cancel");
    EXPECT_EQ(Currency::audPrefix, "A$");
    EXPECT_EQ(Currency::usdPrefix, "US$");
    EXPECT_EQ(AppLocalizations::of(page)->cancelAction(), englishCancel);
    // Four changes since the counters were connected: ar, de, zh_SG and en, with one signal for
    // each.
    EXPECT_EQ(changes, 4);
    EXPECT_EQ(scopeChanges, 4);
}

// The cache holds the theme mode as well as unrelated records. Only a change of mode may start the
// theme animation; saving a server list or a zone must leave both counters at 0.
TEST_F(RootShell, AThemeToggleMovesThePaletteAndARecordChangeReappliesNothing) {
    // Must be set before the toggle that starts the animation. It keeps the wait short while
    // leaving time for steps in between.
    timings.timings().themeChange = 80ms;
    ThemeController *theme = root->themeController();
    ASSERT_FALSE(theme->isDark());
    const QColor lightPage = buildLightTheme().pageBackground;
    const QColor darkPage = buildDarkTheme().pageBackground;
    EXPECT_EQ(root->palette().color(QPalette::Window), lightPage);

    int themeChanges = 0, languageChanges = 0;
    QObject::connect(theme, &ThemeController::changed, [&] { ++themeChanges; });
    QObject::connect(root.get(), &AppRoot::languageChanged, [&] { ++languageChanges; });

    // Records the cache keeps for the screens are not the root's business.
    ASSERT_TRUE(root->cache()->setServerList(nlohmann::ordered_json::array({{{"code", "us"}}})));
    ASSERT_TRUE(root->cache()->saveZone(QStringLiteral("us")));
    EXPECT_EQ(themeChanges, 0);
    EXPECT_EQ(languageChanges, 0);
    EXPECT_FALSE(theme->isAnimating());
    EXPECT_EQ(root->palette().color(QPalette::Window), lightPage);

    root->cache()->toggleTheme();
    // The flag changes at once, while the colours still have the animation ahead of them.
    EXPECT_TRUE(theme->isDark());
    EXPECT_TRUE(theme->isAnimating());
    // On the way, between the two.
    ASSERT_TRUE(test::waitUntil([&] { return themeChanges >= 2 || !theme->isAnimating(); }, 2s));
    ASSERT_TRUE(test::waitUntil([&] { return !theme->isAnimating(); }, 2s));
    EXPECT_EQ(root->palette().color(QPalette::Window), darkPage);
    EXPECT_EQ(root->themeController()->theme(), buildDarkTheme());
    EXPECT_EQ(languageChanges, 0);

    // The same mode again does nothing.
    const int before = themeChanges;
    root->cache()->setThemeMode(ThemeMode::dark);
    // Signals are counted from after the finished change, so a repeated mode that restarted
    // anything would show as a difference.
    EXPECT_EQ(themeChanges, before);
    EXPECT_FALSE(theme->isAnimating());
}

// In system mode the theme is judged from the application palette, while the root's colours are
// set on the root alone. Writing them to the application would overwrite the very value that the
// next decision reads.
TEST_F(RootShell, SystemModeFollowsThePlatformPaletteWhileTheRootKeepsItsOwn) {
    ASSERT_TRUE(root->cache()->setThemeMode(ThemeMode::system));
    // Kept so that the shared application palette can be put back before the test ends.
    const QPalette platform = QApplication::palette();
    QPalette dark = platform;
    dark.setColor(QPalette::Window, QColor("#202020"));
    dark.setColor(QPalette::WindowText, QColor("#F0F0F0"));
    // The platform's notice, as it comes when the desktop switches (Qt sends it only to a
    // running application).
    const auto platformChanged = [&] {
        // sendEvent() delivers the notice before it returns, so the event can live on the stack
        // and the result can be checked straight away.
        QEvent notice(QEvent::ThemeChange);
        QCoreApplication::sendEvent(root.get(), &notice);
    };
    QApplication::setPalette(dark);
    platformChanged();
    EXPECT_TRUE(root->themeController()->isDark());
    root->themeController()->finishAnimation();
    EXPECT_EQ(root->palette().color(QPalette::Window), buildDarkTheme().pageBackground);
    // The application's palette is still the platform's: the next look reads it again.
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor("#202020"));

    QApplication::setPalette(platform);
    platformChanged();
    // The machine's own palette may be light or dark, so the expected value is the cache's
    // judgement of it, not a fixed one.
    EXPECT_EQ(root->themeController()->isDark(), root->cache()->isDark(platform));
}

TEST(ThemeControllerTest, ColoursMoveLinearlyFromWhereTheyAre) {
    // The change takes its time from the product's own timings.
    test::ScopedTimings timings{Timings()};
    ThemeController controller;
    controller.setDark(true);
    ASSERT_TRUE(controller.isAnimating());
    QVariantAnimation *animation = controller.animation();
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(animation->duration(), 200);
    // 50 of 200 ms is 0.25, and the theme equals a blend at exactly that fraction: unlike page
    // slides, colours move without easing.
    animation->setCurrentTime(50);
    const ThemeData light = buildLightTheme(), dark = buildDarkTheme();
    EXPECT_EQ(controller.theme(), ThemeData::lerp(light, dark, 0.25));

    // Turning back midway starts from the colours on screen.
    controller.setDark(false);
    // Fetched again, because the turn back may run on another animation object than the first.
    QVariantAnimation *back = controller.animation();
    ASSERT_NE(back, nullptr);
    back->setCurrentTime(100);
    // The page background's red shows the path: 240 towards 6 reaches 181.5 at a quarter, and half
    // of the way back gives 210.75. Starting from the full dark colour instead would give 123 and
    // a visible jump.
    EXPECT_EQ(controller.theme(), ThemeData::lerp(ThemeData::lerp(light, dark, 0.25), light, 0.5));
    controller.finishAnimation();
    // Finishing early must land on the exact target, with no rest of the blend left in colours or
    // flag.
    EXPECT_EQ(controller.theme(), light);
}

}  // namespace
}  // namespace orvo
