/*
 * Drives a NodeSelection through background probe passes, connect reorders and the start that
 * follows, with scripted latencies in place of a real network. The fixture's dependencies read its
 * fields when called, so a test sets a field and then delivers the change through setTunnel,
 * lifecycle, notify or the monitor. Probes look names up in LatencyResolver and connect to
 * ClosingServer on loopback; the outcome is read from accessors and captured log lines. Passes are
 * asynchronous, so settle() comes before checks on a finished pass. Long intervals are skipped by
 * advancing the clock, while debounce and probe waits run in real, shortened time.
 */
#include "app/service/core/clock.h"
#include "app/service/storage/preferences.h"
#include "app/service/transport/resolver.h"
#include "app/service/core/shared_result.h"
#include "app/service/core/timings.h"
#include "app/service/core/outside_json.h"
#include "app/vpn/config_helper.h"
#include "app/vpn/node_probe.h"
#include "app/vpn/node_selection.h"
#include "app/vpn/probe_queue.h"
#include "tests/support/fake_connectivity_monitor.h"
#include "tests/support/log_capture.h"
#include "tests/support/run_task.h"
#include "tests/support/scoped_timings.h"
#include "tests/support/temp_dir.h"

#include <QtCore/QTimer>
#include <QtGui/QWindow>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

using namespace orvo;
using namespace std::chrono_literals;
using json = nlohmann::ordered_json;
using orvo::test::runTask;
using orvo::test::waitUntil;

namespace {

// The condition never holds, so this uses up the whole limit. It serves where a test must give
// pending work time to happen and has no state to wait for.
void spinFor(std::chrono::milliseconds limit) {
    waitUntil([] { return false; }, limit);
}

// Every known name is on loopback after its own delay, and the probe's stopwatch reads
// that delay as the node's latency: the order the test scripts is the order measured,
// however long a busy machine pauses. A held name answers only at release(). Unknown
// names fail, so their probes fail.
class LatencyResolver : public Resolver {
public:
    // Negative, so it cannot be mistaken for a real delay. The stopwatch clamps it to 0, which
    // means a held node reads as 0 ms once it is released.
    static constexpr int kHeld = -1;
    std::map<QString, int> delays;
    QStringList lookups;
    // Counts lookups that have started and not yet resumed. The fixture's destructor waits for 0,
    // because a suspended lookup touches this object again when it resumes.
    int pending = 0;

    // The factory captures this object, so the destructor has to take it out again. The latency is
    // copied when the reading is created: with n4.test at 120 the reading gives 120, even if
    // setLatencies changes the map while that probe runs. An unknown name reads 0, which does not
    // matter because its lookup fails.
    LatencyResolver() {
        ProbeStopwatch::setFactoryForTesting([this](const QString &server) -> ProbeStopwatch::Reading {
            const auto it = delays.find(server);
            const qint64 latency = it == delays.end() ? 0 : std::max(it->second, 0);
            return [latency] { return latency; };
        });
    }
    ~LatencyResolver() override { ProbeStopwatch::setFactoryForTesting({}); }

    // Copies of a SharedResult share one outcome, so setting it wakes every lookup that is waiting
    // on the current one. The fresh result put in its place makes names looked up afterwards wait
    // for the next release().
    void release() {
        held_.set(true);
        held_ = SharedResult<bool>();
    }

    // Everything needed from the map is read before the wait, since setLatencies may clear it
    // while the lookup is suspended and leave the iterator dangling. A known name with delay 120
    // answers after 120 ms; an unknown one fails through a 0 ms timer, so that failure also
    // arrives from the event loop and not inside the call.
    QCoro::Task<ResolveResult> lookup(QString host) override {
        lookups << host;
        const auto it = delays.find(host);
        const bool known = it != delays.end();
        ++pending;
        // A held name takes a copy of the shared gate and gets no timer. Other names get a result
        // of their own, so release() does not cut their delays short.
        SharedResult<bool> later = known && it->second == kHeld ? held_ : SharedResult<bool>();
        if (!known || it->second != kHeld)
            QTimer::singleShot(known ? it->second : 0, [later]() mutable { later.set(true); });
        co_await later.wait();
        --pending;
        if (!known) co_return ResolveResult{{}, QStringLiteral("Host not found")};
        co_return ResolveResult{{QHostAddress(QHostAddress::LocalHost)}, {}};
    }

private:
    SharedResult<bool> held_;
};

// Accepts and closes at once.
class ClosingServer : public QTcpServer {
public:
    // Port 0 lets the system pick a free port, which node() then writes into the configuration.
    // The TCP connect of a probe therefore succeeds and the socket is dropped right after. The
    // inner loop is needed because several connections can be pending when the signal arrives.
    ClosingServer() {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                socket->abort();
                socket->deleteLater();
            }
        });
        listen(QHostAddress::LocalHost, 0);
    }
};

using Strings = std::vector<std::string>;

// Gives the text form the selection takes for a configuration: the JSON dump in Base64. The
// ordered JSON type keeps keys in insertion order, so encoding an equally built configuration
// twice gives the same text, which the tests for an unchanged configuration rely on.
QString encode(const json &config) { return QString::fromLatin1(QByteArray::fromStdString(config.dump()).toBase64()); }

json decode(const QString &text) {
    return json::parse(QByteArray::fromBase64(text.toLatin1()).toStdString());
}

// An unknown tag gives an empty list. A tag that belongs to a node instead of a group throws,
// because a node has no "outbounds" member.
Strings membersOf(const json &config, const std::string &tag) {
    for (const auto &o : config.at("outbounds"))
        if (o.at("tag") == tag) return o.at("outbounds").get<Strings>();
    return {};
}

json group(const std::string &type, const std::string &tag, const Strings &members) {
    return json{{"type", type}, {"tag", tag}, {"outbounds", members}};
}

// Members are destroyed in reverse order, so the selection goes before the queue, preferences,
// resolver and monitor declared above it. The destructor still winds the selection down by hand,
// because coroutines may be suspended at that point.
struct NodeSelectionTest : ::testing::Test {
    orvo::test::ScopedTimings timings{Timings::current()};
    orvo::test::ScopedClockOffset clock;
    orvo::test::FakeConnectivityMonitor monitor{{ConnectionKind::wifi}};
    LatencyResolver resolver;
    ClosingServer server;
    orvo::test::TempDir dir;
    std::unique_ptr<IniPreferences> prefs;
    ProbeQueue queue;
    std::unique_ptr<NodeSelection> selection;
    orvo::test::LogCapture logs;

    // The state the selection is attached to.
    QString status = QStringLiteral("STOPPED");
    bool busy = false;
    // Empty means that no configuration is cached. Changing it tells the selection nothing by
    // itself; a test follows with notify(cacheListeners) or starts a pass in another way.
    std::optional<QString> cachedConfig;
    std::optional<QString> zone;
    std::set<QString> blocked;
    // What the runner says when asked for its state. It is kept apart from status, the provider's
    // view, so that a test can make the two disagree.
    QString nativeAnswer = QStringLiteral("STOPPED");
    int nativeQueries = 0;
    // Gate behind the cacheReady dependency. The constructor opens it, so passes normally run at
    // once; a test that needs a pass to wait puts a fresh result here before attaching.
    SharedResult<bool> cacheLoaded;
    // Unsubscribing empties a slot and does not erase it. Each subscription remembers its index,
    // and erasing would shift the indexes of the later ones.
    std::vector<std::function<void()>> providerListeners, cacheListeners;
    std::vector<std::function<void(Qt::ApplicationState)>> lifecycleListeners;

    // The shortened times keep a useful order: the 80 ms debounce is long enough to act within,
    // and the 300 ms connect wait ends well before the 2 s connect and 3 s job limits of a probe.
    // Six equal latencies of 120 ms give a neutral start in which every node is reachable.
    NodeSelectionTest() {
        auto &t = timings.timings();
        t.nodeSelectionDebounce = 80ms;
        t.probeJob = 3000ms;
        t.probeTcpConnect = 2000ms;
        t.connectProbeWait = 300ms;
        Resolver::setInstance(&resolver);
        prefs = std::make_unique<IniPreferences>(dir.filePath(QStringLiteral("prefs.ini")));
        setLatencies({{1, 120}, {2, 120}, {3, 120}, {4, 120}, {5, 120}, {6, 120}});
        cachedConfig = encode(config());
        cacheLoaded.set(true);
        selection = std::make_unique<NodeSelection>(&queue);
    }

    // The order matters. Detaching comes first, then the held lookups are released so that their
    // probes can end, and the wait covers both lookups and probes. After that the selection is
    // destroyed, coroutines still waiting for the cache are let go, and the resolver is
    // unregistered before the member itself dies.
    ~NodeSelectionTest() override {
        if (selection) selection->detach();
        resolver.release();
        waitUntil([this] { return resolver.pending == 0 && (!selection || selection->inFlight() == 0); });
        spinFor(20ms);
        selection.reset();
        cacheLoaded.release();
        spinFor(10ms);
        Resolver::setInstance(nullptr);
    }

    // Latency in milliseconds per node number; a node left out fails its probe.
    void setLatencies(const std::map<int, int> &byNode) {
        // Replaces the whole script, so names left over from an earlier call fail from now on. An
        // entry {4, 120} becomes n4.test with 120 ms.
        resolver.delays.clear();
        for (const auto &[n, ms] : byNode) resolver.delays[QStringLiteral("n%1.test").arg(n)] = ms;
    }

    // All nodes share the one loopback port and differ by server name, so the name alone decides
    // which latency a node gets.
    json node(int n) const {
        return json{{"type", "shadowsocks"},
                    {"tag", "n" + std::to_string(n)},
                    {"server", "n" + std::to_string(n) + ".test"},
                    {"server_port", server.serverPort()},
                    {"method", "aes-128-gcm"}};
    }

    // A selector in front of "auto" (n1..n6) and the country groups DE (n5, n6) and US (n1, n2).
    json config() const {
        // Tests address outbounds by position: 0 is the selector, 1 to 3 are the groups auto, DE
        // and US, and 4 to 9 are n1 to n6. Putting a group in front of them shifts those indexes.
        json outbounds = json::array({group("selector", "Proxy", {"auto", "DE", "US", "n1", "n2", "n3", "n4", "n5", "n6"}),
                                      group("urltest", "auto", {"n1", "n2", "n3", "n4", "n5", "n6"}),
                                      group("urltest", "DE", {"n5", "n6"}), group("urltest", "US", {"n1", "n2"})});
        for (int n = 1; n <= 6; ++n) outbounds.push_back(node(n));
        // A direct outbound is not counted as a node, which is why reports on this configuration
        // say nodes=6.
        outbounds.push_back(json{{"type", "direct"}, {"tag", "direct"}});
        return json{{"outbounds", outbounds}, {"route", {{"final", "Proxy"}}}};
    }

    // The returned function keeps a reference to the vector, so the vector has to outlive every
    // subscription made through it. The index is taken after the push and stays valid because
    // slots are emptied in place.
    static NodeSelectionDeps::Listen listenInto(std::vector<std::function<void()>> &listeners) {
        return [&listeners](std::function<void()> callback) -> NodeSelectionDeps::Unsubscribe {
            listeners.push_back(std::move(callback));
            const std::size_t i = listeners.size() - 1;
            return [&listeners, i] { listeners[i] = nullptr; };
        };
    }

    // Each call builds a new set of callbacks over the same fixture, so one test can attach
    // repeatedly. The callbacks read the fields when they are called, which lets a test change
    // status, zone or blocked codes after attaching.
    NodeSelectionDeps deps() {
        NodeSelectionDeps d;
        d.listenProvider = listenInto(providerListeners);
        d.status = [this] { return status; };
        d.busy = [this] { return busy; };
        d.listenCache = listenInto(cacheListeners);
        d.cachedConfig = [this] { return cachedConfig; };
        d.selectedZone = [this] { return zone; };
        d.cacheReady = [this]() -> QCoro::Task<void> { co_await cacheLoaded.wait(); };
        d.isZoneBlocked = [this](const QString &code) { return blocked.count(code) > 0; };
        d.nativeStatus = [this]() -> QCoro::Task<QString> {
            ++nativeQueries;
            // A copy: g++ 12 moves a member named in co_return out of the object.
            const QString answer = nativeAnswer;
            co_return answer;
        };
        // A raw pointer: the preferences must stay alive as long as a selection attached with them
        // may use them. A test that swaps the preferences therefore replaces the selection first.
        d.preferences = prefs.get();
        d.listenLifecycle = [this](std::function<void(Qt::ApplicationState)> callback) -> NodeSelectionDeps::Unsubscribe {
            lifecycleListeners.push_back(std::move(callback));
            const std::size_t i = lifecycleListeners.size() - 1;
            return [this, i] { lifecycleListeners[i] = nullptr; };
        };
        return d;
    }

    // Walks a copy because a callback may subscribe or unsubscribe, which would change or
    // reallocate the vector under the loop. A listener removed during the round is consequently
    // still called once from the copy.
    static void notify(const std::vector<std::function<void()>> &listeners) {
        const auto copy = listeners;
        for (const auto &l : copy)
            if (l) l();
    }
    // Both fields are set before anybody is told, since listeners read them back through the
    // dependencies. Notifying between the two would show a state that the test did not script,
    // such as STOPPED with the old busy flag.
    void setTunnel(const char *state, bool isBusy) {
        status = QString::fromLatin1(state);
        busy = isBusy;
        notify(providerListeners);
    }
    void lifecycle(Qt::ApplicationState state) {
        const auto copy = lifecycleListeners;
        for (const auto &l : copy)
            if (l) l(state);
    }

    // Lets every pass, debounce and probe under way come to its end.
    void settle() {
        // Without this first wait the conditions below could hold simply because a triggered pass
        // has not begun yet. A failed ASSERT leaves settle() alone and the calling test goes on,
        // so later failures may be consequences of this one.
        spinFor(20ms);
        ASSERT_TRUE(waitUntil([this] {
            return !selection->isPassRunning() && !selection->isDebouncePending() && selection->inFlight() == 0;
        }));
        spinFor(10ms);
    }

    // Runs the app-open pass to its end. With the default latencies all six nodes then have fresh
    // results, so a following reorder need not probe them.
    void attachAndSettle() {
        selection->attach(deps());
        settle();
    }

    // Matches the reason with its brackets, the way a probing line ends: "probing 6/6 nodes
    // (app-open)". A pass that finds no node due writes no such line and counts as 0 here.
    int probingLines(const QString &reason) const { return logs.count(QStringLiteral("(%1)").arg(reason)); }

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. If the task
    // does not finish, the answer is an empty string and the failure is already recorded.
    QString reorder(const QString &text, std::optional<QString> z = std::nullopt) {
        auto answer = runTask(selection->reorderForConnect(text, std::move(z)));
        EXPECT_TRUE(answer);
        return answer.value_or(QString());
    }

    // Searches from the end, so after several connects it gives the newest report. An empty string
    // means that no connect has been reported since the logs were last cleared.
    QString lastReport() const {
        const auto texts = logs.texts();
        for (auto it = texts.rbegin(); it != texts.rend(); ++it)
            if (it->startsWith(QLatin1String("NodeSelection: connect: "))) return *it;
        return {};
    }
};

// ---- Gates ---------------------------------------------------------------------------

struct GateCase {
    // A case acts at two moments: before attaching, or after attaching while the pass still waits
    // for the cache. The second one proves that a gate is checked after the wait and not just when
    // the pass is triggered.
    const char *name;
    std::function<void(NodeSelectionTest &)> beforeAttach;
    std::function<void(NodeSelectionTest &)> beforeCacheLoaded;
    bool probes;
};
// GoogleTest calls this to print the parameter in a failure message; without it the case would
// appear as raw bytes.
void PrintTo(const GateCase &c, std::ostream *os) { *os << c.name; }

struct Gates : NodeSelectionTest, ::testing::WithParamInterface<GateCase> {};

TEST_P(Gates, AppOpenPassProbesOnlyWhenEveryGateIsOpen) {
    const auto &c = GetParam();
    // The constructor has already opened the gate, so it is exchanged for a closed one. This must
    // happen before attaching, or the pass would run straight through.
    cacheLoaded = SharedResult<bool>();
    if (c.beforeAttach) c.beforeAttach(*this);
    selection->attach(deps());
    spinFor(20ms);
    EXPECT_EQ(resolver.lookups.size(), 0) << "no pass before the cache has loaded";
    if (c.beforeCacheLoaded) c.beforeCacheLoaded(*this);
    cacheLoaded.set(true);
    settle();
    EXPECT_EQ(probingLines(QStringLiteral("app-open")), c.probes ? 1 : 0) << logs.all().toStdString();
    EXPECT_EQ(resolver.lookups.size(), c.probes ? 6 : 0);
    // An upper bound and not an exact number, because a gate that closes earlier can end the pass
    // before the runner is asked.
    EXPECT_LE(nativeQueries, 1);
}

// Functions and not constants, so the hour is counted from the clock at the moment a case runs.
// The parameter list is built much earlier, before the tests start.
const auto past = [] { return Clock::nowMs() - 3'600'000; };
const auto future = [] { return Clock::nowMs() + 3'600'000; };

// The pairs show where a gate has its edge: inactive still probes while hidden does not, INVALID
// counts as down, and an expired or unreadable breaker value leaves the gate open. In the two
// native status cases the runner says STARTED both times, but a provider notification that arrives
// first takes precedence, so the second case probes.
INSTANTIATE_TEST_SUITE_P(
    NodeSelection, Gates,
    ::testing::Values(
        GateCase{"DownAndIdle", {}, {}, true},
        GateCase{"TunnelStarted", [](auto &t) { t.status = QStringLiteral("STARTED"); }, {}, false},
        GateCase{"StartBeginning", [](auto &t) { t.busy = true; }, {}, false},
        GateCase{"TunnelInvalidCountsAsDown", [](auto &t) { t.status = QStringLiteral("INVALID"); }, {}, true},
        GateCase{"WindowHidden", {}, [](auto &t) { t.lifecycle(Qt::ApplicationHidden); }, false},
        GateCase{"WindowInactiveOnly", {}, [](auto &t) { t.lifecycle(Qt::ApplicationInactive); }, true},
        GateCase{"VpnInPath", {}, [](auto &t) { t.monitor.set({ConnectionKind::wifi, ConnectionKind::vpn}); }, false},
        GateCase{"OtherConnectionInPath", {},
                 [](auto &t) { t.monitor.set({ConnectionKind::ethernet, ConnectionKind::other}); }, false},
        GateCase{"ConnectivityUnreadable", {}, [](auto &t) { t.monitor.failWith(QStringLiteral("no netlink")); },
                 false},
        GateCase{"BreakerOpen", [](auto &t) { t.prefs->setInt(NodeSelection::kBreakerKey, future()); }, {}, false},
        GateCase{"BreakerExpired", [](auto &t) { t.prefs->setInt(NodeSelection::kBreakerKey, past()); }, {}, true},
        GateCase{"BreakerKeyNotANumber",
                 [](auto &t) { t.prefs->setString(NodeSelection::kBreakerKey, QStringLiteral("soon")); }, {}, true},
        GateCase{"NativeStatusStartedBeforeAnyEvent",
                 [](auto &t) { t.nativeAnswer = QStringLiteral("STARTED"); }, {}, false},
        GateCase{"NativeStatusStartedButProviderReportedDown",
                 [](auto &t) { t.nativeAnswer = QStringLiteral("STARTED"); },
                 [](auto &t) { t.setTunnel("STOPPED", false); }, true},
        GateCase{"NoConfiguration", [](auto &t) { t.cachedConfig.reset(); }, {}, false},
        GateCase{"ConfigurationWithoutNodes",
                 [](auto &t) {
                     t.cachedConfig = encode(json{{"outbounds", json::array({{{"type", "direct"}, {"tag", "d"}}})}});
                 },
                 {}, false},
        GateCase{"ConfigurationNotBase64", [](auto &t) { t.cachedConfig = QStringLiteral("{not base64}"); }, {}, false},
        GateCase{"DetachedMeanwhile", {}, [](auto &t) { t.selection->detach(); }, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(NodeSelectionTest, NativeStatusAskedOncePerAttach) {
    attachAndSettle();
    EXPECT_EQ(nativeQueries, 1);
    // Without the 61 s the nodes would count as just probed, and the pass would write no line even
    // if it ran.
    Clock::advance(61s);
    runTask(selection->refresh(QStringLiteral("config-changed")));
    settle();
    EXPECT_EQ(probingLines(QStringLiteral("config-changed")), 1);
    EXPECT_EQ(nativeQueries, 1);
    selection->attach(deps());
    settle();
    EXPECT_EQ(nativeQueries, 2);
}

TEST_F(NodeSelectionTest, TriggersDuringAPassJoinIt) {
    // The pass waits for the runner's status. A provider notification meanwhile would let
    // a pass of each trigger go on at once: only the single flight makes them join.
    SharedResult<bool> answer;
    NodeSelectionDeps d = deps();
    d.nativeStatus = [this, answer]() -> QCoro::Task<QString> {
        ++nativeQueries;
        co_await answer.wait();
        co_return QStringLiteral("STOPPED");
    };
    selection->attach(std::move(d));
    ASSERT_TRUE(waitUntil([this] { return nativeQueries == 1; }));
    // With this notification the provider's state is known, so a second pass would no longer need
    // the runner's answer that holds the first one back.
    setTunnel("STOPPED", false);
    int joined = 0;
    for (const QString &reason : {QStringLiteral("config-changed"), QStringLiteral("network-changed")})
        orvo::test::spawn([this, reason, &joined]() -> QCoro::Task<void> {
            co_await selection->refresh(reason);
            ++joined;
        });
    spinFor(20ms);
    EXPECT_EQ(joined, 0) << "the triggers wait for the running pass";
    answer.set(true);
    settle();
    EXPECT_EQ(joined, 2);
    // Counts probing lines of any reason. The single line carries app-open, so the two joined
    // triggers neither start a pass of their own nor rename the running one.
    EXPECT_EQ(logs.count(QStringLiteral("NodeSelection: probing ")), 1) << logs.all().toStdString();
    EXPECT_EQ(probingLines(QStringLiteral("app-open")), 1);
    EXPECT_EQ(resolver.lookups.size(), 6);
}

// ---- Triggers ------------------------------------------------------------------------

TEST_F(NodeSelectionTest, NetworkChangeBumpsGenerationAndClearsRecords) {
    attachAndSettle();
    ASSERT_EQ(selection->freshResults().size(), 6u);
    // The first notification of the process has nothing to compare with.
    monitor.set({ConnectionKind::ethernet});
    // The first set() supplies the baseline, so the generation stays 0 and the six records survive
    // even though the kind differs from the one at construction.
    EXPECT_EQ(selection->generation(), 0);
    EXPECT_EQ(selection->records().records().size(), 6u);

    // Two changes in quick succession: both count, one pass follows the second.
    monitor.set({ConnectionKind::wifi});
    EXPECT_EQ(selection->generation(), 1);
    // Records go at the moment of the change and not after the debounce, so a connect in between
    // cannot use measurements from the old network.
    EXPECT_TRUE(selection->records().records().empty());
    EXPECT_EQ(selection->debounceReason(), QStringLiteral("network-changed"));
    monitor.set({ConnectionKind::ethernet, ConnectionKind::wifi});
    EXPECT_EQ(selection->generation(), 2);
    settle();
    EXPECT_EQ(probingLines(QStringLiteral("network-changed")), 1);
    EXPECT_EQ(selection->freshResults().size(), 6u);

    // A VPN coming and going changes no generation: the kinds without it are the same.
    monitor.set({ConnectionKind::ethernet, ConnectionKind::wifi, ConnectionKind::vpn});
    EXPECT_TRUE(selection->vpnInPath());
    monitor.set({ConnectionKind::ethernet, ConnectionKind::wifi});
    EXPECT_EQ(selection->generation(), 2);
    EXPECT_EQ(selection->debounceReason(), QStringLiteral("vpn-gone"));
    settle();
}

TEST_F(NodeSelectionTest, ProbesAnsweredAfterANetworkChangeAreDropped) {
    // 300 ms leaves time to change the network while all six probes are still out. Their answers
    // belong to the old generation and must not turn into records.
    setLatencies({{1, 300}, {2, 300}, {3, 300}, {4, 300}, {5, 300}, {6, 300}});
    selection->attach(deps());
    ASSERT_TRUE(waitUntil([&] { return selection->inFlight() == 6; }));
    monitor.set({ConnectionKind::ethernet});  // first notification: no change
    monitor.set({ConnectionKind::wifi});
    ASSERT_TRUE(waitUntil([&] { return selection->inFlight() == 0; }));
    EXPECT_TRUE(selection->records().records().empty());
    settle();
    EXPECT_EQ(selection->freshResults().size(), 6u);  // the "network-changed" pass measured again
}

TEST_F(NodeSelectionTest, AnotherVpnCancelsTheProbesAndDropsRecentRecords) {
    // Three nodes answer at once and three after 400 ms, so the VPN arrives with three records
    // stored and three probes running. Both halves have to disappear.
    setLatencies({{1, 0}, {2, 0}, {3, 0}, {4, 400}, {5, 400}, {6, 400}});
    selection->attach(deps());
    ASSERT_TRUE(waitUntil([&] { return selection->records().records().size() == 3; }));
    monitor.set({ConnectionKind::wifi, ConnectionKind::vpn});
    ASSERT_TRUE(waitUntil([&] { return selection->inFlight() == 0; }));
    EXPECT_TRUE(selection->records().records().empty());
    // The arrival of a VPN schedules nothing, as a pass could not probe through it. The pass is
    // scheduled when the VPN goes away.
    EXPECT_FALSE(selection->isDebouncePending());
    // No pass while it stays.
    runTask(selection->refresh(QStringLiteral("config-changed")));
    EXPECT_EQ(probingLines(QStringLiteral("config-changed")), 0);
    monitor.set({ConnectionKind::wifi});
    EXPECT_EQ(selection->debounceReason(), QStringLiteral("vpn-gone"));
    settle();
    EXPECT_EQ(probingLines(QStringLiteral("vpn-gone")), 1);
}

TEST_F(NodeSelectionTest, DebouncedPassesWaitAndReplaceEachOther) {
    // Attaching with the tunnel up keeps the app-open pass from probing, so the tunnel going down
    // is the first event that leads to one.
    status = QStringLiteral("STARTED");
    attachAndSettle();
    EXPECT_EQ(probingLines(QStringLiteral("app-open")), 0);

    struct Step {
        const char *name;
        std::function<void()> then;  // within the debounce time of the tunnel going down
        const char *expectedReason;  // nothing: no pass at all
    };
    const std::vector<Step> steps = {
        {"alone", [] {}, "tunnel-down"},
        {"a network change replaces it", [this] { monitor.set({ConnectionKind::ethernet}); monitor.set({ConnectionKind::wifi}); },
         "network-changed"},
        {"hiding the window cancels it", [this] { lifecycle(Qt::ApplicationHidden); }, nullptr},
        {"the tunnel leaving again cancels it", [this] { setTunnel("STOPPED", true); }, nullptr},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        logs.clear();
        Clock::advance(61s);  // every record old enough to be probed again
        // The debounced pass needs the change from up to down. Repeating STOPPED alone would not
        // schedule it, so each step goes up first.
        setTunnel("STARTED", false);
        setTunnel("STOPPED", false);
        EXPECT_TRUE(selection->isDebouncePending());
        EXPECT_EQ(selection->debounceReason(), QStringLiteral("tunnel-down"));
        step.then();
        EXPECT_EQ(logs.count(QStringLiteral("probing")), 0) << "nothing before the debounce time";
        settle();
        EXPECT_EQ(logs.count(QStringLiteral("probing")), step.expectedReason ? 1 : 0);
        if (step.expectedReason) {
            EXPECT_EQ(probingLines(QString::fromLatin1(step.expectedReason)), 1);
        }
        // Undoes what a step may have left behind: shows the window again, and below clears the
        // busy flag. The settling in between lets any resulting pass end before the next step
        // clears the logs.
        lifecycle(Qt::ApplicationActive);
        settle();
        setTunnel("STOPPED", false);
        settle();
    }
}

// Attached as the root wires it, the selection hears the process's lifecycle source:
// every window minimized is hidden, one shown again is the resume.
TEST_F(NodeSelectionTest, TheWindowsHideAndResumeThePasses) {
    QWindow window;
    window.show();
    spinFor(30ms);
    NodeSelectionDeps d = deps();
    // Emptied so that attachNodeSelection fills in the process's own lifecycle source. With the
    // fixture's listener left in place, the real window events would not reach the selection.
    d.listenLifecycle = {};
    attachNodeSelection(*selection, std::move(d));
    settle();
    EXPECT_EQ(probingLines(QStringLiteral("app-open")), 1);

    window.showMinimized();
    spinFor(30ms);
    // 451 s is beyond the minimum interval of both a configuration change and a resume, so being
    // hidden is the one thing that can hold this pass back.
    Clock::advance(451s);
    runTask(selection->refresh(QStringLiteral("config-changed")));
    settle();
    EXPECT_EQ(probingLines(QStringLiteral("config-changed")), 0) << "no pass while hidden";

    window.showNormal();
    settle();
    EXPECT_EQ(probingLines(QStringLiteral("app-resumed")), 1) << logs.all().toStdString();
}

TEST_F(NodeSelectionTest, MinimumIntervalsSkipRecentlyProbedNodes) {
    attachAndSettle();
    // Advances add up. 30 s plus 31 s makes 61 s since the first pass, enough for a configuration
    // change, and all six nodes are probed again. From there the resumes come at 100 s, 449 s and
    // 451 s, and just the last one is late enough.
    struct Step {
        const char *name;
        std::chrono::milliseconds advance;
        bool resume;  // hidden and shown again instead of a configuration change
        int probed;
    };
    const std::vector<Step> steps = {
        {"30 s later", 30s, false, 0},
        {"61 s after the first pass", 31s, false, 6},
        {"shown again 100 s later", 100s, true, 0},
        {"shown again 449 s later", 349s, true, 0},
        {"shown again 451 s later", 2s, true, 6},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        resolver.lookups.clear();
        // Hidden before the clock moves, so that the step is a real return from the background.
        // Turning active without having been hidden is no resume.
        if (step.resume) lifecycle(Qt::ApplicationHidden);
        Clock::advance(step.advance);
        if (step.resume)
            lifecycle(Qt::ApplicationActive);
        else
            runTask(selection->refresh(QStringLiteral("config-changed")));
        settle();
        EXPECT_EQ(resolver.lookups.size(), step.probed);
    }
    EXPECT_EQ(probingLines(QStringLiteral("app-resumed")), 1);
}

TEST_F(NodeSelectionTest, ZoneNodesFirstEachKeyOnce) {
    zone = QStringLiteral("DE");
    json c = config();
    c["outbounds"].push_back(json{{"type", "shadowsocks"}, {"tag", "n5-copy"}, {"server", "n5.test"},
                                  {"server_port", server.serverPort()}});  // same probe key as n5
    cachedConfig = encode(c);
    attachAndSettle();
    // The selected zone DE brings n5 and n6 to the front and the rest follow in configuration
    // order. The copy of n5 has the same server and port, so it adds neither a lookup nor a node
    // to the 6/6 in the log.
    EXPECT_EQ(resolver.lookups, (QStringList{"n5.test", "n6.test", "n1.test", "n2.test", "n3.test", "n4.test"}));
    EXPECT_TRUE(logs.contains(QStringLiteral("NodeSelection: probing 6/6 nodes (app-open)")));
}

TEST_F(NodeSelectionTest, ConfigChangeProbesTheNewConfigurationAtOnce) {
    attachAndSettle();
    cachedConfig = encode(config());  // the same text: no pass
    notify(cacheListeners);
    settle();
    EXPECT_EQ(probingLines(QStringLiteral("config-changed")), 0);
    json changed = config();
    changed["outbounds"].push_back(json{{"type", "shadowsocks"}, {"tag", "n7"}, {"server", "n7.test"},
                                        {"server_port", server.serverPort()}});
    cachedConfig = encode(changed);
    resolver.delays[QStringLiteral("n7.test")] = 0;
    resolver.lookups.clear();
    notify(cacheListeners);
    // Checked before the event loop runs again: a new configuration starts its pass directly,
    // without the debounce. Either condition may hold, depending on how far the pass got inside
    // the notification.
    EXPECT_TRUE(selection->isPassRunning() || probingLines(QStringLiteral("config-changed")) == 1);
    settle();
    EXPECT_EQ(resolver.lookups, QStringList{"n7.test"});  // the others were probed moments ago
}

// ---- Connect reorder -----------------------------------------------------------------

struct OutcomeCase {
    const char *name;
    std::function<void(NodeSelectionTest &)> setup;
    std::function<QString(NodeSelectionTest &)> input;
    std::optional<QString> zone;
    const char *line;  // the report after "NodeSelection: connect: "
};
void PrintTo(const OutcomeCase &c, std::ostream *os) { *os << c.name; }

struct Outcomes : NodeSelectionTest, ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(Outcomes, ReportOneLineAndAnswerTheInputUnlessReordered) {
    const auto &c = GetParam();
    if (c.setup) c.setup(*this);
    const QString input = c.input ? c.input(*this) : encode(config());
    const QString output = reorder(input, c.zone);
    EXPECT_EQ(lastReport(), QStringLiteral("NodeSelection: connect: ") + QString::fromLatin1(c.line));
    EXPECT_EQ(logs.count(QStringLiteral("NodeSelection: connect: ")), 1);
    if (QString::fromLatin1(c.line).startsWith(QLatin1String("reordered=true"))) {
        const json result = decode(output);
        // Measured 0, 60 and 120 ms, n6, n5 and n4 move to the front, which is the promoted=3 of
        // the report. n1 to n3 tie at 240 ms and keep their order. If n3 fails its probe it goes
        // last, which gives the same list. The selector's own members stay as they were.
        EXPECT_EQ(membersOf(result, "auto"), (Strings{"n6", "n5", "n4", "n1", "n2", "n3"}));
        EXPECT_EQ(membersOf(result, "Proxy"), membersOf(config(), "Proxy"));
    } else {
        EXPECT_EQ(output, input);
    }
}

// The document form decides alike and answers the very document it was given unless it
// reordered; a text that cannot be read reaches it as no document.
TEST_P(Outcomes, TheDocumentFormDecidesAlike) {
    const auto &c = GetParam();
    if (c.setup) c.setup(*this);
    const QString input = c.input ? c.input(*this) : encode(config());
    std::shared_ptr<const json> document;
    try {
        // A text that cannot be decoded throws and leaves the pointer null, so the selection is
        // handed no document and has to report it as unparseable.
        document = std::make_shared<const json>(ConfigHelper::decodeConfig(input));
    } catch (const FormatError &) {
    }
    auto answer = runTask(selection->reorderDocumentForConnect(document, c.zone));
    ASSERT_TRUE(answer);
    EXPECT_EQ(lastReport(), QStringLiteral("NodeSelection: connect: ") + QString::fromLatin1(c.line));
    EXPECT_EQ(logs.count(QStringLiteral("NodeSelection: connect: ")), 1);
    if (QString::fromLatin1(c.line).startsWith(QLatin1String("reordered=true"))) {
        ASSERT_TRUE(*answer);
        // Compares pointers, not contents. A reorder has to produce a new document, since the one
        // passed in is const and may be shared; an unchanged outcome has to return the same
        // object.
        EXPECT_NE(*answer, document);
        EXPECT_EQ(membersOf(**answer, "auto"), (Strings{"n6", "n5", "n4", "n1", "n2", "n3"}));
        EXPECT_EQ(membersOf(**answer, "Proxy"), membersOf(config(), "Proxy"));
    } else {
        EXPECT_EQ(*answer, document);
    }
}

const auto attached = [](NodeSelectionTest &t) { t.attachAndSettle(); };
// Latencies run against the configuration order, so a reorder has something to change. Cases that
// need another outcome add their obstacle to this setup, which shows that the obstacle and not a
// lack of results stopped the reorder.
const auto fastestLast = [](NodeSelectionTest &t) {
    t.setLatencies({{1, 240}, {2, 240}, {3, 240}, {4, 120}, {5, 60}, {6, 0}});
    t.attachAndSettle();
};

INSTANTIATE_TEST_SUITE_P(
    NodeSelection, Outcomes,
    ::testing::Values(
        OutcomeCase{"NotAttached", {}, {}, std::nullopt,
                    "reordered=false reason=not-attached stage=0 promoted=0 failed-last=0 nodes=0"},
        OutcomeCase{"BreakerWinsOverNotAttached",
                    [](auto &t) {
                        // Written before attaching because the stored value is restored at attach.
                        // Detaching afterwards makes both reasons apply, and the breaker is the
                        // one reported.
                        t.prefs->setInt(NodeSelection::kBreakerKey, future());
                        t.attachAndSettle();
                        t.selection->detach();
                    },
                    {}, std::nullopt, "reordered=false reason=breaker-open stage=0 promoted=0 failed-last=0 nodes=0"},
        OutcomeCase{"NotBase64", attached, [](auto &) { return QStringLiteral("%%%"); }, std::nullopt,
                    "reordered=false reason=unparseable stage=0 promoted=0 failed-last=0 nodes=0"},
        OutcomeCase{"NotAnObject", attached, [](auto &) { return encode(json::array({1, 2})); }, std::nullopt,
                    "reordered=false reason=unparseable stage=0 promoted=0 failed-last=0 nodes=0"},
        OutcomeCase{"NotJson", attached, [](auto &) { return QString::fromLatin1(QByteArray("{\"outbounds\":").toBase64()); },
                    std::nullopt, "reordered=false reason=unparseable stage=0 promoted=0 failed-last=0 nodes=0"},
        OutcomeCase{"NoNodes", attached,
                    [](auto &) { return encode(json{{"outbounds", json::array({group("urltest", "auto", {"direct"}),
                                                                              {{"type", "direct"}, {"tag", "direct"}}})}}); },
                    std::nullopt, "reordered=false reason=no-nodes stage=0 promoted=0 failed-last=0 nodes=0"},
        OutcomeCase{"AlpnNotText", attached,
                    [](auto &t) {
                        json c = t.config();
                        // Position 4 is n1, behind the selector and three groups. A number where
                        // ALPN text is expected raises an error while the nodes are read, and the
                        // connect must still go on with its input unchanged.
                        c["outbounds"][4]["tls"] = json{{"enabled", true}, {"alpn", json::array({1})}};
                        return encode(c);
                    },
                    std::nullopt, "reordered=false reason=error stage=0 promoted=0 failed-last=0 nodes=0"},
        OutcomeCase{"VpnInPath",
                    [](auto &t) {
                        fastestLast(t);
                        // Set after the probes have finished. The report therefore has nodes=6:
                        // the configuration is read before the VPN check stops the reorder.
                        t.monitor.set({ConnectionKind::wifi, ConnectionKind::vpn});
                    },
                    {}, std::nullopt, "reordered=false reason=vpn-in-path stage=0 promoted=0 failed-last=0 nodes=6"},
        OutcomeCase{"ZoneNotAGroup", fastestLast, {}, QStringLiteral("FR"),
                    "reordered=false reason=entry-not-a-group stage=0 promoted=0 failed-last=0 nodes=6"},
        OutcomeCase{"ZoneLockedByCode",
                    [](auto &t) {
                        t.blocked = {QStringLiteral("US")};
                        fastestLast(t);
                    },
                    {}, QStringLiteral("US"), "reordered=false reason=entry-locked stage=0 promoted=0 failed-last=0 nodes=6"},
        OutcomeCase{"ZoneWithoutNodes", fastestLast,
                    [](auto &t) {
                        json c = t.config();
                        c["outbounds"].push_back(group("urltest", "XX", {"direct"}));
                        return encode(c);
                    },
                    QStringLiteral("XX"), "reordered=false reason=no-candidates stage=0 promoted=0 failed-last=0 nodes=6"},
        OutcomeCase{"NothingReachable",
                    [](auto &t) {
                        t.setLatencies({});
                        t.attachAndSettle();
                    },
                    {}, std::nullopt, "reordered=false reason=nothing-reachable stage=0 promoted=0 failed-last=0 nodes=6"},
        OutcomeCase{"AlreadyInOrder",
                    [](auto &t) {
                        t.setLatencies({{1, 0}, {2, 60}, {3, 120}, {4, 240}, {5, 240}, {6, 240}});
                        t.attachAndSettle();
                    },
                    {}, std::nullopt, "reordered=false reason=order-unchanged stage=0 promoted=0 failed-last=0 nodes=6"},
        OutcomeCase{"RewriteWouldAddAGraphIssue",
                    [](auto &t) {
                        t.blocked = {QStringLiteral("US")};
                        fastestLast(t);
                    },
                    [](auto &t) {
                        // US and DE name each other; moving DE first in "auto2" changes which
                        // group the cycle check meets again.
                        json c = t.config();
                        for (auto &o : c["outbounds"]) {
                            if (o["tag"] == "US") o["outbounds"] = Strings{"DE"};
                            if (o["tag"] == "DE") o["outbounds"] = Strings{"US", "n6"};
                        }
                        c["outbounds"].insert(c["outbounds"].begin(), group("urltest", "auto2", {"US", "DE"}));
                        return encode(c);
                    },
                    std::nullopt, "reordered=false reason=filter-declined stage=0 promoted=0 failed-last=0 nodes=6"},
        OutcomeCase{"Reordered", fastestLast, {}, std::nullopt,
                    "reordered=true reason=ok stage=0 promoted=3 failed-last=0 nodes=6"},
        OutcomeCase{"ReorderedWithFailedNode",
                    [](auto &t) {
                        // n3 is left out, so its lookup fails. It still counts among the six nodes
                        // and shows up as failed-last=1.
                        t.setLatencies({{1, 240}, {2, 240}, {4, 120}, {5, 60}, {6, 0}});  // n3 fails
                        t.attachAndSettle();
                    },
                    {}, std::nullopt, "reordered=true reason=ok stage=0 promoted=3 failed-last=1 nodes=6"}),
    [](const auto &info) { return std::string(info.param.name); });

struct ConnectProbeCase {
    const char *name;
    std::map<int, int> latencies;
    std::chrono::milliseconds wait;
    const char *reason;
    int stillProbing;  // probes left running when the connect goes on
};

TEST_F(NodeSelectionTest, ConnectProbesWhenNothingIsKnownYet) {
    constexpr int held = LatencyResolver::kHeld;
    const std::vector<ConnectProbeCase> cases = {
        // Three answers are enough; the held ones are not waited for.
        {"enough answers", {{1, held}, {2, held}, {3, held}, {4, 0}, {5, 0}, {6, 0}}, 2000ms, "ok", 3},
        // Nothing answers within the wait: the connect goes on unreordered.
        {"wait runs out", {{1, held}, {2, held}, {3, held}, {4, held}, {5, held}, {6, held}}, 300ms,
         "nothing-reachable", 6},
    };
    // Held probes stay out until released, however long the machine pauses.
    timings.timings().probeTcpConnect = 30s;
    timings.timings().probeJob = 60s;
    // Without a cached configuration the app-open pass has no nodes, so no results exist when the
    // connect comes and the connect has to probe by itself.
    cachedConfig.reset();  // the background passes have nothing to probe
    attachAndSettle();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        logs.clear();
        setLatencies(c.latencies);
        timings.timings().connectProbeWait = c.wait;
        const QString input = encode(config());
        const QString output = reorder(input);
        // Shows that the connect left without its stragglers: three of six probes are still out
        // once enough have answered, and all six when the wait ran out.
        EXPECT_EQ(selection->inFlight(), c.stillProbing);
        EXPECT_TRUE(lastReport().contains(QStringLiteral("reason=%1 ").arg(c.reason))) << lastReport().toStdString();
        EXPECT_TRUE(logs.contains(QStringLiteral("probing 6/6 nodes (connect)")));
        // The output may differ from the input exactly when the reason is ok; in the other case
        // the text must come back untouched.
        EXPECT_EQ(output == input, std::string(c.reason) != "ok");
        // The probes go on after the connect stopped waiting; a new network starts afresh.
        resolver.release();
        ASSERT_TRUE(waitUntil([&] { return selection->inFlight() == 0; }));
        // The two changes drop the records of this case, so the next one again starts with nothing
        // known. The second is needed because the first notification of a process is merely the
        // baseline.
        monitor.set({ConnectionKind::ethernet});
        monitor.set({ConnectionKind::wifi});
        selection->detach();
        settle();
        selection->attach(deps());
        settle();
    }
}

// ---- Start window, breaker and stages ------------------------------------------------

struct WindowCase {
    // Each step is a tunnel state followed by busy or idle. A hard failure means STARTING was seen
    // before the tunnel fell back; a soft one means the tunnel became INVALID without it.
    const char *name;
    bool reorderChanges;
    std::vector<std::string> steps;  // tunnel states ("STOPPED busy") or "wait 61s"
    int stage;
    int hard;
    int soft;
    bool armed;
    bool failureCounted;
};
void PrintTo(const WindowCase &c, std::ostream *os) { *os << c.name; }

struct StartWindow : NodeSelectionTest, ::testing::WithParamInterface<WindowCase> {
    void run(const std::vector<std::string> &steps) {
        for (const auto &step : steps) {
            // Has to be tested first, as the splitting below would otherwise send "wait" as a
            // tunnel state.
            if (step == "wait 61s") {
                Clock::advance(61s);
                continue;
            }
            // "STARTING busy" splits at position 8 into the state STARTING and the flag. Any
            // second word other than busy counts as idle.
            const auto blank = step.find(' ');
            setTunnel(step.substr(0, blank).c_str(), step.substr(blank + 1) == "busy");
        }
    }
};

TEST_P(StartWindow, FollowsTheStartAfterAReorder) {
    const auto &c = GetParam();
    if (c.reorderChanges)
        setLatencies({{1, 240}, {2, 240}, {3, 240}, {4, 120}, {5, 60}, {6, 0}});
    else
        setLatencies({{1, 0}, {2, 60}, {3, 120}, {4, 240}, {5, 240}, {6, 240}});
    attachAndSettle();
    reorder(encode(config()));
    // Guards the case itself: whether the connect was reordered decides if a failure counts and
    // which stage a good start reaches.
    ASSERT_TRUE(lastReport().contains(c.reorderChanges ? QStringLiteral("reason=ok") : QStringLiteral("reason=order-unchanged")));
    run(c.steps);
    EXPECT_EQ(selection->stage(), c.stage);
    EXPECT_EQ(selection->hardFailures(), c.hard);
    EXPECT_EQ(selection->softFailures(), c.soft);
    EXPECT_EQ(selection->isStartWindowActive(), c.armed);
    EXPECT_EQ(selection->lastFailedStartAtMs().has_value(), c.failureCounted);
    EXPECT_EQ(logs.count(QStringLiteral("reordered start did not come up")), c.failureCounted ? 1 : 0);
}

// A good start gives stage 1 after a reorder and stage 2 when the order was already right. The
// start window closes after 61 s unless STARTING was seen, which keeps it open for a late failure.
// STOPPED without STARTING proves nothing, so the window stays armed and no failure is counted.
// Failures of starts that were not reordered are not counted either.
INSTANTIATE_TEST_SUITE_P(
    NodeSelection, StartWindow,
    ::testing::Values(
        WindowCase{"ChangedStartSucceeds", true, {"STOPPED busy", "STARTING busy", "STARTED idle"}, 1, 0, 0, false, false},
        WindowCase{"UnchangedStartSucceeds", false, {"STOPPED busy", "STARTING busy", "STARTED idle"}, 2, 0, 0, false, false},
        WindowCase{"FailsAfterStarting", true, {"STOPPED busy", "STARTING busy", "STOPPED idle"}, 0, 1, 0, false, true},
        WindowCase{"FailsWithoutStarting", true, {"STOPPED busy", "INVALID idle"}, 0, 0, 1, false, true},
        WindowCase{"StartCallFailedSilently", true, {"STOPPED busy", "STOPPED idle"}, 0, 0, 0, true, false},
        WindowCase{"SilentStopThenLateEvent", true, {"STOPPED busy", "STOPPED idle", "wait 61s", "STARTING busy"}, 0, 0, 0,
                   false, false},
        WindowCase{"UnchangedStartFails", false, {"STOPPED busy", "STARTING busy", "STOPPED idle"}, 0, 0, 0, false, false},
        WindowCase{"ToggleLongAfterReorder", true, {"wait 61s", "STOPPED busy", "STARTING busy", "STOPPED idle"}, 0, 0, 0,
                   false, false},
        WindowCase{"NoStartingWithinTheWindow", true, {"STOPPED busy", "wait 61s", "INVALID idle"}, 0, 0, 0, false, false},
        WindowCase{"StartingSeenKeepsTheWindowOpen", true, {"STOPPED busy", "STARTING busy", "wait 61s", "STOPPED idle"},
                   0, 1, 0, false, true}),
    [](const auto &info) { return std::string(info.param.name); });

// Two hard or three soft failures open the breaker. lastCount is the counter text logged for the
// last failure, just before the counters return to zero.
struct BreakerCase {
    const char *name;
    std::vector<std::string> failedStart;
    int starts;
    const char *lastCount;
};

TEST_F(NodeSelectionTest, RepeatedFailuresOpenTheBreakerForADayAcrossRestarts) {
    const std::vector<BreakerCase> cases = {
        {"hard", {"STOPPED busy", "STARTING busy", "STOPPED idle"}, 2, "(hard=2 soft=0)"},
        {"soft", {"STOPPED busy", "INVALID idle"}, 3, "(hard=0 soft=3)"},
    };
    setLatencies({{1, 240}, {2, 240}, {3, 240}, {4, 120}, {5, 60}, {6, 0}});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The previous round left an open breaker in the store, and the new selection would
        // restore it when it attaches.
        prefs->remove(NodeSelection::kBreakerKey);
        selection = std::make_unique<NodeSelection>(&queue);
        logs.clear();
        status = QStringLiteral("STOPPED");
        attachAndSettle();
        qint64 failedAt = 0;
        for (int i = 0; i < c.starts; ++i) {
            // Long enough after a counted failure for the next connect to be reordered again.
            // Sooner, it would be turned down as a retry and the failure would not add to the
            // count.
            if (i) Clock::advance(121s);
            EXPECT_FALSE(selection->isBreakerOpen());
            reorder(encode(config()));
            ASSERT_TRUE(lastReport().contains(QStringLiteral("reason=ok"))) << lastReport().toStdString();
            for (const auto &step : c.failedStart) {
                const auto blank = step.find(' ');
                setTunnel(step.substr(0, blank).c_str(), step.substr(blank + 1) == "busy");
            }
            // Taken right after the last event, before settling, because the breaker's end is
            // counted from the failure. The comparison below allows one second for the time
            // between the two clock readings.
            failedAt = Clock::nowMs();
            settle();
        }
        EXPECT_TRUE(selection->isBreakerOpen());
        EXPECT_EQ(selection->hardFailures() + selection->softFailures(), 0);
        const auto texts = logs.texts();
        // Looks for the complete line, so its position is known and the breaker line can be
        // required directly after it.
        const auto counted = texts.indexOf(QStringLiteral("NodeSelection: reordered start did not come up ") +
                                           QString::fromLatin1(c.lastCount));
        ASSERT_GE(counted, 0) << logs.all().toStdString();
        ASSERT_GT(texts.size(), counted + 1);
        EXPECT_TRUE(texts[counted + 1].startsWith(QLatin1String("NodeSelection: breaker open: node selection off until ")));
        const auto stored = prefs->getInt(NodeSelection::kBreakerKey);
        ASSERT_TRUE(stored);
        // 86,400,000 ms are 24 hours. The stored value is an absolute time, which is what lets it
        // survive a restart.
        EXPECT_NEAR(double(*stored), double(failedAt + 86'400'000), 1000.0);

        // A restart: a new selection over the store restores it at attach.
        selection = std::make_unique<NodeSelection>(&queue);
        prefs = std::make_unique<IniPreferences>(dir.filePath(QStringLiteral("prefs.ini")));
        logs.clear();
        resolver.lookups.clear();
        attachAndSettle();
        EXPECT_TRUE(selection->isBreakerOpen());
        EXPECT_TRUE(resolver.lookups.isEmpty()) << "no background pass while open";
        const QString input = encode(config());
        EXPECT_EQ(reorder(input), input);
        EXPECT_TRUE(lastReport().contains(QStringLiteral("reason=breaker-open")));
        // Moves past the stored end, since some time has already gone by since the failure. No
        // event or new attach is needed for the breaker to count as closed.
        Clock::advance(24h);
        EXPECT_FALSE(selection->isBreakerOpen());
        selection->detach();
        settle();
        // Comes after detaching and settling, so that no attached selection sees the clock jump
        // back. The next round then starts without the day added here.
        Clock::resetOffset();
    }
}

TEST_F(NodeSelectionTest, AConnectSoonAfterACountedFailureIsNotReordered) {
    setLatencies({{1, 240}, {2, 240}, {3, 240}, {4, 120}, {5, 60}, {6, 0}});
    struct Case {
        std::chrono::seconds after;
        const char *reason;
    };
    // The two times lie on either side of the block that follows a counted failure: 100 s is still
    // inside it, 130 s is past it.
    const std::vector<Case> cases = {{100s, "retry-after-failed-start"}, {130s, "ok"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reason);
        selection = std::make_unique<NodeSelection>(&queue);
        status = QStringLiteral("STOPPED");
        busy = false;
        attachAndSettle();
        reorder(encode(config()));
        setTunnel("STOPPED", true);
        setTunnel("STARTING", true);
        setTunnel("STOPPED", false);
        ASSERT_EQ(selection->hardFailures(), 1);
        settle();
        Clock::advance(c.after);
        reorder(encode(config()));
        EXPECT_TRUE(lastReport().contains(QStringLiteral("reason=%1 ").arg(c.reason))) << lastReport().toStdString();
        if (std::string(c.reason) == "retry-after-failed-start") {
            // That unreordered start arms a window of its own and ends the block; its
            // failure is not counted, and the next connect reorders again.
            setTunnel("STOPPED", true);
            // The block ends as soon as the unreordered start begins, not when it succeeds, so its
            // own failure leaves the hard counter at 1.
            EXPECT_FALSE(selection->lastFailedStartAtMs());
            setTunnel("STARTING", true);
            setTunnel("STOPPED", false);
            EXPECT_EQ(selection->hardFailures(), 1);
            settle();
            reorder(encode(config()));
            EXPECT_TRUE(lastReport().contains(QStringLiteral("reason=ok"))) << lastReport().toStdString();
        }
        selection->detach();
        settle();
        Clock::resetOffset();
    }
}

TEST_F(NodeSelectionTest, StageFallsBackAfterHalfAnHourDown) {
    // Latencies rise in configuration order, so the connect finds nothing to change.
    setLatencies({{1, 0}, {2, 60}, {3, 120}, {4, 240}, {5, 240}, {6, 240}});
    attachAndSettle();
    reorder(encode(config()));  // order unchanged: a good start then means stage 2
    setTunnel("STOPPED", true);
    setTunnel("STARTING", true);
    setTunnel("STARTED", false);
    ASSERT_EQ(selection->currentStage(), 2);
    // The half hour counts from here, when the tunnel goes down, and not from the successful
    // start.
    setTunnel("STOPPED", false);
    settle();
    // The advances add up: after 29 minutes the stage is still 2, and one more minute makes 30 and
    // brings it back to 0.
    const std::vector<std::pair<std::chrono::minutes, int>> cases = {{29min, 2}, {1min, 0}};
    for (const auto &[advance, stage] : cases) {
        Clock::advance(advance);
        EXPECT_EQ(selection->currentStage(), stage);
    }
}

}  // namespace
