// The dashboard in the running root: its start and its end, the connection stage as the
// tunnel holder's state moves, the header, the service-log section and the refresh.

#include "tests/screens/dashboard_host.h"

#include "app/screens/app_lifecycle.h"
#include "app/screens/connect/brand_scene_panel.h"
#include "app/screens/connect/dashboard_screen.h"
#include "app/service/core/startup_trace.h"
#include "app/service/core/timings.h"
#include "app/service/holder/api_provider.h"
#include "app/service/holder/app_cache.h"
#include "app/shell/app_root.h"
#include "app/shell/app_router.h"
#include "app/shell/logo_header.h"
#include "app/vpn/dorn_provider.h"
#include "tests/support/run_task.h"
#include "tests/support/scoped_timings.h"
#include "tests/vpn/fake_runner.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

#include <memory>

namespace orvo {
namespace {

using namespace std::chrono_literals;

// The dashboard with the connect flow's and the sweep's members recording their calls
// into a list that outlives the screen.
class RecordingDashboard : public DashboardScreen {
public:
    // The list is shared with the fixture, so a test can still read it after the screen has been
    // destroyed.
    explicit RecordingDashboard(std::shared_ptr<QStringList> calls) : calls_(std::move(calls)) {}

protected:
    // These overrides record and do not call the base, so no real connect flow, expiry check or
    // sweep runs. The tests see only when the screen calls them.
    void watchPendingConnection() override { *calls_ << QStringLiteral("pending"); }
    void checkMembershipExpiry() override { *calls_ << QStringLiteral("expiry"); }
    void startLatencySweep() override { *calls_ << QStringLiteral("sweep"); }
    void refreshLatencySweep() override { *calls_ << QStringLiteral("sweep-refresh"); }
    // Packs the arguments into one string, such as "pressed:stopped:tunnel:account". The middle
    // part says "tunnel" only when both the context widget and the tunnel holder are set.
    void onConnectPressed(QPointer<QWidget> context, QPointer<DornProvider> dorn, QPointer<ApiProvider> account,
                          bool wasStarted) override {
        *calls_ << QStringLiteral("pressed:%1:%2:%3")
                       .arg(wasStarted ? "started" : "stopped")
                       .arg(context && dorn ? "tunnel" : "none")
                       .arg(account ? "account" : "none");
    }

private:
    std::shared_ptr<QStringList> calls_;
};

// Opens the recording page in place of the plain dashboard. Session and call list exist before the
// page, so calls made during its start are recorded too.
struct Dashboard : test::DashboardHost {
    std::shared_ptr<QStringList> calls = std::make_shared<QStringList>();

    DashboardScreen *open(QSize size = QSize(1280, 800)) {
        restoreSession();
        return openDashboard([this] { return new RecordingDashboard(calls); }, size);
    }
    // Leaves for another tab; the dashboard goes.
    void leave() {
        router().go(QStringLiteral("/profile"));
        // The guarded pointer turns null only when the page is destroyed, so this waits for its
        // real end and not just for it to be hidden.
        EXPECT_TRUE(waitUntil([this] { return screen.isNull(); })) << "the dashboard stayed";
    }
    // Goes through inactive first, so that becoming active is a real change of state and counts as
    // a return to the foreground.
    void resumeApplication() {
        AppLifecycle::instance().setStateForTesting(Qt::ApplicationInactive);
        AppLifecycle::instance().setStateForTesting(Qt::ApplicationActive);
    }
    ConnectButton *button() const { return screen->connectButton(); }
};

TEST_F(Dashboard, StartsItsWatchersAfterTheFirstFrameAndEndsThemWithTheScreen) {
    // Set before the page opens, because the expiry timer takes its interval from the timings; the
    // check below expects those 80 ms.
    timings().membershipExpiryCheck = 80ms;
    ASSERT_NE(open(), nullptr);
    // At least three and not exactly three: with so short a period further expiry checks may
    // already have followed. Only the first three calls have a fixed order.
    ASSERT_GE(calls->size(), 3);
    EXPECT_EQ(calls->mid(0, 3), (QStringList{"sweep", "pending", "expiry"}));
    EXPECT_TRUE(StartupTrace::has(QStringLiteral("dashboard first frame")));
    ASSERT_NE(screen->expiryTimer(), nullptr);
    EXPECT_TRUE(screen->expiryTimer()->isActive());
    EXPECT_EQ(screen->expiryTimer()->interval(), 80);

    // Each source reaches its watcher.
    calls->clear();
    // The tunnel's state takes a while to arrive and is waited for, whereas the account signal
    // below is checked at once because it is delivered directly.
    runner().sendStatus(QStringLiteral("STARTING"));
    EXPECT_TRUE(waitUntil([&] { return calls->contains(QStringLiteral("pending")); })) << "tunnel change";
    calls->clear();
    emit account().changed();
    EXPECT_TRUE(calls->contains(QStringLiteral("expiry"))) << "account change";
    calls->clear();
    resumeApplication();
    // Exactly one, so becoming inactive must not trigger a check. No events are processed between
    // the clear and this line, which keeps the 80 ms timer from adding its own.
    EXPECT_EQ(calls->count(QStringLiteral("expiry")), 1) << "return to the foreground";
    calls->clear();
    EXPECT_TRUE(waitUntil([&] { return calls->count(QStringLiteral("expiry")) >= 2; })) << "the periodic check";

    // Gone, it hears nothing of the holders, the lifecycle or its timer.
    leave();
    // Cleared only once the page is gone, since calls made while it was closing are legitimate.
    calls->clear();
    runner().sendStatus(QStringLiteral("STARTED"));
    emit account().changed();
    for (int i = 0; i < 5; ++i) cache().registerDevTap();
    resumeApplication();
    // A quarter of a second spans three 80 ms periods, so a surviving timer would show itself in
    // the list.
    settle(250ms);
    EXPECT_TRUE(calls->isEmpty()) << calls->join(u',').toStdString();
}

// Walks the tunnel through a full cycle and checks button, card and scene at each state. Only the
// two transitional states pulse. Nothing is pending, so the headline is the holder's status text
// and the hint its label.
TEST_F(Dashboard, ConnectionStageFollowsTheTunnel) {
    ASSERT_NE(open(), nullptr);
    ASSERT_NE(find(QStringLiteral("dashboard-connection-stage")), nullptr);
    ASSERT_NE(find(QStringLiteral("dashboard-connection-control")), nullptr);
    EXPECT_EQ(text("dashboard-status-caption"), QStringLiteral("Status"));

    struct Step {
        const char *state;
        bool pulsing;
        const char *headline;
        const char *hint;
        const char *pose;
    };
    const Step steps[] = {
        {"STARTING", true, "Connecting...", "Connecting...", "connection-pose-connecting"},
        {"STARTED", false, "Connected", "Disconnect", "connection-pose-connected"},
        {"STOPPING", true, "Disconnecting...", "Disconnecting...", "connection-pose-disconnecting"},
        {"STOPPED", false, "Disconnected", "Connect", "connection-pose-disconnected"},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.state);
        runner().sendStatus(QString::fromLatin1(step.state));
        // Waiting for the button's own inputs shows that the new state has reached the screen. The
        // card is then read without a further wait, while the scene's pose gets one of its own.
        ASSERT_TRUE(waitUntil([&] { return button()->inputs().status == QLatin1String(step.state); }));
        EXPECT_EQ(button()->isPulsing(), step.pulsing);
        EXPECT_EQ(text("dashboard-status-headline"), QString::fromLatin1(step.headline));
        EXPECT_EQ(text("dashboard-status-hint"), QString::fromLatin1(step.hint));
        EXPECT_NE(waitFor(QString::fromLatin1(step.pose)), nullptr);
    }
    // The cycle ended in STOPPED, so the accessible name joins that state's two texts with a full
    // stop and a space.
    EXPECT_EQ(button()->accessibleName(), QStringLiteral("Disconnected. Connect"));
}

TEST_F(Dashboard, TapReachesTheConnectFlowOnlyWhileTheButtonIsEnabled) {
    ASSERT_NE(open(), nullptr);
    calls->clear();
    ASSERT_TRUE(click(QStringLiteral("connect-button")));
    // Filtered because other watchers may write to the same list between the clear and this check.
    EXPECT_EQ(calls->filter(QStringLiteral("pressed")), (QStringList{"pressed:stopped:tunnel:account"}));

    runner().sendStatus(QStringLiteral("STARTING"));
    ASSERT_TRUE(waitUntil([&] { return !button()->isEnabled(); }));
    // The count below must stay at one, the tap made while stopped. A second entry would mean that
    // STARTING still lets taps through.
    QTest::mouseClick(button(), Qt::LeftButton, {}, button()->rect().center());
    EXPECT_EQ(calls->filter(QStringLiteral("pressed")).size(), 1) << "a tap on the disabled button went through";

    runner().sendStatus(QStringLiteral("STARTED"));
    ASSERT_TRUE(waitUntil([&] { return button()->isEnabled(); }));
    ASSERT_TRUE(click(QStringLiteral("connect-button")));
    // The same button now reports "started", so the flag given to the connect flow follows the
    // state at the moment of the tap.
    EXPECT_EQ(calls->filter(QStringLiteral("pressed")).last(), QStringLiteral("pressed:started:tunnel:account"));
}

// Opens one pixel below the limit, then widens the open window by that pixel. The title has to
// follow the resize on the same header, without the page being opened again.
TEST_F(Dashboard, HeaderNamesTheDashboardFrom820Wide) {
    ASSERT_NE(open(QSize(819, 800)), nullptr);
    auto *header = find<LogoHeader>(QStringLiteral("dashboard-header"));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->title(), QStringLiteral("OrvoVPN"));
    EXPECT_EQ(header->subtitle(), QStringLiteral("Slow, steady, shielded."));
    root().resize(820, 800);
    EXPECT_TRUE(waitUntil([&] { return header->title() == QLatin1String("Dashboard"); })) << header->title().toStdString();
    EXPECT_EQ(find(QStringLiteral("dashboard-refresh"))->toolTip(), QStringLiteral("Refresh"));
}

TEST_F(Dashboard, ServiceLogSectionAppearsWhenTheSwitchIsTurnedOnElsewhere) {
    ASSERT_NE(open(), nullptr);
    // The section exists from the start and is only hidden, so this pointer stays usable and the
    // same widget has to appear later.
    QWidget *section = find(QStringLiteral("dashboard-service-logs"));
    ASSERT_NE(section, nullptr);
    EXPECT_FALSE(section->isVisible());
    // The switch is turned on through the cache and not through the screen, so the section can
    // appear only if the screen listens to the cache.
    for (int i = 0; i < 5; ++i) cache().registerDevTap();
    ASSERT_TRUE(cache().showServiceLogs());
    EXPECT_TRUE(waitUntil([&] { return section->isVisible(); }));
}

TEST_F(Dashboard, RefreshReloadsServersConfigurationAndMembershipInOrder) {
    answer("GET", QStringLiteral("/v1/public/server"), 0, R"({"servers": []})", 20ms);
    answer("POST", QStringLiteral("/v1/member"), 0, R"({"config": ""})", 20ms);
    answer("GET", QStringLiteral("/v1/member"), 0, R"({})", 20ms);
    ASSERT_NE(open(), nullptr);
    // Opening the page may already have sent requests. Counting them here lets the loop below
    // start at the first one made after the click.
    const int before = int(service().requests().size());
    calls->clear();
    ASSERT_TRUE(click(QStringLiteral("dashboard-refresh")));
    // The sweep's refresh comes after the three loads, so its entry marks the moment when their
    // requests are complete.
    ASSERT_TRUE(waitUntil([&] { return calls->contains(QStringLiteral("sweep-refresh")); }, 10s));

    QStringList order;
    const auto all = service().requests();
    for (qsizetype i = before; i < all.size(); ++i) {
        const QString request = QString::fromLatin1(all[i].method + ' ' + all[i].path);
        // Requests to other paths are ignored. The space before the path makes the match cover the
        // whole path, whatever the method, so a longer one ending in the same words is not taken.
        if (request == QLatin1String("GET /v1/public/server") || request.endsWith(QLatin1String(" /v1/member")))
            order << request;
    }
    EXPECT_EQ(order, (QStringList{"GET /v1/public/server", "POST /v1/member", "GET /v1/member"}));
}

// The first answer takes 300 ms, which leaves time to go to another tab while the refresh is still
// waiting for the servers.
TEST_F(Dashboard, DashboardGoneMidRefreshLetsTheRefreshEndUntouched) {
    answer("GET", QStringLiteral("/v1/public/server"), 0, R"({"servers": []})", 300ms);
    answer("POST", QStringLiteral("/v1/member"), 0, R"({"config": ""})");
    answer("GET", QStringLiteral("/v1/member"), 0, R"({})");
    ASSERT_NE(open(), nullptr);
    // Taken before the click, because opening the page may itself have read the membership. Only a
    // later read proves that the refresh went on.
    const int memberReads = requests("GET", "/v1/member");
    calls->clear();
    ASSERT_TRUE(click(QStringLiteral("dashboard-refresh")));
    leave();
    // The account holder still finishes its loads; the screen's part after them is skipped.
    EXPECT_TRUE(waitUntil([&] { return requests("GET", "/v1/member") > memberReads; }, 10s));
    // Something that must not happen cannot be waited for, so the screen's last step gets 200 ms
    // in which it would have shown up.
    settle(200ms);
    EXPECT_FALSE(calls->contains(QStringLiteral("sweep-refresh")));
}

// Without the root there are no holders: no button, no card, and still the expiry check.
TEST(DashboardAlone, ShowsNoConnectionWithoutTheHolders) {
    test::ScopedTimings timings(Timings::current());
    QWidget window;
    window.resize(900, 700);
    auto *screen = new DashboardScreen(&window);
    screen->resize(window.size());
    window.show();
    ASSERT_TRUE(test::waitUntil([&] { return screen->isStarted(); }));
    EXPECT_FALSE(screen->connectButton()->isVisible());
    EXPECT_FALSE(window.findChild<QWidget *>(QStringLiteral("dashboard-status-card"))->isVisible());
    ASSERT_NE(screen->expiryTimer(), nullptr);
    EXPECT_TRUE(screen->expiryTimer()->isActive());
    test::runTask(screen->refreshDashboard());
}

}  // namespace
}  // namespace orvo
