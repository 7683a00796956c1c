/*
 * Drives the tunnel state holder through its public calls and status events, and checks its state,
 * the messages shown and the calls that reach the fake runner. A test scripts the runner's
 * answers, creates the holder with make(), then acts through toggle(), refreshStatus() or event().
 * The runner's reply to a start or stop and its later status events arrive separately, so tests
 * place events before, during or after a held reply. Waiting is real time against the shortened
 * timings of the fixture, such as a 250 ms bound on a busy state, so the lengths of the pauses
 * matter.
 */
#include "tests/vpn/dorn_fixture.h"

#include "tests/support/log_capture.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QVariantMap>

using namespace orvo;
using namespace orvo::test;
using namespace std::chrono_literals;

namespace {

// Plain text of the configuration. The holder is given it in base64, and the runner must receive
// it decoded.
const QString kConfigText = QStringLiteral("{\"outbounds\":[]}");

using DornProviderTest = DornFixture;

// Runs one toggle from the stopped state for each row, with a new runner and holder, so that no
// scripted answer or recorded call carries over to the next row.
TEST_F(DornProviderTest, StartFlows) {
    struct Case {
        const char *name;
        QVariant check;
        // Scripted only when valid. The rows that leave it invalid expect no permission request at
        // all.
        QVariant request;
        QString config;
        QVariant start;  // invalid: the runner's own answer
        QStringList calls;
        // A start the runner accepted leaves the holder busy, because the reply brings no status
        // event; a failed one must release it.
        bool busyAfter;
        QString message;
        // True where the permission had to be requested and was granted: the start then follows
        // only after permissionWait.
        bool waits;
    };
    const QString good = encoded(kConfigText.toUtf8());
    const TunnelTexts &en = CatalogueTunnelTexts::english();
    const std::vector<Case> cases{
        {"permission given", true, {}, good, {}, {"checkDornPermission", "startDorn"}, true, {}, false},
        {"permission granted on request", false, true, good, {},
         {"checkDornPermission", "requestDornPermission", "startDorn"}, true, {}, true},
        {"permission refused", false, false, good, {}, {"checkDornPermission", "requestDornPermission"}, false,
         en.permissionDenied(), false},
        {"no configuration", true, {}, QString(), {}, {"checkDornPermission"}, false,
         QStringLiteral("Service configuration not available"), false},
        {"start refused", true, {}, good, false, {"checkDornPermission", "startDorn"}, false, en.startFailed(), false},
        {"configuration not base64", true, {}, QStringLiteral("%%%"), {}, {"checkDornPermission"}, false,
         en.startFailed(), false},
    };
    // A wait for the permission stands far apart from a flow that goes on at once.
    timings.timings().permissionWait = 2000ms;
    // The runner must be scripted after restart(), which replaces it, and before make() and the
    // toggle.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        runner->answer(QStringLiteral("checkDornPermission"), c.check);
        if (c.request.isValid()) runner->answer(QStringLiteral("requestDornPermission"), c.request);
        if (c.start.isValid()) runner->answer(QStringLiteral("startDorn"), c.start);
        make();
        // The list belongs to the fixture and outlives restart(), so a message from the previous
        // row would still be in it.
        shown.clear();
        // make() has already caused the status and log-path queries. Counting from here leaves
        // just the calls of the toggle.
        const int before = runner->methods().size();
        QObject view;
        QElapsedTimer clock;
        clock.start();
        // True here does not mean that the tunnel started: the rows with a refused or broken start
        // expect it as well.
        ASSERT_TRUE(toggle(&view, c.config));
        const auto elapsed = clock.elapsed();
        // Compares order as well as content. A missing or malformed configuration is noticed after
        // the permission check but before startDorn, so those rows end with a single call.
        EXPECT_EQ(runner->methods().mid(before), c.calls);
        EXPECT_EQ(dorn->isBusy(), c.busyAfter);
        // Even an accepted start leaves the status alone; it waits for the runner to report one.
        EXPECT_EQ(dorn->status(), QStringLiteral("STOPPED"));
        // Busy was shown at once; a failure clears it with a second notification.
        EXPECT_EQ(notifications, c.busyAfter ? 1 : 2);
        if (c.message.isEmpty()) {
            EXPECT_TRUE(shown.isEmpty());
        } else {
            ASSERT_EQ(shown.size(), 1);
            EXPECT_EQ(shown[0].text, c.message);
            EXPECT_EQ(shown[0].context, &view);
        }
        // The limits lie on both sides of the 2000 ms wait: a granted request takes at least that
        // long, while the other rows, the refused request among them, must end within 1500 ms.
        if (c.waits) {
            EXPECT_GE(elapsed, 2000);
        } else {
            EXPECT_LT(elapsed, 1500);
        }
        if (c.calls.contains("startDorn") && c.busyAfter) {
            EXPECT_EQ(runner->last("startDorn")->arguments.toMap().value("config").toString(), kConfigText);
        }
    }
}

// A refused start normally shows a message in the view that asked for it. Without a view, or with
// one destroyed in the meantime, the message is dropped, but the busy state must still end.
TEST_F(DornProviderTest, MessagesNeedAViewThatStillExists) {
    runner->answer(QStringLiteral("startDorn"), false);
    make();
    ASSERT_TRUE(toggle(nullptr, encoded("{}")));
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_FALSE(dorn->isBusy());

    // The view goes away while the start is on its way.
    runner->hold(QStringLiteral("startDorn"));
    // Held by pointer so that the test can destroy it between the call and its answer.
    auto view = std::make_unique<QObject>();
    bool done = false;
    spawn([&, v = view.get()]() -> QCoro::Task<void> {
        co_await dorn->toggle(v, encoded("{}"));
        done = true;
    });
    // The toggle without a view made the first call, so the second one marks that this start has
    // reached the runner. Destroying the view earlier would not test the case of a call in flight.
    ASSERT_TRUE(waitUntil([&] { return runner->count("startDorn") == 2; }));
    view.reset();
    for (auto &reply : runner->takeHeld(QStringLiteral("startDorn"))) reply.success(false);
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_FALSE(dorn->isBusy());
}

// A refused stop returns to the started state without a message. An accepted stop stays busy
// through STOPPING until STOPPED arrives.
TEST_F(DornProviderTest, StopFlows) {
    make();
    runner->hasConfiguration = true;
    event("STARTED");

    // The reply is false rather than an error, and the holder must give up its busy state by
    // itself since no event will follow.
    runner->answer(QStringLiteral("stopDorn"), false);
    ASSERT_TRUE(toggle(nullptr, {}));
    EXPECT_FALSE(dorn->isBusy());
    EXPECT_EQ(dorn->status(), QStringLiteral("STARTED"));
    EXPECT_TRUE(shown.isEmpty());

    runner->answer(QStringLiteral("stopDorn"), true);
    QObject view;
    ASSERT_TRUE(toggle(&view, {}));
    EXPECT_TRUE(dorn->isBusy());
    // Two stops, the refused one and this one: a toggle in the started state asks for a stop even
    // with no configuration given.
    EXPECT_EQ(runner->count("stopDorn"), 2);
    EXPECT_EQ(runner->count("startDorn"), 0);
    event("STOPPING");
    EXPECT_TRUE(dorn->isBusy());
    event("STOPPED");
    EXPECT_FALSE(dorn->isBusy());
    EXPECT_TRUE(shown.isEmpty());
}

// First the states in which a toggle must make no call, then a second toggle while a first start
// is still unanswered.
TEST_F(DornProviderTest, ToggleDoesNothingWhileBusyOrBetweenStatesOrInAnUnknownState) {
    make();
    runner->hasConfiguration = true;
    for (const char *state : {"STARTING", "STOPPING", "UNKNOWN"}) {
        SCOPED_TRACE(state);
        event(state);
        // Taken after the event, so that the comparison below covers just the toggle.
        const int calls = runner->methods().size();
        notifications = 0;
        // In UNKNOWN canToggle() is true although toggle() then does nothing: it reflects the lack
        // of a busy state, not whether a call would follow.
        EXPECT_EQ(dorn->canToggle(), QString(state) == "UNKNOWN");
        ASSERT_TRUE(toggle(nullptr, encoded("{}")));
        spinFor(30ms);
        EXPECT_EQ(runner->methods().size(), calls);
        EXPECT_EQ(notifications, 0);
        // No call was made, so nothing would ever end a busy state: none is set.
        EXPECT_EQ(dorn->isBusy(), QString(state) != "UNKNOWN");
    }

    event("STOPPED");
    runner->hold(QStringLiteral("startDorn"));
    bool first = false;
    // Spawned instead of run to its end, because the held reply keeps this toggle waiting while
    // the test goes on.
    spawn([&]() -> QCoro::Task<void> {
        co_await dorn->toggle(nullptr, encoded("{}"));
        first = true;
    });
    ASSERT_TRUE(waitUntil([&] { return runner->count("startDorn") == 1; }));
    EXPECT_FALSE(dorn->canToggle());
    notifications = 0;
    ASSERT_TRUE(toggle(nullptr, encoded("{}")));
    EXPECT_EQ(runner->count("startDorn"), 1);
    // The count covers the whole test, so it also shows that the toggles in the loop above asked
    // for no permission.
    EXPECT_EQ(runner->count("checkDornPermission"), 1);
    EXPECT_EQ(notifications, 0);
    for (auto &reply : runner->takeHeld(QStringLiteral("startDorn"))) reply.success(true);
    // The coroutine writes to a local variable by reference, so it has to end before the test
    // returns.
    ASSERT_TRUE(waitUntil([&] { return first; }));
}

// After every status event, busy holds exactly in "STARTING" and "STOPPING", whatever
// order the events come in and whether a start is still on its way.
TEST_F(DornProviderTest, BusyFollowsEveryEventOrder) {
    const std::vector<QStringList> orders{
        {"STARTING", "STARTED"},
        {"STARTED"},
        {"STOPPED"},
        {"STARTING", "STOPPED"},
        {"INVALID"},
        {"STARTING", "STARTING", "STARTED", "STARTED"},
        {"UNKNOWN", "STARTING", "INVALID"},
        {"STARTED", "STOPPING", "STARTING", "STOPPED"},
        {"STOPPING"},
    };
    make();
    // The runner is kept for the whole test and its call count keeps growing: nine orders in two
    // rounds give 18 starts.
    int starts = 0;
    for (const bool duringTheCall : {false, true}) {
        for (const auto &order : orders) {
            SCOPED_TRACE((order.join(',') + (duringTheCall ? " during the call" : "")).toStdString());
            // Brings the holder back from whatever state the previous order ended in, such as
            // STOPPING, so that the next toggle is a start. A repeated state must notify too, or
            // event() would fail here when the holder is already stopped.
            event("STOPPED");
            ASSERT_FALSE(dorn->isBusy());
            // A held start keeps the toggle waiting while the events arrive. Otherwise the default
            // answer ends the toggle before the first event.
            if (duringTheCall)
                runner->hold(QStringLiteral("startDorn"));
            else
                runner->unscript(QStringLiteral("startDorn"));
            bool done = false;
            spawn([&]() -> QCoro::Task<void> {
                co_await dorn->toggle(nullptr, encoded("{}"));
                done = true;
            });
            ++starts;
            // With the reply held, the call reaching the runner is all there is to wait for; done
            // cannot become true yet.
            ASSERT_TRUE(waitUntil([&] { return runner->count("startDorn") == starts && (duringTheCall || done); }));
            EXPECT_TRUE(dorn->isBusy());
            for (const auto &state : order) {
                event(state);
                EXPECT_EQ(dorn->isBusy(), state == "STARTING" || state == "STOPPING") << state.toStdString();
            }
            // The start's answer after the events changes nothing of it.
            for (auto &reply : runner->takeHeld(QStringLiteral("startDorn"))) reply.success(true);
            // With STARTING, STARTED during the call, busy is already false when the reply comes,
            // and the accepted start must not set it again. With STOPPING as the last event it
            // must stay true.
            ASSERT_TRUE(waitUntil([&] { return done; }));
            EXPECT_EQ(dorn->isBusy(), order.last() == "STARTING" || order.last() == "STOPPING");
        }
    }
}

// The bound is 250 ms in this fixture. When it passes without an event, the holder queries the
// runner and takes the state from the answer.
TEST_F(DornProviderTest, ABusyStateNoEventEndsIsClearedAfterTheBoundAndTheRunnerIsAsked) {
    make();
    // The runner takes the start, then reports nothing, and is started when asked.
    ASSERT_TRUE(toggle(nullptr, encoded("{}")));
    ASSERT_TRUE(dorn->isBusy());
    // Has to follow the toggle, because the runner's default answer to startDorn sets this flag.
    runner->hasConfiguration = false;  // its status answer comes without an event
    // Assigned directly rather than through sendStatus(), which would also send the event whose
    // absence is being tested.
    runner->state = QStringLiteral("STARTED");
    const int asked = runner->count("getDornStatus");
    // Well within the 250 ms bound, so the holder must neither have asked nor have given up yet.
    spinFor(150ms);
    EXPECT_TRUE(dorn->isBusy());
    ASSERT_TRUE(waitUntil([&] { return dorn->status() == "STARTED"; }, 2s));
    EXPECT_FALSE(dorn->isBusy());
    EXPECT_EQ(runner->count("getDornStatus"), asked + 1);
    EXPECT_TRUE(dorn->connectedSince().has_value());

    // A transition that never ends is asked about again after each bound, and stays busy
    // while the runner says it lasts.
    runner->hasConfiguration = true;
    event("STOPPING");
    ASSERT_TRUE(dorn->isBusy());
    runner->hasConfiguration = false;
    const int before = runner->count("getDornStatus");
    // Two more queries need two bounds, about 500 ms, which shows that the bound starts again when
    // the answer is still a transition.
    ASSERT_TRUE(waitUntil([&] { return runner->count("getDornStatus") >= before + 2; }, 3s));
    spinFor(20ms);
    EXPECT_EQ(dorn->status(), QStringLiteral("STOPPING"));
    EXPECT_TRUE(dorn->isBusy());
    runner->hasConfiguration = true;
    event("STOPPED");
    EXPECT_FALSE(dorn->isBusy());
    const int settled = runner->count("getDornStatus");
    // Longer than one bound: a timer left running after STOPPED would have caused another query by
    // now.
    spinFor(400ms);
    EXPECT_EQ(runner->count("getDornStatus"), settled);
}

// The bound applies to waiting for an event after the reply, not to waiting for the reply itself.
TEST_F(DornProviderTest, TheBoundDoesNotCutAStartCallShort) {
    make();
    runner->hold(QStringLiteral("startDorn"));
    bool done = false;
    spawn([&]() -> QCoro::Task<void> {
        co_await dorn->toggle(nullptr, encoded("{}"));
        done = true;
    });
    // The runner may wait minutes for the user to approve its system extension.
    spinFor(700ms);
    EXPECT_TRUE(dorn->isBusy());
    EXPECT_FALSE(done);
    for (auto &reply : runner->takeHeld(QStringLiteral("startDorn"))) reply.success(true);
    ASSERT_TRUE(waitUntil([&] { return done; }));
    // The accepted start is still waiting for its event. None comes, so the bound ends the busy
    // state and the status stays STOPPED.
    EXPECT_TRUE(dorn->isBusy());
    ASSERT_TRUE(waitUntil([&] { return !dorn->isBusy(); }, 2s));
    EXPECT_EQ(dorn->status(), QStringLiteral("STOPPED"));
}

// A status answer describes the moment it was given. The holder drops it if an event or a toggle
// has overtaken it, so that an old answer cannot undo newer state.
TEST_F(DornProviderTest, AStatusAnswerIsTakenOnlyWhenNothingChangedMeanwhile) {
    make();
    // With a configuration the runner would follow its answer with a status event, and the test
    // could not tell which of the two changed the state.
    runner->hasConfiguration = false;

    // Adopted: the state was the one asked about and nothing is under way.
    runner->state = QStringLiteral("STARTED");
    ASSERT_TRUE(runTask(dorn->refreshStatus()));
    EXPECT_EQ(dorn->status(), QStringLiteral("STARTED"));
    EXPECT_TRUE(dorn->connectedSince().has_value());
    EXPECT_TRUE(dorn->isRuleSetTimerActive());
    // An adopted answer has the same effects as an event: leaving STARTED ends the connection time
    // and the refresh timer, and a transition makes the holder busy.
    runner->state = QStringLiteral("STARTING");
    ASSERT_TRUE(runTask(dorn->refreshStatus()));
    EXPECT_TRUE(dorn->isBusy());
    EXPECT_FALSE(dorn->connectedSince().has_value());
    EXPECT_FALSE(dorn->isRuleSetTimerActive());
    runner->hasConfiguration = true;
    event("STOPPED");

    // Dropped: an event changed the state while the answer was on its way.
    runner->hold(QStringLiteral("getDornStatus"));
    const int asked = runner->count("getDornStatus");
    bool done = false;
    spawn([&]() -> QCoro::Task<void> {
        co_await dorn->refreshStatus();
        done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return runner->count("getDornStatus") > asked; }));
    // The query was made in STOPPED, the event moves the holder to STARTED, and the late STOPPED
    // below must not move it back.
    event("STARTED");
    for (auto &reply : runner->takeHeld(QStringLiteral("getDornStatus"))) reply.success(QStringLiteral("STOPPED"));
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(dorn->status(), QStringLiteral("STARTED"));

    // Dropped: a stop is under way.
    runner->unscript(QStringLiteral("getDornStatus"));
    runner->hold(QStringLiteral("stopDorn"));
    bool stopped = false;
    spawn([&]() -> QCoro::Task<void> {
        // The holder is in STARTED, so this toggle is a stop and needs no configuration.
        co_await dorn->toggle(nullptr);
        stopped = true;
    });
    ASSERT_TRUE(waitUntil([&] { return runner->count("stopDorn") == 1; }));
    runner->hasConfiguration = false;
    runner->state = QStringLiteral("STOPPED");
    // The answer says STOPPED and the status has not changed since the query, yet the pending stop
    // alone is reason enough to ignore it.
    ASSERT_TRUE(runTask(dorn->refreshStatus()));
    EXPECT_EQ(dorn->status(), QStringLiteral("STARTED"));
    EXPECT_TRUE(dorn->isBusy());
    for (auto &reply : runner->takeHeld(QStringLiteral("stopDorn"))) reply.success(true);
    ASSERT_TRUE(waitUntil([&] { return stopped; }));
}

// The refresh is tied to one connection: it runs once after the delay, a repeated STARTED does not
// restart it, and leaving STARTED cancels it.
TEST_F(DornProviderTest, TheRuleSetRefreshRunsOnceAConnectionHasLasted) {
    timings.timings().ruleSetRefreshDelay = 200ms;
    make();
    runner->hasConfiguration = true;
    event("STARTED");
    ASSERT_TRUE(dorn->connectedSince().has_value());
    EXPECT_TRUE(dorn->isRuleSetTimerActive());
    const QDateTime since = *dorn->connectedSince();
    spinFor(20ms);
    event("STARTED");  // already started: not a new connection
    EXPECT_EQ(dorn->connectedSince(), std::optional<QDateTime>(since));
    ASSERT_TRUE(waitUntil([&] { return ruleSetRefreshes == 1; }));
    EXPECT_TRUE(dorn->ruleSetRefreshDone());
    // Longer than the 200 ms delay, so a repeating timer or one restarted by the second STARTED
    // would show up as a second refresh.
    spinFor(300ms);
    EXPECT_EQ(ruleSetRefreshes, 1);

    // A connection that ends before the delay never refreshes.
    event("STOPPED");
    EXPECT_FALSE(dorn->connectedSince().has_value());
    event("STARTED");
    // The mark belongs to a connection, so the new one begins without it although the earlier one
    // had its refresh.
    EXPECT_FALSE(dorn->ruleSetRefreshDone());
    spinFor(50ms);
    // STOPPING is enough to cancel; the holder does not wait for STOPPED. The connection has
    // lasted about 50 ms of the 200 ms needed.
    event("STOPPING");
    EXPECT_FALSE(dorn->isRuleSetTimerActive());
    EXPECT_FALSE(dorn->connectedSince().has_value());
    spinFor(300ms);
    EXPECT_EQ(ruleSetRefreshes, 1);
}

// Moves the clock without letting that time pass for the timer, so a due refresh can be found only
// by comparing times on resume.
TEST_F(DornProviderTest, ResumingPastTheDelayRunsTheMissedRefreshOnce) {
    ScopedClockOffset clock;
    make();
    runner->hasConfiguration = true;
    event("STARTED");
    ASSERT_TRUE(dorn->isRuleSetTimerActive());

    // Table of resumes: how far the clock has moved since STARTED, and the refreshes by then.
    const std::vector<std::pair<std::chrono::milliseconds, int>> resumes{
        {0ms, 0},
        {590s, 0},
        {600s, 1},  // the timer could not fire in the background
        {700s, 1},  // once per connection
    };
    std::chrono::milliseconds moved{0};
    for (const auto &[at, expected] : resumes) {
        SCOPED_TRACE(at.count());
        // The rows count from STARTED but advance() takes a step, so going from the 590 s row to
        // the 600 s row moves the clock by 10 s.
        clock.advance(at - moved);
        moved = at;
        const int asked = runner->count("getDornStatus");
        dorn->onAppResumed();
        ASSERT_TRUE(waitUntil([&] { return runner->count("getDornStatus") > asked; }));
        // Resuming makes the runner answer and also send STARTED again. That repeat must not begin
        // a new connection, or the time would count from zero and the 600 s row would find nothing
        // due.
        spinFor(30ms);
        EXPECT_EQ(ruleSetRefreshes, expected);
    }
    EXPECT_FALSE(dorn->isRuleSetTimerActive());
    EXPECT_EQ(dorn->status(), QStringLiteral("STARTED"));
}

// Without a started tunnel the request fails before it reaches the runner. The outer optional
// comes from running the task; the bool in it is the result.
TEST_F(DornProviderTest, RouteModeOnlyForAStartedTunnel) {
    make();
    EXPECT_EQ(runTask(dorn->selectRouteMode(true)), std::optional<bool>(false));
    EXPECT_EQ(runner->count("selectOutbound"), 0);

    runner->hasConfiguration = true;
    event("STARTED");
    // The runner lacks the method.
    EXPECT_EQ(runTask(dorn->selectRouteMode(true)), std::optional<bool>(false));
    runner->answer(QStringLiteral("selectOutbound"), true);
    for (const bool global : {true, false}) {
        // The group stays the same for both modes, and just the outbound tag changes with the
        // flag.
        EXPECT_EQ(runTask(dorn->selectRouteMode(global)), std::optional<bool>(true));
        EXPECT_EQ(runner->last("selectOutbound")->arguments.toMap(),
                  (QVariantMap{{"groupTag", "DomesticSplit"}, {"outboundTag", global ? "Proxy" : "direct-out"}}));
    }
}

// The label names what the button does or is doing, while the text names the tunnel state, so a
// busy STARTED reads "Disconnecting..." on the button but "Connected" as text.
TEST_F(DornProviderTest, LabelsTextsAndColoursByState) {
    struct German final : TunnelTexts {
        QString connecting() const override { return "Verbinde..."; }
        QString disconnecting() const override { return "Trenne..."; }
        QString connectAction() const override { return "Verbinden"; }
        QString disconnectAction() const override { return "Trennen"; }
        QString connected() const override { return "Verbunden"; }
        QString disconnected() const override { return "Getrennt"; }
        QString permissionDenied() const override { return "-"; }
        QString startFailed() const override { return "-"; }
    };
    make();
    QObject germanView;
    // The lookup returns a reference, so the object is static to outlive the holder that uses it.
    static const German german;
    dorn->setTextsLookup([&](const QObject *context) -> const TunnelTexts & {
        return context == &germanView ? static_cast<const TunnelTexts &>(german) : CatalogueTunnelTexts::english();
    });
    runner->hasConfiguration = true;
    struct Row {
        const char *state;
        bool busy;
        const char *label;
        const char *text;
        const ColorSwatch &colour;
    };
    const std::vector<Row> rows{
        {"STARTING", true, "Connecting...", "Connecting...", ColorSwatch::orange()},
        {"STOPPING", true, "Disconnecting...", "Disconnecting...", ColorSwatch::orange()},
        {"STARTED", false, "Disconnect", "Connected", ColorSwatch::green()},
        {"STARTED", true, "Disconnecting...", "Connected", ColorSwatch::green()},
        {"STOPPED", false, "Connect", "Disconnected", ColorSwatch::red()},
        {"STOPPED", true, "Connecting...", "Disconnected", ColorSwatch::red()},
        {"INVALID", false, "Connect", "Disconnected", ColorSwatch::red()},
        {"INVALID", true, "Connecting...", "Disconnected", ColorSwatch::red()},
        {"UNKNOWN", false, "Connect", "Disconnected", ColorSwatch::red()},
    };
    // Unanswered calls keep the holder busy in STARTED, STOPPED and INVALID, where the status
    // alone does not make it so.
    runner->hold(QStringLiteral("startDorn"));
    runner->hold(QStringLiteral("stopDorn"));
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.state) + (row.busy ? " busy" : ""));
        event(row.state);
        // STARTING and STOPPING are busy from the event itself. UNKNOWN has no busy row because a
        // toggle does nothing there, whereas INVALID can be started like STOPPED.
        if (row.busy && !dorn->isBusy()) {
            // A start or stop on its way.
            spawn([&]() -> QCoro::Task<void> { co_await dorn->toggle(nullptr, encoded("{}")); });
            ASSERT_TRUE(waitUntil([&] { return dorn->isBusy() && !runner->methods().isEmpty(); }));
            // Busy is set before the permission check is answered. The pause lets the toggle get
            // as far as its held call, so that the loop at the end finds the reply.
            spinFor(20ms);
        }
        ASSERT_EQ(dorn->isBusy(), row.busy);
        EXPECT_EQ(dorn->buttonLabel(), QString(row.label));
        EXPECT_EQ(dorn->statusText(), QString(row.text));
        EXPECT_EQ(dorn->statusColor(), row.colour);
        if (QString(row.state) == "STARTED" && !row.busy) {
            EXPECT_EQ(dorn->buttonLabel(&germanView), QStringLiteral("Trennen"));
            EXPECT_EQ(dorn->statusText(&germanView), QStringLiteral("Verbunden"));
        }
    }
    // One stop and two starts are still waiting; answering them lets their coroutines end.
    for (const auto &m : {"startDorn", "stopDorn"})
        for (auto &reply : runner->takeHeld(m)) reply.success(true);

    EXPECT_EQ(ColorSwatch::green().primary(), QColor("#4CAF50"));
    EXPECT_EQ(ColorSwatch::green().shade(50), QColor("#E8F5E9"));
    EXPECT_EQ(ColorSwatch::orange().primary(), QColor("#FF9800"));
    EXPECT_EQ(ColorSwatch::orange().shade(900), QColor("#E65100"));
    EXPECT_EQ(ColorSwatch::red().primary(), QColor("#F44336"));
    EXPECT_EQ(ColorSwatch::red().shade(700), QColor("#D32F2F"));
    // A shade outside the palette gives an invalid colour, not the nearest one.
    EXPECT_FALSE(ColorSwatch::red().shade(550).isValid());
}

// The search goes from the view up through its parents and looks for a holder among their
// children. For the button it passes the screen and finds the holder under the root.
TEST_F(DornProviderTest, ViewsFindTheHolderOfTheirNearestOwner) {
    make();
    QObject root;
    dorn->setParent(&root);
    // Declared after its parent and therefore destroyed before it, so the parent does not try to
    // delete an object on the stack.
    QObject screen(&root);
    QObject button(&screen);
    EXPECT_EQ(findDornProvider(&button), dorn.get());
    EXPECT_EQ(findDornProvider(&root), dorn.get());
    QObject elsewhere;
    QObject child(&elsewhere);
    EXPECT_EQ(findDornProvider(&child), nullptr);
    EXPECT_EQ(findDornProvider(nullptr), nullptr);
    // The fixture's unique_ptr owns the holder. Left as a child, it would be deleted by root at
    // the end of the test and then a second time by the fixture.
    dorn->setParent(nullptr);
}

// Uses the holder through the TunnelControl interface, where a stop is not a toggle: in STOPPED it
// must do nothing rather than start the tunnel.
TEST_F(DornProviderTest, TheServiceSideStopsOnlyAStartedTunnel) {
    make();
    TunnelControl &control = *dorn;
    ASSERT_TRUE(runTask(control.stopTunnel()));
    EXPECT_EQ(runner->count("stopDorn"), 0);
    EXPECT_EQ(control.tunnelStatus(), QStringLiteral("STOPPED"));

    runner->hasConfiguration = true;
    event("STARTED");
    ASSERT_TRUE(runTask(control.stopTunnel()));
    EXPECT_EQ(runner->count("stopDorn"), 1);
    EXPECT_TRUE(control.tunnelBusy());
    EXPECT_TRUE(shown.isEmpty());
    event("STOPPED");
    EXPECT_EQ(control.tunnelStatus(), QStringLiteral("STOPPED"));
    EXPECT_FALSE(control.tunnelBusy());
}

// After dispose() the holder keeps its last status and ignores events, toggles and resumes, and
// the channel it was given is disposed with it.
TEST_F(DornProviderTest, DisposeEndsEverything) {
    timings.timings().ruleSetRefreshDelay = 100ms;
    // Set before make(), which triggers the path query. A path is enough for polling to begin,
    // even if no file exists there.
    runner->logPath = QStringLiteral("/nonexistent/debug.log");
    make();
    runner->hasConfiguration = true;
    event("STARTED");
    ASSERT_TRUE(waitUntil([&] { return dorn->isLogPolling(); }));
    dorn->dispose();
    EXPECT_TRUE(dorn->isDisposed());
    EXPECT_TRUE(core->isDisposed());
    EXPECT_FALSE(dorn->isLogPolling());
    EXPECT_FALSE(dorn->isRuleSetTimerActive());
    notifications = 0;
    runner->sendStatus(QStringLiteral("STOPPED"));
    // In STARTED this would otherwise send stopDorn; the count at the end shows that it did not.
    ASSERT_TRUE(runTask(dorn->toggle(nullptr)));
    EXPECT_EQ(runTask(dorn->selectRouteMode(true)), std::optional<bool>(false));
    dorn->onAppResumed();
    // Twice the refresh delay, so a timer that survived dispose() would have fired by now.
    spinFor(200ms);
    EXPECT_EQ(notifications, 0);
    EXPECT_EQ(dorn->status(), QStringLiteral("STARTED"));
    EXPECT_EQ(runner->count("stopDorn"), 0);
    EXPECT_EQ(ruleSetRefreshes, 0);
}

}  // namespace
