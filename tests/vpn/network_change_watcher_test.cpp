#include "app/service/core/clock.h"
#include "app/service/transport/shared_http_client.h"
#include "app/vpn/network_change_watcher.h"
#include "tests/support/fake_connectivity_monitor.h"
#include "tests/vpn/dorn_fixture.h"

#include <QtGui/QWindow>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace orvo {
namespace {

using K = ConnectionKind;

// The watcher on a tunnel state holder (fake runner behind it) and a fake monitor. The
// clock moves past the 1 s rule between steps instead of waiting it out.
struct WatcherFixture : test::DornFixture {
    test::ScopedClockOffset clock;
    std::unique_ptr<test::FakeConnectivityMonitor> monitor =
        std::make_unique<test::FakeConnectivityMonitor>(QList<K>{K::wifi});
    NetworkChangeWatcher watcher;
    std::shared_ptr<SharedHttpClient> client;

    void SetUp() override {
        timings.timings().networkChangeMinInterval = 1s;
        client = SharedHttpClient::current();
    }
    void attach() {
        make();
        watcher.attach(dorn.get());
    }
    // The shared client was retired since the last look; a fresh one is watched next.
    bool retired() {
        const bool was = client->isRetired();
        client = SharedHttpClient::current();
        return was;
    }
    void later() { clock.advance(1'100ms); }
};

TEST_F(WatcherFixture, NetworkChangesBeyondTheBaselineAndTheVpnKind) {
    attach();
    // The kinds at attaching are the baseline.
    EXPECT_EQ(watcher.resetCount(), 0);

    monitor->set({K::wifi, K::vpn});
    EXPECT_EQ(watcher.resetCount(), 0);
    EXPECT_FALSE(retired());

    later();
    monitor->set({K::wifi, K::ethernet, K::vpn});
    EXPECT_EQ(watcher.resetCount(), 1);
    EXPECT_EQ(watcher.lastReason(), QStringLiteral("network-changed"));
    EXPECT_TRUE(retired());

    later();
    monitor->set({K::wifi, K::ethernet});  // the VPN went: no change of the real networks
    monitor->set({K::none});
    EXPECT_EQ(watcher.resetCount(), 2);
    EXPECT_TRUE(isOnlineKind(K::wifi) && isOnlineKind(K::vpn) && !isOnlineKind(K::none));

    // After detaching nothing is heard.
    watcher.detach();
    later();
    monitor->set({K::ethernet});
    EXPECT_EQ(watcher.resetCount(), 2);
}

TEST_F(WatcherFixture, WithoutAReadableStateTheFirstChangeIsTheBaseline) {
    monitor->failWith(QStringLiteral("no netlink"));
    attach();
    monitor->set({K::wifi, K::ethernet});
    EXPECT_EQ(watcher.resetCount(), 0);
    later();
    monitor->set({K::ethernet});
    EXPECT_EQ(watcher.resetCount(), 1);
}

TEST_F(WatcherFixture, AtMostOneResetPerSecond) {
    attach();
    monitor->set({K::wifi, K::ethernet});
    ASSERT_EQ(watcher.resetCount(), 1);
    EXPECT_TRUE(retired());

    // The tunnel up half a second later: dropped, not made up later.
    clock.advance(500ms);
    event(QStringLiteral("STARTING"));
    event(QStringLiteral("STARTED"));
    EXPECT_EQ(watcher.resetCount(), 1);
    EXPECT_FALSE(retired());

    clock.advance(600ms);
    EXPECT_EQ(watcher.resetCount(), 1);
    event(QStringLiteral("STOPPED"));
    EXPECT_EQ(watcher.resetCount(), 2);
    EXPECT_EQ(watcher.lastReason(), QStringLiteral("tunnel-STOPPED"));

    // A clock set back before the last reset lets the next event through.
    clock.advance(1h);
    monitor->set({K::wifi});
    ASSERT_EQ(watcher.resetCount(), 3);
    Clock::resetOffset();
    monitor->set({K::ethernet});
    EXPECT_EQ(watcher.resetCount(), 4);
}

TEST_F(WatcherFixture, TunnelStatesThatMoveTheTrafficPath) {
    // The holder learns at start-up that the tunnel already runs: no reset.
    attach();
    ASSERT_EQ(dorn->status(), QStringLiteral("STOPPED"));
    event(QStringLiteral("STARTED"));
    EXPECT_EQ(watcher.resetCount(), 0);

    struct Step {
        const char *state;
        int resets;
    };
    const Step steps[] = {
        {"STOPPING", 0}, {"STOPPED", 1}, {"STARTING", 1}, {"STARTED", 2}, {"INVALID", 3}, {"UNKNOWN", 3}, {"STOPPED", 4},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.state);
        later();
        event(QString::fromLatin1(s.state));
        EXPECT_EQ(watcher.resetCount(), s.resets);
    }
    EXPECT_EQ(watcher.lastReason(), QStringLiteral("tunnel-STOPPED"));

    // A first change that is not STOPPED -> STARTED counts.
    NetworkChangeWatcher other;
    other.attach(dorn.get());
    event(QStringLiteral("INVALID"));
    EXPECT_EQ(other.resetCount(), 1);
}

TEST_F(WatcherFixture, ResumingFromTheBackground) {
    attach();
    struct Step {
        Qt::ApplicationState state;
        int resets;
    };
    const Step steps[] = {
        {Qt::ApplicationInactive, 0}, {Qt::ApplicationActive, 0},   // inactive only: nothing
        {Qt::ApplicationHidden, 0},   {Qt::ApplicationInactive, 0}, {Qt::ApplicationActive, 1},
        {Qt::ApplicationActive, 1},                                  // resumed twice: once
        {Qt::ApplicationSuspended, 1}, {Qt::ApplicationActive, 2},
    };
    for (const Step &s : steps) {
        later();
        watcher.onApplicationStateChanged(s.state);
        EXPECT_EQ(watcher.resetCount(), s.resets) << int(s.state);
    }
    EXPECT_EQ(watcher.lastReason(), QStringLiteral("app-resumed"));
    EXPECT_TRUE(retired());
}

// On X11 and Wayland no hidden state comes from Qt: the windows tell it. The watcher's
// reset and the holder's resume check both follow them.
TEST_F(WatcherFixture, EveryWindowMinimizedThenOneShownAgainIsAResume) {
    attach();
    QWindow window;
    window.show();
    test::spinFor(30ms);
    later();
    const int statusQueries = runner->count(QStringLiteral("getDornStatus"));

    window.showMinimized();
    test::spinFor(30ms);
    EXPECT_EQ(watcher.resetCount(), 0);
    later();
    window.showNormal();
    test::spinFor(30ms);
    EXPECT_EQ(watcher.resetCount(), 1);
    EXPECT_EQ(watcher.lastReason(), QStringLiteral("app-resumed"));
    EXPECT_TRUE(retired());
    // The holder reads the tunnel's state again on resume.
    EXPECT_TRUE(test::waitUntil([&] { return runner->count(QStringLiteral("getDornStatus")) > statusQueries; }));
}

}  // namespace
}  // namespace orvo
