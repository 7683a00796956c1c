// The dashboard's care of a running tunnel: the restart with a configuration prepared
// anew, the pending-connection dialog, and the stop once the membership has run out.

#include "tests/screens/dashboard_host.h"

#include "app/screens/app_lifecycle.h"
#include "app/screens/connect/connect_flow.h"
#include "app/screens/connect/dashboard_screen.h"
#include "app/screens/connect/pending_dialog.h"
#include "app/service/api/user_profile.h"
#include "app/service/core/clock.h"
#include "app/service/core/detached.h"
#include "app/service/core/timings.h"
#include "app/service/holder/api_provider.h"
#include "app/service/holder/app_cache.h"
#include "app/shell/app_root.h"
#include "app/shell/app_router.h"
#include "app/vpn/config_helper.h"
#include "app/vpn/dorn_provider.h"
#include "platform/engine/system_prompt.h"
#include "tests/support/log_capture.h"
#include "tests/support/recording_messenger.h"
#include "tests/support/run_task.h"
#include "tests/support/scoped_timings.h"
#include "tests/vpn/fake_runner.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QWindow>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <optional>

namespace orvo {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

// Counts from Clock::nowMs(), the clock that the tests move, and not from the system time. An
// expiry of 1h followed by clock().advance(2h) therefore lies one hour in the past.
QString expiryFromNow(std::chrono::milliseconds by) {
    return formatServerTime(QDateTime::fromMSecsSinceEpoch(Clock::nowMs() + by.count(), Qt::UTC));
}
QByteArray member(const QString &expiry) {
    return QByteArray::fromStdString(
        Json{{"id", "u1"}, {"email", "a@b.test"}, {"is_membership", true}, {"expired_at", expiry.toStdString()}}.dump());
}
// The selector has to stay the first outbound, because startedSelector reads the entry at index 0.
// It has no default, so one found in a started configuration comes from the preparation.
QString encodedConfig() {
    return ConfigHelper::encodeConfig(Json{
        {"outbounds", Json::array({{{"tag", "Proxy"}, {"type", "selector"}, {"outbounds", Json::array({"auto"})}},
                                   {{"tag", "direct-out"}, {"type", "direct"}}})}});
}

const QString kExpiredNotice =
    QStringLiteral("Your membership has expired, so the connection was closed. Please renew to reconnect.");

struct RunningTunnel : test::DashboardHost {

    // The dialog delay of 150ms leaves room to look before it is over, and the 30ms recheck is
    // clearly shorter, so the two can be told apart by the timer's interval. The connect check is
    // put off by 60s and stays out of the way.
    void SetUp() override {
        ScreenHost::SetUp();
        connect_flow::resetPendingDialogState();
        Timings &t = timings();
        t.restartStopPoll = 20ms;
        t.expiryStopPoll = 20ms;
        t.pendingDialogDelay = 150ms;
        t.pendingRecheck = 30ms;
        t.connectCheckDelay = 60s;
    }
    void TearDown() override {
        ScreenHost::TearDown();
        connect_flow::resetPendingDialogState();
    }

    // The default argument is evaluated at each call, so the membership ends 30 days after the
    // present moment of the test clock.
    DashboardScreen *open(const QByteArray &user = member(expiryFromNow(24h * 30))) {
        restoreSession(user);
        return openDashboard();
    }
    // Reports a state as the runner would and waits until the provider has settled on it. STARTING
    // and STOPPING must leave it busy, other states must leave it idle; a test that goes on
    // earlier could act on the previous state.
    void tunnel(const char *state) {
        const QString wanted = QString::fromLatin1(state);
        const bool transition = wanted == QLatin1String("STARTING") || wanted == QLatin1String("STOPPING");
        runner().sendStatus(wanted);
        ASSERT_TRUE(waitUntil([&] { return dorn().status() == wanted && dorn().isBusy() == transition; })) << state;
    }
    void running() {
        runner().hasConfiguration = true;
        tunnel("STARTED");
    }
    std::string startedSelector() {
        const auto call = runner().last(QStringLiteral("startDorn"));
        if (!call) return "<no start>";
        const Json sent = Json::parse(call->arguments.toMap().value(QStringLiteral("config")).toString().toStdString());
        return sent.at("outbounds").at(0).value("default", std::string("<none>"));
    }
    // A closed dialog may still exist as a child of the root until it is deleted, so closed ones
    // are left out.
    QList<PendingConnectionDialog *> dialogs() const {
        QList<PendingConnectionDialog *> open;
        for (auto *d : root().findChildren<PendingConnectionDialog *>())
            if (!d->isClosed()) open << d;
        return open;
    }
    // Counts by the exact text, so that other messages do not disturb the check that the expiry is
    // told once.
    int notices() {
        int n = 0;
        for (const auto &m : messages().messages) n += m.text == kExpiredNotice;
        return n;
    }
    bool shows(const QString &text) {
        for (const auto &m : messages().messages)
            if (m.text == text) return true;
        return false;
    }
};

// ---- Restart with a configuration prepared anew ----------------------------------------

TEST_F(RunningTunnel, ZoneChangeRestartsARunningTunnelWithTheNewPreparation) {
    struct Case {
        const char *name;
        std::optional<QString> zone;
        bool useStoredZone;
        std::string selector;
        std::optional<QString> savedAfter;
    };
    // Each round begins with JP saved. Passing US without the stored zone saves US and starts with
    // it; passing no zone erases JP and starts with "auto"; asking for the stored zone ignores the
    // US passed in and starts with JP.
    const Case cases[] = {
        {"new_zone_saved_first", QStringLiteral("US"), false, "US", QStringLiteral("US")},
        {"automatic_forgets_the_zone", std::nullopt, false, "auto", std::nullopt},
        {"stored_zone_read", QStringLiteral("US"), true, "JP", QStringLiteral("JP")},
    };
    seedCache([](AppCache &c) { c.storeFetchedConfig(encodedConfig()); });
    ASSERT_NE(open(), nullptr);
    running();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Saved again in each round, since the round before may have replaced or erased it.
        cache().saveZone(QStringLiteral("JP"));
        const int stops = runner().count(QStringLiteral("stopDorn"));
        const int starts = runner().count(QStringLiteral("startDorn"));
        // Left running on its own: the restart waits for a STOPPED that this test sends further
        // down, so waiting here for its end would block the test.
        detached(QStringLiteral("test"), screen->applyConfig(c.zone, false, c.useStoredZone));
        ASSERT_TRUE(waitUntil([&] { return runner().count(QStringLiteral("stopDorn")) == stops + 1; }));
        // The choice is already stored while the tunnel is still going down, so it does not depend
        // on the restart succeeding.
        EXPECT_EQ(cache().savedZone(), c.savedAfter);
        // Three polls of 20ms go by with the tunnel still up, which gives a start made too early
        // the time to show.
        settle(60ms);
        EXPECT_EQ(runner().count(QStringLiteral("startDorn")), starts) << "started before the tunnel was down";
        // The restart's start follows the stop at once.
        runner().sendStatus(QStringLiteral("STOPPED"));
        ASSERT_TRUE(waitUntil([&] { return runner().count(QStringLiteral("startDorn")) == starts + 1; }));
        EXPECT_EQ(startedSelector(), c.selector);
        tunnel("STARTED");
    }
    EXPECT_TRUE(messages().messages.isEmpty());
}

TEST_F(RunningTunnel, RestartWhoseStopNeverEndsStartsNothingAndSaysSo) {
    seedCache([](AppCache &c) { c.storeFetchedConfig(encodedConfig()); });
    ASSERT_NE(open(), nullptr);
    running();
    // Capturing begins before the restart, so that its error line cannot be missed.
    test::LogCapture log;
    detached(QStringLiteral("test"), screen->applyConfig(QStringLiteral("US")));
    ASSERT_TRUE(waitUntil([&] { return runner().count(QStringLiteral("stopDorn")) == 1; }));
    // The runner stays in STOPPING from here on, and that is the state the log line names. No
    // STOPPED follows, so the restart has to give up by itself.
    tunnel("STOPPING");
    ASSERT_TRUE(waitUntil([&] { return shows(QStringLiteral("Failed to start service")); }, 3s));
    EXPECT_EQ(runner().count(QStringLiteral("startDorn")), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("Error restarting service with new config: the tunnel did not stop (STOPPING)")))
        << log.all().toStdString();
}

TEST_F(RunningTunnel, StoppedTunnelIsNotStartedByAZoneChange) {
    seedCache([](AppCache &c) { c.storeFetchedConfig(encodedConfig()); });
    ASSERT_NE(open(), nullptr);
    // With no tunnel running there is no stop to wait for, so the task can be run to its end here.
    // The zone is kept for the next connect.
    ASSERT_TRUE(test::runTask(screen->applyConfig(QStringLiteral("US"))));
    EXPECT_EQ(cache().savedZone(), QStringLiteral("US"));
    EXPECT_EQ(runner().count(QStringLiteral("stopDorn")), 0);
    EXPECT_EQ(runner().count(QStringLiteral("startDorn")), 0);
}

// ---- The pending-connection dialog -----------------------------------------------------

TEST_F(RunningTunnel, PendingDialogComesAfterTheDelayOnceAnEpisodeAndGoesWhenStarted) {
    seedCache([](AppCache &c) { c.storeFetchedConfig(encodedConfig()); });
    ASSERT_NE(open(), nullptr);
    // A held call gets no reply until takeHeld hands it back, which keeps the connect pending for
    // as long as the test needs.
    runner().hold(QStringLiteral("startDorn"));
    ASSERT_TRUE(click(QStringLiteral("connect-button")));
    // 60ms is well inside the delay of 150ms.
    settle(60ms);
    EXPECT_TRUE(dialogs().isEmpty()) << "before the delay";
    ASSERT_TRUE(waitUntil([&] { return dialogs().size() == 1; }, 3s));
    PendingConnectionDialog *dialog = dialogs().first();
    EXPECT_EQ(dialog->findChild<QLabel *>(QStringLiteral("pending-dialog-title"))->text(),
              QStringLiteral("Connecting is taking a little longer"));
    auto *close = dialog->findChild<QAbstractButton *>(QStringLiteral("pending-dialog-close"));
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->toolTip(), QStringLiteral("Close"));
    EXPECT_LE(dialog->card()->width(), 380);
    // The card may take 60% of the root's height but no more than 460: a root 700 high allows 420,
    // one 800 high allows 460 and not 480.
    EXPECT_LE(dialog->card()->height(), std::min(460, int(root().height() * 0.6)));

    // Closed by the user while still pending: not again in this episode.
    ASSERT_NE(waitFor(QStringLiteral("pending-dialog-close")), nullptr);
    ASSERT_TRUE(click(QStringLiteral("pending-dialog-close")));
    // Three delays, 450ms, so a timer set again after the closing would have brought the dialog
    // back by now.
    settle(timings().pendingDialogDelay * 3);
    EXPECT_TRUE(dialogs().isEmpty());

    // The next episode has its dialog, and the tunnel's start takes it away.
    for (auto &reply : runner().takeHeld(QStringLiteral("startDorn"))) reply.success(true);
    tunnel("STARTED");
    runner().hasConfiguration = true;
    ASSERT_TRUE(waitUntil([&] { return screen->connectButton()->isEnabled(); }));
    // The button works both ways: this click takes the started tunnel down, and the one after
    // STOPPED begins the second episode. The wait for the button in between is needed because
    // click() does nothing on a disabled widget.
    ASSERT_TRUE(click(QStringLiteral("connect-button")));
    tunnel("STOPPED");
    runner().hold(QStringLiteral("startDorn"));
    ASSERT_TRUE(waitUntil([&] { return screen->connectButton()->isEnabled(); }));
    ASSERT_TRUE(click(QStringLiteral("connect-button")));
    ASSERT_TRUE(waitUntil([&] { return dialogs().size() == 1; }, 3s)) << "no dialog in the second episode";
    for (auto &reply : runner().takeHeld(QStringLiteral("startDorn"))) reply.success(true);
    tunnel("STARTED");
    EXPECT_TRUE(waitUntil([&] { return dialogs().isEmpty(); })) << "the dialog stayed after the start";
    // The flag goes when the dialog's waiter resumes, a turn of the loop after the close.
    EXPECT_TRUE(waitUntil([&] { return !connect_flow::pendingDialogState().open; }));
}

TEST_F(RunningTunnel, PendingDialogDueInTheBackgroundWaitsForTheWindow) {
    seedCache([](AppCache &c) { c.storeFetchedConfig(encodedConfig()); });
    ASSERT_NE(open(), nullptr);
    runner().hold(QStringLiteral("startDorn"));
    ASSERT_TRUE(click(QStringLiteral("connect-button")));
    // The app goes to the background after the connect has begun but before the delay is over, so
    // the dialog falls due while no one can see it.
    AppLifecycle::instance().setStateForTesting(Qt::ApplicationInactive);
    settle(timings().pendingDialogDelay * 3);
    EXPECT_TRUE(dialogs().isEmpty());
    auto *timer = screen->findChild<QTimer *>(QStringLiteral("dashboard-pending-timer"));
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive()) << "no longer looking";
    // The interval is now the 30ms recheck and no longer the 150ms delay: once due, the timer
    // keeps looking for the window instead of starting the whole wait again.
    EXPECT_EQ(timer->interval(), int(timings().pendingRecheck.count()));
    AppLifecycle::instance().setStateForTesting(Qt::ApplicationActive);
    EXPECT_TRUE(waitUntil([&] { return dialogs().size() == 1; }, 1s));
    // The held start is answered so that the connect is not left hanging when the tear-down
    // begins.
    for (auto &reply : runner().takeHeld(QStringLiteral("startDorn"))) reply.success(true);
}

// The first connect asks the system for leave to add the VPN configuration (the runner
// shows that question as a window of the system's). The sheet waits until it is answered,
// and comes then only when the connect is still under way.
TEST_F(RunningTunnel, PendingDialogWaitsForTheSystemsPromptToBeAnswered) {
    seedCache([](AppCache &c) { c.storeFetchedConfig(encodedConfig()); });
    ASSERT_NE(open(), nullptr);
    // The lifecycle as the process's source has it, not held in front.
    AppLifecycle::instance().setStateForTesting(std::nullopt);
    root().window()->activateWindow();
    ASSERT_TRUE(waitUntil([] { return AppLifecycle::instance().isResumed(); }));
    for (const bool stillPending : {true, false}) {
        SCOPED_TRACE(stillPending ? "still pending after the answer" : "started before the answer");
        // Makes the round an episode of its own, whatever the one before left in the shared state.
        connect_flow::resetPendingDialogState();
        runner().hold(QStringLiteral("startDorn"));
        ASSERT_TRUE(waitUntil([&] { return screen->connectButton()->isEnabled(); }));
        ASSERT_TRUE(click(QStringLiteral("connect-button")));
        // Stands in for the system's question. The property marks it as such, which a plain dialog
        // window would lack. It lives for one round, so the next one begins without a prompt.
        QWindow prompt;
        prompt.setFlags(Qt::Dialog);
        prompt.setProperty(platform::kSystemPromptProperty, true);
        prompt.show();
        settle(timings().pendingDialogDelay * 3);
        EXPECT_TRUE(dialogs().isEmpty()) << "a sheet behind the system's prompt";
        // In the second round the tunnel starts while the prompt is still up, so there is nothing
        // left to tell about when the prompt goes.
        if (!stillPending) {
            for (auto &reply : runner().takeHeld(QStringLiteral("startDorn"))) reply.success(true);
            tunnel("STARTED");
        }
        // Hiding the window is what counts as the answer.
        prompt.hide();
        if (stillPending) {
            EXPECT_TRUE(waitUntil([&] { return dialogs().size() == 1; }, 1s)) << "no sheet once answered";
            for (auto &reply : runner().takeHeld(QStringLiteral("startDorn"))) reply.success(true);
            tunnel("STARTED");
            ASSERT_TRUE(waitUntil([&] { return dialogs().isEmpty(); }));
            // Back to stopped for the next round.
            runner().hasConfiguration = true;
            ASSERT_TRUE(waitUntil([&] { return screen->connectButton()->isEnabled(); }));
            ASSERT_TRUE(click(QStringLiteral("connect-button")));
            tunnel("STOPPED");
        } else {
            // The dialog would have been due long before. Waiting another 450ms shows that it was
            // dropped and not just put off by the prompt.
            settle(timings().pendingDialogDelay * 3);
            EXPECT_TRUE(dialogs().isEmpty()) << "a sheet for a connect that is done";
        }
    }
}

TEST_F(RunningTunnel, TwoDashboardsShowOneDialog) {
    ASSERT_NE(open(), nullptr);
    // A second screen beside the routed one, with the root as its parent. It watches the same
    // provider, so both would show a dialog if they did not share the pending-dialog state.
    auto *second = new DashboardScreen(&root());
    second->resize(400, 300);
    second->show();
    ASSERT_TRUE(waitUntil([&] { return second->isStarted(); }));
    // A start under way, not the screen's own: both watchers see it pending.
    runner().hold(QStringLiteral("startDorn"));
    detached(QStringLiteral("test"), dorn().toggle(nullptr, encodedConfig()));
    ASSERT_TRUE(waitUntil([&] { return dorn().isBusy(); }));
    ASSERT_TRUE(waitUntil([&] { return dialogs().size() == 1; }, 3s));
    // Both screens have their own timer, so the second may fall due a little after the first; two
    // more delays, 300ms, cover that.
    settle(timings().pendingDialogDelay * 2);
    EXPECT_EQ(dialogs().size(), 1);
    for (auto &reply : runner().takeHeld(QStringLiteral("startDorn"))) reply.success(true);
    tunnel("STARTED");
    EXPECT_TRUE(waitUntil([&] { return dialogs().isEmpty(); }));
    // Removed here, while the root and its provider still exist and before the tear-down waits for
    // work to end.
    delete second;
}

// ---- The membership-expiry watch -------------------------------------------------------

TEST_F(RunningTunnel, ExpiredMembershipStopsTheTunnelOnceAndTellsOnce) {
    answer("GET", QStringLiteral("/v1/member"), 0,
           QByteArray::fromStdString(Json{{"id", 1}, {"status", "expired"}, {"expired_at", "2020-01-01T00:00:00Z"}}.dump()));
    ASSERT_NE(open(member(expiryFromNow(1h))), nullptr);
    running();
    // The scripted runner confirms the stop at once by reporting STOPPED. The watch needs that
    // report, since an accepted call alone does not show that the tunnel is down.
    runner().script(QStringLiteral("stopDorn"), [this](const platform::MethodCall &, platform::MethodReply reply) {
        reply.success(true);
        runner().sendStatus(QStringLiteral("STOPPED"));
    });
    // The membership of 1h is now an hour past its end. Moving the clock does not trigger a check
    // by itself; the account's signal that follows does.
    clock().advance(2h);
    emit account().changed();
    ASSERT_TRUE(waitUntil([&] { return notices() == 1; }, 3s));
    EXPECT_EQ(runner().count(QStringLiteral("stopDorn")), 1);
    const auto &notice = messages().messages.last();
    EXPECT_EQ(notice.type, DornMessengerType::warning);
    EXPECT_FALSE(notice.hadContext);
    EXPECT_EQ(notice.duration, 3000ms);
    // The profile is fetched again after the stop, and the answer set at the top confirms the
    // expiry.
    EXPECT_TRUE(waitUntil([&] { return requests("GET", "/v1/member") == 1; })) << "no refresh after the stop";

    // Later checks: nothing runs any more, nothing is said again.
    emit account().changed();
    settle(200ms);
    EXPECT_EQ(runner().count(QStringLiteral("stopDorn")), 1);
    EXPECT_EQ(notices(), 1);
    EXPECT_TRUE(screen->expiryWarned());

    // A renewal ends the expiry; the next one is told again.
    account().applyMembership(Json{{"id", 1}, {"status", "active"}, {"expired_at", expiryFromNow(1h).toStdString()}});
    emit account().changed();
    // Checked without waiting, so the flag has to be cleared while the signal is being handled. If
    // it stayed set, the second expiry would pass without a notice.
    EXPECT_FALSE(screen->expiryWarned());
    running();
    clock().advance(2h);
    emit account().changed();
    EXPECT_TRUE(waitUntil([&] { return notices() == 2; }, 3s));
}

TEST_F(RunningTunnel, StopThatIsNotConfirmedIsTriedAgainWithoutANotice) {
    ASSERT_NE(open(member(expiryFromNow(1h))), nullptr);
    // Nothing is scripted for stopDorn in this test, so the call is counted but no STOPPED follows
    // and the provider goes on seeing STARTED.
    running();
    test::LogCapture log;
    clock().advance(2h);
    emit account().changed();
    ASSERT_TRUE(waitUntil([&] { return log.contains(QStringLiteral("expiry disconnect not confirmed")); }, 3s));
    EXPECT_TRUE(log.contains(QStringLiteral(
        "[Dashboard] expiry disconnect not confirmed (tunnel still STARTED); will retry on the next check")));
    EXPECT_EQ(runner().count(QStringLiteral("stopDorn")), 1);
    // The notice says that the connection was closed, so it must not appear while the tunnel is
    // still up.
    EXPECT_EQ(notices(), 0);
    // The runner tells its state again; the next check stops once more.
    tunnel("STARTED");
    emit account().changed();
    EXPECT_TRUE(waitUntil([&] { return runner().count(QStringLiteral("stopDorn")) == 2; }));
    EXPECT_EQ(notices(), 0);
}

TEST_F(RunningTunnel, ExpiryThatDoesNotParseNeverStopsTheTunnel) {
    // A time that cannot be read is treated as no expiry: cutting off a paying member would be
    // worse than a late stop. Both triggers are tried, the account's signal and the return to the
    // foreground.
    ASSERT_NE(open(member(QStringLiteral("some day"))), nullptr);
    running();
    emit account().changed();
    AppLifecycle::instance().setStateForTesting(Qt::ApplicationInactive);
    AppLifecycle::instance().setStateForTesting(Qt::ApplicationActive);
    settle(200ms);
    EXPECT_EQ(runner().count(QStringLiteral("stopDorn")), 0);
    EXPECT_EQ(notices(), 0);
}

TEST(RunningTunnelHelpers, PendingAndStartedAndExpired) {
    struct Case {
        const char *state;
        bool busy;
        bool connectPending;
        bool pending;
    };
    // STARTED and STOPPING are not pending even with both flags set, while STARTING is pending
    // without either. STOPPED depends on the flags, one of them being enough. INVALID counts when
    // busy, but UNKNOWN does not.
    const Case cases[] = {
        {"STARTED", true, true, false},   {"STOPPING", true, true, false}, {"STOPPED", false, true, true},
        {"STARTING", false, false, true}, {"STOPPED", false, false, false}, {"STOPPED", true, false, true},
        {"INVALID", true, false, true},   {"UNKNOWN", true, false, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(connect_flow::isConnectionPending(QString::fromLatin1(c.state), c.busy, c.connectPending), c.pending)
            << c.state << ' ' << c.busy << ' ' << c.connectPending;

    // Both conditions have to hold: a past expiry does not count while the tunnel is still
    // STARTING, and an unreadable time does not count at all.
    const QString past = QStringLiteral("2020-01-01T00:00:00Z");
    EXPECT_TRUE(connect_flow::isStartedAndExpired(past, QStringLiteral("STARTED")));
    EXPECT_FALSE(connect_flow::isStartedAndExpired(past, QStringLiteral("STARTING")));
    EXPECT_FALSE(connect_flow::isStartedAndExpired(QStringLiteral("not a time"), QStringLiteral("STARTED")));
}

TEST(RunningTunnelHelpers, WaitUntilNotStartedLooksTwentyTimes) {
    test::ScopedTimings timings(Timings::current());
    // This test runs without the fixture, so it shortens the poll itself.
    Timings::current().expiryStopPoll = 5ms;
    int reads = 0;
    EXPECT_FALSE(*test::runTask(connect_flow::waitUntilNotStarted([&]() -> std::optional<QString> {
        ++reads;
        return QStringLiteral("STARTED");
    })));
    // The 21 reads have 20 pauses between them, so at 5ms a poll the wait gives up after about
    // 100ms and answers false.
    EXPECT_EQ(reads, 21);
    reads = 0;
    // A missing status counts as not started. The first two reads give STARTED and the third gives
    // nothing, which ends the wait with true after 3 reads.
    EXPECT_TRUE(*test::runTask(connect_flow::waitUntilNotStarted([&]() -> std::optional<QString> {
        return ++reads < 3 ? std::optional<QString>(QStringLiteral("STARTED")) : std::nullopt;
    })));
    EXPECT_EQ(reads, 3);
}

}  // namespace
}  // namespace orvo
