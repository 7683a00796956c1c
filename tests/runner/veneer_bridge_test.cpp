// The core and status channels as the application code meets them, against a real
// configuration store and (for status changes) a real extension process.

#include "platform/engine/event_channel.h"
#include "platform/engine/messenger.h"
#include "platform/netext/shared_defaults.h"
#include "platform/netext/tunnel_connection.h"
#include "tests/runner/bridge_test.h"
#include "tests/runner/core_caller.h"

#include <gtest/gtest.h>

using orvo::platform::EventChannel;
using orvo::platform::Messenger;
using orvo::platform::MethodResult;
using orvo::platform::TunnelProviderManager;

namespace {

// The name that an idle, missing or unreadable configuration is answered with throughout these
// tests.
const QString kStopped = QStringLiteral("STOPPED");

// The bridge with the seams the tests reach through: a status the services never
// report, starts held back, and the outcome of an activation.
class TestBridge : public VeneerBridge {
public:
    using VeneerBridge::VeneerBridge;

    // While set, this replaces the status read from the manager's connection, so numbers outside
    // the usual range can travel both the event path and the query path. Empty means the real
    // status is read.
    std::optional<int> statusOverride;
    bool holdStarts = false;
    // Each answer sits in an optional because a test needs two ways to end a start: answer it
    // through the pointer syntax, or destroy it unanswered with reset().
    std::vector<std::pair<QString, std::optional<BridgeAnswer>>> heldStarts;
    // Not owned. A test that sets it shares the vector with its own result callbacks, which puts
    // starts and answers into one order.
    std::vector<std::string> *trace = nullptr;
    // Counted before the error shortcut, so an activation made to fail still counts as an attempt.
    int activations = 0;
    VpnErrorOpt activationError;

protected:
    std::optional<int> connectionStatus(const TunnelProviderManager &manager) const override {
        if (statusOverride) return statusOverride;
        return VeneerBridge::connectionStatus(manager);
    }
    // The trace entry is written before the hold, so a held start is recorded as begun. Holding
    // returns without calling the base method: no tunnel work happens, and the start stays open
    // until the test deals with the entry in heldStarts.
    void startVPN(const QString &config, BridgeAnswer answer) override {
        if (trace) trace->push_back("start " + config.toStdString());
        if (holdStarts) {
            heldStarts.emplace_back(config, answer);
            return;
        }
        VeneerBridge::startVPN(config, answer);
    }
    // With activationError set, the completion runs before this method returns and the real
    // activation is never reached. LaunchActivation relies on that: it checks the count and the
    // log straight after setup(), without waiting.
    void ensureSystemExtensionActivated(ErrorCompletion completion) override {
        ++activations;
        if (activationError) {
            completion(activationError);
            return;
        }
        VeneerBridge::ensureSystemExtensionActivated(std::move(completion));
    }
};

// The application code's side of the two channels.
class AppSide {
public:
    explicit AppSide(Messenger *messenger)
        : core_(messenger, QString::fromLatin1(kCoreChannel)), status_(messenger, QString::fromLatin1(kStatusChannel)) {}

    // Hands back the finished result, so it suits calls that get answered without further help
    // from the test. A start that is being held needs core().send() with a callback instead,
    // because the test itself has to supply the answer.
    MethodResult call(const QString &method, const QVariant &arguments = {}) { return core_.call(method, arguments); }

    // Nothing reaches events or errors before this is called. The callbacks capture this object,
    // so it must stay where it is while subscribed. The subscription is the last member and is
    // therefore destroyed first, while the vectors the callbacks write to still exist.
    void listen() {
        orvo::platform::EventCallbacks callbacks;
        callbacks.onEvent = [this](const QVariant &event) {
            const QVariantMap map = event.toMap();
            // Every event is {"type": "status", "data": <name>} and nothing else.
            EXPECT_EQ(event.typeId(), QMetaType::QVariantMap);
            EXPECT_EQ(map.size(), 2);
            EXPECT_EQ(map.value(QStringLiteral("type")), QVariant(QStringLiteral("status")));
            EXPECT_EQ(map.value(QStringLiteral("data")).typeId(), QMetaType::QString);
            events.push_back(map.value(QStringLiteral("data")).toString());
        };
        callbacks.onError = [this](const orvo::platform::MethodError &error) { errors.push_back(error.code); };
        subscription_ = status_.listen({}, std::move(callbacks));
    }

    // Looks at the newest event alone, so it fits states the connection comes to rest in, not ones
    // it passes through. It also succeeds at once if that name is already last, which is why tests
    // clear events before causing a change they want to wait for.
    bool waitForEvent(const QString &name, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        return waitUntil([&] { return !events.empty() && events.back() == name; }, limit);
    }

    const orvo::test::CoreCaller &core() const { return core_; }

    std::vector<QString> events;
    std::vector<QString> errors;

private:
    orvo::test::CoreCaller core_;
    EventChannel status_;
    std::unique_ptr<orvo::platform::EventSubscription> subscription_;
};

// Long enough for queued deliveries (events, completions) to arrive.
constexpr auto kDelivery = std::chrono::milliseconds(100);

// The ASSERT leaves this helper, not the calling test; it keeps error() from being read on a
// result that is no error. An invalid details value means that the error carries nothing beyond
// code and message.
void expectCodedError(const MethodResult &result, const char *code, const QString &message) {
    ASSERT_TRUE(result.isError());
    EXPECT_EQ(result.error().code, QString::fromLatin1(code));
    EXPECT_EQ(result.error().message, message);
    EXPECT_FALSE(result.error().details.isValid());
}

// The identifier depends on the packaging in the world's environment. A configuration saved under
// it is one the bridge accepts as its own.
QString ownProvider(const BridgeWorld &world) { return TunnelPackaging(world.environment).providerBundleId(); }

// The order of the members matters. The bridge gets plain pointers to the services and the
// messenger, so it is declared last and destroyed before both. The log capture comes first and so
// spans the lifetime of the rest.
struct BridgeTest : ::testing::Test {
    explicit BridgeTest(Packaging packaging = Packaging::AppExtension) : world(packaging) {}

    // Kept out of the constructor so that a test can first save configurations or swap the
    // services, which the launch-time lookup should then see.
    void makeBridge() {
        bridge = std::make_unique<TestBridge>(world.services.get(), world.environment);
        bridge->setup(&messenger);
    }
    // The awaited words occur in each of the three startup messages these tests know:
    // configuration found, none found, and loading failed. The wait therefore ends however the
    // lookup turns out, and the test then checks which outcome it got.
    void setUpAndWaitForLaunchAdoption() {
        makeBridge();
        ASSERT_TRUE(waitUntil([&] { return logs.contains(QStringLiteral("service configuration")); }));
    }

    LogCapture logs;
    BridgeWorld world;
    Messenger messenger;
    AppSide app{&messenger};
    std::unique_ptr<TestBridge> bridge;
};

// The two namings differ just for numbers outside 0 to 5: 6, 42 and -1 are UNKNOWN as an event but
// STOPPED as an answer. Status 4 has no name of its own and shares STARTING with 2.
TEST(VpnStateName, EventsNameEveryStatusAndQueriesNeverSayUnknown) {
    struct Case {
        int status;
        const char *event;
        const char *query;
    };
    const Case cases[] = {
        {0, "INVALID", "INVALID"},   {1, "STOPPED", "STOPPED"},   {2, "STARTING", "STARTING"},
        {3, "STARTED", "STARTED"},   {4, "STARTING", "STARTING"}, {5, "STOPPING", "STOPPING"},
        {6, "UNKNOWN", "STOPPED"},   {42, "UNKNOWN", "STOPPED"},  {-1, "UNKNOWN", "STOPPED"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(VpnStateName::forEvent(c.status), QString::fromLatin1(c.event));
        EXPECT_EQ(VpnStateName::forQuery(c.status), QString::fromLatin1(c.query));
    }
}

TEST_F(BridgeTest, StartDornNeedsANonEmptyConfigurationText) {
    makeBridge();
    // Holding keeps the accepted text "x" at the end of this test from setting off a real start,
    // and would show any refused argument that slipped through.
    bridge->holdStarts = true;
    struct Case {
        const char *name;
        QVariant argument;
    };
    // The argument must be a map whose "config" entry is a non-empty text. Near misses are refused
    // rather than converted: the number 42, the bytes "{}", and a valid text under the key
    // "configuration" all give the same error.
    const Case cases[] = {
        {"no argument", QVariant()},
        {"a number", 42},
        {"a text instead of a map", QStringLiteral("{\"outbounds\":[]}")},
        {"a list", QVariantList{QStringLiteral("{}")}},
        {"an empty map", QVariantMap()},
        {"a map without config", QVariantMap{{QStringLiteral("configuration"), QStringLiteral("{}")}}},
        {"config is a number", QVariantMap{{QStringLiteral("config"), 42}}},
        {"config is bytes", QVariantMap{{QStringLiteral("config"), QByteArray("{}")}}},
        {"config is null", QVariantMap{{QStringLiteral("config"), QVariant::fromValue(nullptr)}}},
        {"config is a map", QVariantMap{{QStringLiteral("config"), QVariantMap()}}},
        {"config is empty", QVariantMap{{QStringLiteral("config"), QString()}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        expectCodedError(app.call(QStringLiteral("startDorn"), c.argument), kInvalidArgs,
                         QStringLiteral("Configuration is required"));
    }
    EXPECT_TRUE(bridge->heldStarts.empty());

    // Any non-empty text goes on to the start sequence, with other keys beside it.
    const QVariantMap args{{QStringLiteral("config"), QStringLiteral("x")}, {QStringLiteral("extra"), 1}};
    // Sent without waiting, since the answer comes from the test itself a few lines further down.
    app.core().send(QStringLiteral("startDorn"), args, [](MethodResult) {});
    ASSERT_TRUE(waitUntil([&] { return bridge->heldStarts.size() == 1; }));
    EXPECT_EQ(bridge->heldStarts[0].first, QStringLiteral("x"));
    // The held start is answered and its reply given time to arrive, so no call is left open when
    // the fixture is torn down.
    bridge->heldStarts[0].second->success(true);
    settle(kDelivery);
}

TEST_F(BridgeTest, PermissionsAreGrantedAndUnknownMethodsAreNotImplemented) {
    makeBridge();
    for (const char *method : {"checkDornPermission", "requestDornPermission"}) {
        SCOPED_TRACE(method);
        const auto result = app.call(QString::fromLatin1(method));
        ASSERT_TRUE(result.isSuccess());
        EXPECT_EQ(result.value(), QVariant(true));
    }
    // Well-formed arguments make sure that it is the method name that is turned down, not its
    // input.
    const QVariantMap selectArgs{{QStringLiteral("groupTag"), QStringLiteral("DomesticSplit")},
                                 {QStringLiteral("outboundTag"), QStringLiteral("Proxy")}};
    EXPECT_TRUE(app.call(QStringLiteral("selectOutbound"), selectArgs).isNotImplemented());
    // Method names are case-sensitive: this differs from the working "startDorn" by its first
    // letter alone.
    EXPECT_TRUE(app.call(QStringLiteral("StartDorn")).isNotImplemented());
    EXPECT_TRUE(app.call(QString()).isNotImplemented());
}

TEST_F(BridgeTest, ListenersHearNothingUntilAConfigurationIsAdoptedThenEveryChange) {
    setUpAndWaitForLaunchAdoption();
    EXPECT_TRUE(logs.contains(QStringLiteral("[VeneerBridge] No existing service configuration found at startup")));
    app.listen();
    settle(kDelivery);
    EXPECT_TRUE(app.events.empty());
    EXPECT_TRUE(app.errors.empty());

    // Nothing to adopt yet: the query answers STOPPED and still sends nothing.
    const auto before = app.call(QStringLiteral("getDornStatus"));
    ASSERT_TRUE(before.isSuccess());
    EXPECT_EQ(before.value(), QVariant(kStopped));
    settle(kDelivery);
    EXPECT_TRUE(app.events.empty());

    // A query that finds the configuration adopts it and reports its state.
    const auto saved = world.saveConfiguration(ownProvider(world));
    const auto adopted = app.call(QStringLiteral("getDornStatus"));
    ASSERT_TRUE(adopted.isSuccess());
    EXPECT_EQ(adopted.value(), QVariant(kStopped));
    ASSERT_TRUE(app.waitForEvent(kStopped));
    ASSERT_TRUE(bridge->vpnManager());
    EXPECT_EQ(bridge->vpnManager()->identifier(), saved->identifier());

    // Adopting again replaces the observer rather than adding one: each change of the
    // connection is one event, however often the state was asked for.
    app.call(QStringLiteral("getDornStatus"));
    app.call(QStringLiteral("getDornStatus"));
    settle(kDelivery);
    app.events.clear();
    auto *connection = bridge->vpnManager()->connection();
    // Started on the connection itself, not through startDorn, so the events that follow come from
    // the bridge observing the connection. The returned value is an error, and false means there
    // was none.
    ASSERT_FALSE(connection->startTunnel());
    ASSERT_TRUE(app.waitForEvent(QStringLiteral("STARTED")));
    settle(std::chrono::milliseconds(200));
    EXPECT_GE(app.events.size(), 1u);
    // Three queries have adopted the configuration by now. If each had left its own observer
    // behind, the two changes could give up to six events; one observer gives at most two. The
    // lower bound of one allows for a STARTING that is not seen separately.
    EXPECT_LE(app.events.size(), 2u);  // connecting, connected
    for (const auto &e : app.events) EXPECT_TRUE(e == QLatin1String("STARTING") || e == QLatin1String("STARTED"));

    app.events.clear();
    const auto stop = app.call(QStringLiteral("stopDorn"));
    ASSERT_TRUE(stop.isSuccess());
    EXPECT_EQ(stop.value(), QVariant(true));
    ASSERT_TRUE(app.waitForEvent(kStopped));
    settle(std::chrono::milliseconds(200));
    EXPECT_LE(app.events.size(), 2u);  // disconnecting, disconnected
    EXPECT_EQ(app.events.back(), kStopped);
}

TEST_F(BridgeTest, StatusAboveFiveIsUnknownAsAnEventAndStoppedAsAnAnswer) {
    world.saveConfiguration(ownProvider(world));
    setUpAndWaitForLaunchAdoption();
    // Set after adoption, so the bridge already has a manager whose status can be replaced.
    // Listening then delivers the current state, and 7 becomes UNKNOWN.
    bridge->statusOverride = 7;
    app.listen();
    ASSERT_TRUE(app.waitForEvent(QStringLiteral("UNKNOWN")));
    ASSERT_EQ(app.events.size(), 1u);

    const auto answer = app.call(QStringLiteral("getDornStatus"));
    ASSERT_TRUE(answer.isSuccess());
    EXPECT_EQ(answer.value(), QVariant(kStopped));
    // The query also sends the current state, as the event names it.
    ASSERT_TRUE(waitUntil([&] { return app.events.size() == 2; }));
    EXPECT_EQ(app.events.back(), QStringLiteral("UNKNOWN"));
}

class LaunchAdoption : public ::testing::TestWithParam<Packaging> {};

// Three configurations are stored: a foreign one, then two of the bridge's own. Taking simply the
// first would pick the foreign one, and taking the last match would pick the third; comparing
// identifiers shows that the second was chosen.
TEST_P(LaunchAdoption, AdoptsTheFirstConfigurationOfItsOwnPackaging) {
    LogCapture logs;
    BridgeWorld world(GetParam());
    const QString own = ownProvider(world);
    // The foreign provider has to differ from the bridge's own in both packagings, so it is chosen
    // by the parameter.
    const QString other = GetParam() == Packaging::SystemExtension ? QString::fromLatin1(kAppExtensionProviderBundleId)
                                                                   : QStringLiteral("com.hestral.orvovpn.direct.wayvane");
    world.saveConfiguration(other);
    const auto first = world.saveConfiguration(own);
    world.saveConfiguration(own);

    Messenger messenger;
    AppSide app(&messenger);
    TestBridge bridge(world.services.get(), world.environment);
    bridge.setup(&messenger);
    ASSERT_TRUE(waitUntil([&] { return bridge.vpnManager() != nullptr; }));
    EXPECT_EQ(bridge.vpnManager()->identifier(), first->identifier());
    EXPECT_TRUE(logs.contains(
        QStringLiteral("[VeneerBridge] Found existing service configuration at startup, syncing status")));

    // A listener gets the current state as its first event.
    app.listen();
    ASSERT_TRUE(app.waitForEvent(kStopped));
    EXPECT_EQ(app.events.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(BothPackagings, LaunchAdoption,
                         ::testing::Values(Packaging::AppExtension, Packaging::SystemExtension),
                         [](const auto &info) {
                             // Names the two runs by packaging instead of by index in the test
                             // output.
                             return info.param == Packaging::SystemExtension ? "SystemExtension" : "AppExtension";
                         });

TEST_F(BridgeTest, UnreadableConfigurationsAreLoggedAndTheStateReadsStopped) {
    // A folder where the store's file should be cannot be read.
    QDir().mkpath(world.environment.vpnPreferencesPath);
    // Must happen before the bridge is made, because the bridge is handed a plain pointer to the
    // services and would otherwise keep the one destroyed here.
    world.services = std::make_unique<orvo::platform::VpnServices>(world.environment.vpnPreferencesPath);
    setUpAndWaitForLaunchAdoption();
    ASSERT_TRUE(waitUntil(
        [&] { return logs.contains(QStringLiteral("[VeneerBridge] Error loading service configurations at startup: ")); }));
    EXPECT_FALSE(bridge->vpnManager());

    app.listen();
    const auto answer = app.call(QStringLiteral("getDornStatus"));
    ASSERT_TRUE(answer.isSuccess());
    // A failed load is not passed on to the caller as an error: the query succeeds with STOPPED,
    // and the failure shows in the log alone.
    EXPECT_EQ(answer.value(), QVariant(kStopped));
    EXPECT_TRUE(logs.contains(QStringLiteral("[VeneerBridge] Error loading preferences for status: ")));
    settle(kDelivery);
    EXPECT_TRUE(app.events.empty());
}

TEST_F(BridgeTest, AConfigurationRemovedByTheUserReadsStoppedAndCannotBeStopped) {
    const auto saved = world.saveConfiguration(ownProvider(world));
    setUpAndWaitForLaunchAdoption();
    ASSERT_TRUE(bridge->vpnManager());
    // Stopping a tunnel that is already down is no error.
    const auto idleStop = app.call(QStringLiteral("stopDorn"));
    ASSERT_TRUE(idleStop.isSuccess());
    EXPECT_EQ(idleStop.value(), QVariant(true));

    // The bridge is not asked to do this, so it still holds its manager until the next query looks
    // at the store again. That query drops the manager, and the same stopDorn that succeeded above
    // now answers that there is none.
    world.removeConfiguration(saved->identifier());
    const auto answer = app.call(QStringLiteral("getDornStatus"));
    ASSERT_TRUE(answer.isSuccess());
    EXPECT_EQ(answer.value(), QVariant(kStopped));
    EXPECT_FALSE(bridge->vpnManager());

    expectCodedError(app.call(QStringLiteral("stopDorn")), kNoManager, QStringLiteral("Velkore manager not initialized"));
}

TEST_F(BridgeTest, StopWithoutAnyConfigurationAnswersNoManager) {
    setUpAndWaitForLaunchAdoption();
    expectCodedError(app.call(QStringLiteral("stopDorn")), kNoManager, QStringLiteral("Velkore manager not initialized"));
}

TEST_F(BridgeTest, StartsRunOneAfterAnotherEachAfterTheEarlierWasAnswered) {
    makeBridge();
    std::vector<std::string> trace;
    bridge->trace = &trace;
    bridge->holdStarts = true;
    std::vector<MethodResult> results;
    for (const char *config : {"first", "second", "third"}) {
        const QVariantMap args{{QStringLiteral("config"), QString::fromLatin1(config)}};
        // Sent without waiting, so three starts are pending before the first is answered. The name
        // is captured by value because the loop variable changes; trace and results are captured
        // by reference and must outlive the callbacks, which the wait for three results ensures.
        app.core().send(QStringLiteral("startDorn"), args, [config, &trace, &results](MethodResult result) {
            trace.push_back(std::string("answered ") + config);
            results.push_back(result);
        });
    }
    ASSERT_TRUE(waitUntil([&] { return bridge->heldStarts.size() == 1; }));
    // Gives a second start time to appear if the bridge wrongly let it through while the first is
    // still open.
    settle(kDelivery);
    EXPECT_EQ(bridge->heldStarts.size(), 1u);

    bridge->heldStarts[0].second->success(true);
    ASSERT_TRUE(waitUntil([&] { return bridge->heldStarts.size() == 2; }));
    // A start that is let go unanswered does not hold up the ones behind it.
    bridge->heldStarts[1].second.reset();
    ASSERT_TRUE(waitUntil([&] { return bridge->heldStarts.size() == 3; }));
    bridge->heldStarts[2].second->error(QString::fromLatin1(kStartError), QStringLiteral("refused"));
    ASSERT_TRUE(waitUntil([&] { return results.size() == 3; }));

    // Each "answered" stands before the next "start", so a start waits until the caller has
    // received the earlier result, not merely until the earlier work has ended. This holds for
    // success, for a dropped answer and for an error alike.
    const std::vector<std::string> expected{"start first",  "answered first", "start second",
                                            "answered second", "start third",  "answered third"};
    EXPECT_EQ(trace, expected);
    EXPECT_TRUE(results[0].isSuccess());
    ASSERT_TRUE(results[1].isError());
    // Destroying the answer unused still completes the call: the caller gets an error with this
    // code instead of waiting for ever.
    EXPECT_EQ(results[1].error().code, QStringLiteral("dropped"));
    expectCodedError(results[2], kStartError, QStringLiteral("refused"));
}

TEST_F(BridgeTest, AFailedActivationFailsTheStartWithItsDescription) {
    world.saveConfiguration(ownProvider(world));
    setUpAndWaitForLaunchAdoption();
    // Set after launch, so it affects the start below. The fixture uses app extension packaging,
    // so a start passes through the activation step there as well.
    bridge->activationError = VpnError{QStringLiteral("com.hestral.orvovpn.sysex"), -1,
                                       QStringLiteral("Waiting for the network extension to be allowed in System Settings")};
    // The caller gets the bridge's own code together with the description; the domain and the
    // number -1 are not passed on.
    expectCodedError(app.call(QStringLiteral("startDorn"), QVariantMap{{QStringLiteral("config"), QStringLiteral("{}")}}),
                     kSysextActivationFailed,
                     QStringLiteral("Waiting for the network extension to be allowed in System Settings"));
    EXPECT_TRUE(logs.contains(QStringLiteral(
        "[VeneerBridge] system extension not activated: Waiting for the network extension to be allowed in System Settings")));
    // The tunnel was not touched: activation comes before the connection is started, and its
    // failure ends the sequence.
    EXPECT_EQ(bridge->vpnManager()->connection()->status(), orvo::platform::VpnStatus::Disconnected);
}

TEST(LaunchActivation, RunsOnlyInSystemExtensionPackagingAfterAnEarlierActivation) {
    struct Case {
        const char *name;
        Packaging packaging;
        // Empty means the key was never written, which differs from a stored false. Both must
        // prevent the launch-time activation.
        std::optional<bool> activatedOnce;
        bool activates;
    };
    const Case cases[] = {
        {"activated before", Packaging::SystemExtension, true, true},
        {"never activated", Packaging::SystemExtension, std::nullopt, false},
        {"activation undone", Packaging::SystemExtension, false, false},
        {"app extension", Packaging::AppExtension, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture logs;
        BridgeWorld world(c.packaging);
        // Has to be stored before setup(), which reads it to decide whether to activate.
        if (c.activatedOnce)
            orvo::platform::SharedDefaults(world.environment.standardDefaultsPath)
                .setValue(QString::fromLatin1(kActivatedOnceKey), *c.activatedOnce);
        Messenger messenger;
        TestBridge bridge(world.services.get(), world.environment);
        // Makes an attempt fail at once, so the attempt is visible both in the count and in the
        // log, with no real activation involved.
        bridge.activationError = VpnError{QStringLiteral("com.hestral.orvovpn.sysex"), -1, QStringLiteral("declined")};
        bridge.setup(&messenger);
        EXPECT_EQ(bridge.activations, c.activates ? 1 : 0);
        EXPECT_EQ(logs.contains(QStringLiteral("[VeneerBridge] launch-time system extension activation failed: declined")),
                  c.activates);
        // Lets work queued by setup() arrive while the bridge, messenger and world of this round
        // still exist.
        settle(kDelivery);
    }
}

TEST(VeneerBridgeLifetime, CallsAfterTheBridgeIsGoneAreDropped) {
    BridgeWorld world(Packaging::AppExtension);
    world.saveConfiguration(TunnelPackaging(world.environment).providerBundleId());
    Messenger messenger;
    AppSide app(&messenger);
    auto bridge = std::make_unique<VeneerBridge>(world.services.get(), world.environment);
    bridge->setup(&messenger);
    // Waiting for adoption means the bridge goes away while it holds a manager, not before its
    // launch lookup has finished.
    ASSERT_TRUE(waitUntil([&] { return bridge->vpnManager() != nullptr; }));
    bridge.reset();

    // The messenger outlives the bridge. A call still comes back, with the same code as a start
    // whose answer was destroyed, and does not hang or reach the deleted bridge.
    const auto result = app.call(QStringLiteral("getDornStatus"));
    ASSERT_TRUE(result.isError());
    EXPECT_EQ(result.error().code, QStringLiteral("dropped"));
    // A stored configuration exists, and a live bridge would report its state to a new listener at
    // once. Silence shows that nothing of the bridge still serves the channel.
    app.listen();
    settle(kDelivery);
    EXPECT_TRUE(app.events.empty());
}

}  // namespace
