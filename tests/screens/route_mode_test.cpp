// The routing mode on the dashboard: its control and dialog, and what a change does with
// the stored choice, the configuration and a running tunnel.

#include "tests/screens/dashboard_host.h"

#include "app/screens/connect/connect_flow.h"
#include "app/screens/connect/dashboard_screen.h"
#include "app/screens/connect/route_mode.h"
#include "app/service/core/detached.h"
#include "app/service/core/timings.h"
#include "app/service/holder/app_cache.h"
#include "app/shell/app_dialog.h"
#include "app/shell/app_root.h"
#include "app/shell/app_router.h"
#include "app/shell/modal_panel.h"
#include "app/shell/theme.h"
#include "app/vpn/config_helper.h"
#include "app/vpn/dorn_provider.h"
#include "tests/support/recording_messenger.h"
#include "tests/vpn/fake_runner.h"

#include <QtCore/QPointer>
#include <QtWidgets/QToolButton>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>

namespace orvo {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

// The service's configuration: the zone selector and the split selector that routing
// points at the proxy or the direct outbound.
QString serviceConfig() {
    return ConfigHelper::encodeConfig(Json{
        {"outbounds", Json::array({{{"tag", "Proxy"}, {"type", "selector"}, {"outbounds", Json::array({"auto"})}},
                                   {{"tag", "DomesticSplit"},
                                    {"type", "selector"},
                                    {"outbounds", Json::array({"Proxy", "direct-out"})}},
                                   {{"tag", "direct-out"}, {"type", "direct"}}})}});
}
// The encoded configuration is itself a string, so it is wrapped under "config" and dumped as JSON
// text, which answer() parses again before it builds the reply.
QByteArray configAnswer() {
    return QByteArray::fromStdString(Json{{"config", serviceConfig().toStdString()}}.dump());
}

struct RouteMode : test::DashboardHost {

    // The pending-dialog state lives in connect_flow and not in the fixture, so it is cleared both
    // before and after a test. The 60s delays lie far beyond the 5s waits used here and keep the
    // connect check and the pending dialog out of these tests; the 20ms poll lets a restart notice
    // the stop quickly.
    void SetUp() override {
        ScreenHost::SetUp();
        connect_flow::resetPendingDialogState();
        timings().restartStopPoll = 20ms;
        timings().connectCheckDelay = 60s;
        timings().pendingDialogDelay = 60s;
    }
    void TearDown() override {
        ScreenHost::TearDown();
        connect_flow::resetPendingDialogState();
    }

    // The session and the cached configuration are put in place before the dashboard opens, so it
    // starts with a signed-in member and something to connect with.
    DashboardScreen *open() {
        restoreSession(R"({"id": "u1", "email": "a@b.test", "is_membership": true})");
        seedCache([](AppCache &c) { c.storeFetchedConfig(serviceConfig()); });
        return openDashboard();
    }
    QToolButton *info() const { return find<QToolButton>(QStringLiteral("route-mode-info")); }
    // Opens the dialog from the control and taps one of its rows.
    void pick(const char *row) {
        // click() looks once for a visible, enabled widget and does not wait, so the row has to be
        // waited for before it is tapped. A failing ASSERT returns from this helper, not from the
        // calling test.
        ASSERT_TRUE(click(QStringLiteral("route-mode-info")));
        ASSERT_NE(waitFor(QString::fromLatin1(row)), nullptr);
        ASSERT_TRUE(click(QString::fromLatin1(row)));
    }
    bool dialogOpen() const {
        // A panel can still be a child of the root while it closes, so a closing one does not
        // count as open.
        for (auto *panel : root().findChildren<ModalPanel *>())
            if (!panel->isClosing()) return true;
        return false;
    }
    void running() {
        runner().hasConfiguration = true;
        runner().sendStatus(QStringLiteral("STARTED"));
        // Waiting for the provider, and not just sending the status, makes sure that a mode change
        // made next meets a started tunnel with no operation under way.
        ASSERT_TRUE(waitUntil([&] { return dorn().status() == QLatin1String("STARTED") && !dorn().isBusy(); }));
    }
    int configFetches() { return requests("POST", "/v1/member"); }
    // The default of a selector in the configuration of the last start.
    std::string startedDefault(const char *selector) {
        // The bracketed results tell the failures apart: no start was made, the tag is missing, or
        // the selector has no default. The argument is parsed as plain JSON, unlike the encoded
        // text that the cache holds.
        const auto call = runner().last(QStringLiteral("startDorn"));
        if (!call) return "<no start>";
        const Json sent = Json::parse(call->arguments.toMap().value(QStringLiteral("config")).toString().toStdString());
        for (const Json &outbound : sent.at("outbounds"))
            if (outbound.value("tag", "") == selector) return outbound.value("default", std::string("<none>"));
        return "<no selector>";
    }
};

// The mode in force stands out more from the dialog's sheet than the other one, in both
// themes, and it does so towards primary.
TEST(RouteModeOptions, TheSelectedRowIsTheMoreEmphaticInBothThemes) {
    // Straight-line distance between two colours whose channels run from 0 to 1; black to white
    // gives about 1.73.
    const auto distance = [](const QColor &a, const QColor &b) {
        return std::hypot(a.redF() - b.redF(), a.greenF() - b.greenF(), a.blueF() - b.blueF());
    };
    for (const auto &[name, theme] : {std::pair{"light", buildLightTheme()}, std::pair{"dark", buildDarkTheme()}}) {
        SCOPED_TRACE(name);
        const ColorScheme &s = theme.scheme;
        const QColor sheet = theme.pageBackground;
        const QColor selected = route_mode::optionFill(s, true);
        const QColor plain = route_mode::optionFill(s, false);
        // The margin of 0.02 asks for more than a bare difference: if a single channel moved, it
        // would be about 5 of 255 steps. The second check is about direction, since a fill can
        // stand out from the sheet and still lie away from primary.
        EXPECT_GT(distance(selected, sheet), distance(plain, sheet) + 0.02);
        EXPECT_LT(distance(selected, s.primary), distance(plain, s.primary));
    }
}

TEST_F(RouteMode, ControlNamesTheModeAndTheDialogMarksIt) {
    ASSERT_NE(open(), nullptr);
    ASSERT_NE(find(QStringLiteral("route-mode-control")), nullptr);
    ASSERT_NE(info(), nullptr);
    EXPECT_EQ(info()->toolTip(), QStringLiteral("Routing Mode · Smart Routing"));
    // The cache is written directly, past the dialog, so the new tooltip shows that the control
    // follows the stored mode and not its own taps.
    cache().setRouteModeGlobal(true);
    EXPECT_TRUE(waitUntil([&] { return info()->toolTip() == QStringLiteral("Routing Mode · Global Routing"); }));

    ASSERT_TRUE(click(QStringLiteral("route-mode-info")));
    auto *global = qobject_cast<RouteModeOption *>(waitFor(QStringLiteral("route-mode-option-global")));
    auto *smart = find<RouteModeOption>(QStringLiteral("route-mode-option-smart"));
    ASSERT_NE(global, nullptr);
    ASSERT_NE(smart, nullptr);
    EXPECT_TRUE(global->isSelected());
    EXPECT_FALSE(smart->isSelected());
    EXPECT_EQ(smart->label(), QStringLiteral("Smart Routing"));
    EXPECT_EQ(smart->explanation(), QStringLiteral("Traffic to sites in your own country goes direct, so local "
                                                   "services stay fast. Everything else is tunnelled."));
    EXPECT_EQ(global->explanation(),
              QStringLiteral("Everything goes through the tunnel. Your own network stays reachable."));
    auto *dialog = root().findChild<AppDialog *>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title(), QStringLiteral("Routing Mode"));
    EXPECT_EQ(dialog->actionButton()->text(), QStringLiteral("Close"));
}

TEST_F(RouteMode, ChoosingTheModeInForceOnlyClosesTheDialog) {
    ASSERT_NE(open(), nullptr);
    running();
    // Counted after the opening, so that a fetch made by the dashboard's own start is not blamed
    // on the tap.
    const int fetches = configFetches();
    pick("route-mode-option-smart");
    EXPECT_TRUE(waitUntil([&] { return !dialogOpen(); }));
    // Something that must not happen cannot be waited for, so a fetch or a switch started by
    // mistake gets 100ms to show itself.
    settle(100ms);
    EXPECT_FALSE(cache().routeModeGlobal());
    EXPECT_FALSE(screen->routeModeChanging());
    EXPECT_EQ(configFetches(), fetches);
    EXPECT_EQ(runner().count(QStringLiteral("selectOutbound")), 0);
    EXPECT_EQ(runner().count(QStringLiteral("stopDorn")), 0);
}

TEST_F(RouteMode, ChangeWhileDisconnectedStoresFetchesAndStartsNothing) {
    // The 400ms delay holds the change open long enough to see the flag set and the control
    // disabled before the answer ends it.
    answer("POST", QStringLiteral("/v1/member"), 0, configAnswer(), 400ms);
    ASSERT_NE(open(), nullptr);
    const int fetches = configFetches();
    pick("route-mode-option-global");
    EXPECT_TRUE(waitUntil([&] { return !dialogOpen(); }));
    // Meanwhile the control is disabled.
    ASSERT_TRUE(waitUntil([&] { return screen->routeModeChanging(); }));
    EXPECT_FALSE(info()->isEnabled());
    EXPECT_TRUE(cache().routeModeGlobal()) << "stored before the fetch";

    ASSERT_TRUE(waitUntil([&] { return !screen->routeModeChanging(); }, 5s));
    EXPECT_TRUE(info()->isEnabled());
    ASSERT_EQ(configFetches(), fetches + 1);
    EXPECT_EQ(runner().count(QStringLiteral("selectOutbound")), 0);
    EXPECT_EQ(runner().count(QStringLiteral("startDorn")), 0);
    EXPECT_EQ(runner().count(QStringLiteral("stopDorn")), 0);
    EXPECT_TRUE(messages().messages.isEmpty());
}

// The runner answers no selector switch, so a started tunnel is restarted on the fresh
// configuration, its split selector pointing the new way and its zone the one the user
// picked before.
TEST_F(RouteMode, ChangeWhileConnectedSwitchesThenRestartsWithTheNewSplit) {
    struct Case {
        const char *row;
        bool global;
        const char *outbound;
        std::string split;
    };
    // The order matters: the tests begin in smart mode, so global comes first and smart then
    // changes it back. A row for the mode already in force would just close the dialog, and the
    // wait for a selector switch would fail.
    const Case cases[] = {
        {"route-mode-option-global", true, "Proxy", "Proxy"},
        {"route-mode-option-smart", false, "direct-out", "direct-out"},
    };
    answer("POST", QStringLiteral("/v1/member"), 0, configAnswer());
    seedCache([](AppCache &c) { c.saveZone(QStringLiteral("JP")); });
    ASSERT_NE(open(), nullptr);
    running();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.row);
        const int selects = runner().count(QStringLiteral("selectOutbound"));
        const int starts = runner().count(QStringLiteral("startDorn"));
        const int stops = runner().count(QStringLiteral("stopDorn"));
        pick(c.row);
        // Calls are compared with the counts taken at the top of the round, because the runner
        // keeps counting across both rounds.
        ASSERT_TRUE(waitUntil([&] { return runner().count(QStringLiteral("selectOutbound")) == selects + 1; }));
        const QVariantMap asked = runner().last(QStringLiteral("selectOutbound"))->arguments.toMap();
        EXPECT_EQ(asked.value(QStringLiteral("groupTag")).toString(), QStringLiteral("DomesticSplit"));
        EXPECT_EQ(asked.value(QStringLiteral("outboundTag")).toString(), QString::fromLatin1(c.outbound));
        EXPECT_EQ(cache().routeModeGlobal(), c.global);

        ASSERT_TRUE(waitUntil([&] { return runner().count(QStringLiteral("stopDorn")) == stops + 1; }));
        // The stop has been asked for but STOPPED has not been sent yet, so the restart is held
        // here and the change still counts as under way.
        EXPECT_TRUE(screen->routeModeChanging());
        EXPECT_FALSE(info()->isEnabled());
        runner().sendStatus(QStringLiteral("STOPPED"));
        ASSERT_TRUE(waitUntil([&] { return runner().count(QStringLiteral("startDorn")) == starts + 1; }));
        // For global the split selector defaults to "Proxy", which sends domestic traffic through
        // the tunnel as well; for smart it defaults to "direct-out". The zone in the "Proxy"
        // selector has to survive both.
        EXPECT_EQ(startedDefault("DomesticSplit"), c.split);
        EXPECT_EQ(startedDefault("Proxy"), "JP");
        EXPECT_EQ(cache().savedZone(), std::optional<QString>(QStringLiteral("JP")));
        EXPECT_TRUE(waitUntil([&] { return !screen->routeModeChanging(); }));
        // The start was merely requested so far; reporting STARTED gives the next round a running
        // tunnel to change.
        running();
    }
    EXPECT_TRUE(messages().messages.isEmpty());
}

TEST_F(RouteMode, FailingFetchClearsTheFlagAndKeepsTheChoice) {
    // The failure comes after 300ms, so that the flag can be seen set before it is cleared.
    answer("POST", QStringLiteral("/v1/member"), 500, "null", 300ms);
    ASSERT_NE(open(), nullptr);
    pick("route-mode-option-global");
    ASSERT_TRUE(waitUntil([&] { return screen->routeModeChanging(); }));
    ASSERT_TRUE(waitUntil([&] { return !screen->routeModeChanging(); }, 5s));
    EXPECT_TRUE(info()->isEnabled());
    // The choice is stored before the fetch and is not rolled back when the fetch fails.
    EXPECT_TRUE(cache().routeModeGlobal());
    ASSERT_FALSE(messages().messages.isEmpty());
    EXPECT_EQ(messages().messages.last().text, QStringLiteral("Service configuration not available. Please try again."));
    EXPECT_EQ(runner().count(QStringLiteral("startDorn")), 0);
}

}  // namespace
}  // namespace orvo
