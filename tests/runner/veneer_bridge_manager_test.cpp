// "startDorn" and "stopDorn" against a real configuration store and the fake extension
// as the tunnel: the runner's own VPN configuration found, refreshed or created, the
// configuration text handed over, stale state cleared and a lingering tunnel waited out.

#include "platform/engine/event_channel.h"
#include "platform/engine/messenger.h"
#include "platform/netext/shared_defaults.h"
#include "platform/netext/tunnel_connection.h"
#include "tests/runner/bridge_test.h"
#include "tests/runner/core_caller.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <gtest/gtest.h>

using orvo::platform::Messenger;
using orvo::platform::MethodResult;
using orvo::platform::SharedDefaults;
using orvo::platform::TunnelConnection;
using orvo::platform::TunnelProviderManager;
using orvo::platform::VpnStatus;

namespace {

// The bridge with a scripted connection status: `script` sees each question (and the
// real answer) and may answer otherwise. Every question is timed.
class ScriptedBridge : public VeneerBridge {
public:
    using VeneerBridge::VeneerBridge;

    // Its return value replaces the real status completely, so a script can also report no status
    // at all by returning nullopt. While it is empty, the bridge's own answer goes through
    // untouched.
    std::function<std::optional<int>(std::optional<int> real)> script;
    // Mutable because the const status query appends to it. Tests use its size as a position: a
    // size noted at some log line is the index of the next question asked after that line.
    mutable std::vector<qint64> questionTimes;
    QElapsedTimer clock;

protected:
    std::optional<int> connectionStatus(const TunnelProviderManager &manager) const override {
        // A QElapsedTimer is invalid until started, so a test that never starts the clock records
        // nothing. Starting it sets the zero point for the times.
        if (clock.isValid()) questionTimes.push_back(clock.elapsed());
        const auto real = VeneerBridge::connectionStatus(manager);
        return script ? script(real) : real;
    }
    // The extension counts as active: activation is tested on its own.
    void ensureSystemExtensionActivated(ErrorCompletion completion) override { completion(std::nullopt); }
};

// Sees every log line as it is written, before the writer goes on: a fault can be
// made or undone, or a measure taken, at an exact step of the sequence.
class LogWatch {
public:
    // Only one watch may live at a time, since the handler finds it through a single static
    // pointer. A second one would take over the lines of the first and leave it deaf when
    // destroyed.
    explicit LogWatch(std::function<void(const QString &)> watch) : watch_(std::move(watch)) {
        previous_ = qInstallMessageHandler(&LogWatch::handle);
        active_ = this;
    }
    // The pointer is cleared before the handler is put back, so a line logged in between cannot
    // reach a watch that is being torn down. Handlers must be restored in the reverse order of
    // their installation, which scoping a watch inside its test provides.
    ~LogWatch() {
        active_ = nullptr;
        qInstallMessageHandler(previous_);
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text) {
        LogWatch *self = active_;
        if (!self) return;
        // The earlier handler gets the line first, so it has already seen it when the callback
        // acts. Without this forwarding, an installed watch would swallow the log that tests
        // examine afterwards.
        if (self->previous_) self->previous_(type, context, text);
        self->watch_(text);
    }
    // Static because a Qt message handler is a plain function pointer and carries no object with
    // it.
    static inline LogWatch *active_ = nullptr;
    std::function<void(const QString &)> watch_;
    QtMessageHandler previous_ = nullptr;
};

QVariantMap startArgs(const QString &config) { return QVariantMap{{QStringLiteral("config"), config}}; }

// The assertion returns from this helper only, so the calling test goes on after a failure. It is
// still needed here, because the error may be read only once the result is known to be one. Code
// and message must match exactly, and the error must carry no details.
void expectCodedError(const MethodResult &result, const char *code, const QString &message) {
    ASSERT_TRUE(result.isError());
    EXPECT_EQ(result.error().code, QString::fromLatin1(code));
    EXPECT_EQ(result.error().message, message);
    EXPECT_FALSE(result.error().details.isValid());
}

// The error text is streamed only when the assertion fails, which shows why a start was refused. A
// successful start must answer exactly true, not just any value.
void expectStarted(const MethodResult &result) {
    ASSERT_TRUE(result.isSuccess()) << result.error().code.toStdString() << ": " << result.error().message.toStdString();
    EXPECT_EQ(result.value(), QVariant(true));
}

// The lines of the log that begin with the bridge's prefix or are its one unprefixed line.
void expectInOrder(const LogCapture &logs, const QStringList &expected) {
    const QStringList texts = logs.texts();
    // Each search begins just after the previous hit, so other lines may lie between the expected
    // ones but their order must hold. With the log A, X, B and the expectation A, B, the hits are
    // 0 and 2. Entries are compared as whole lines, and a line expected twice must be logged
    // twice.
    qsizetype at = 0;
    for (const QString &line : expected) {
        const qsizetype found = texts.indexOf(line, at);
        ASSERT_GE(found, 0) << "missing, or out of order: " << line.toStdString() << "\nlog:\n"
                            << logs.all().toStdString();
        at = found + 1;
    }
}

// What the running extension was handed: its start options or its configuration.
QVariantMap askExtension(TunnelConnection *connection, const QByteArray &what) {
    // The callback writes to these locals by reference, so the function must wait for the reply
    // before it returns.
    std::optional<QByteArray> answer;
    bool done = false;
    EXPECT_FALSE(connection->sendProviderMessage(what, [&](std::optional<QByteArray> reply) {
        answer = std::move(reply);
        done = true;
    }));
    EXPECT_TRUE(waitUntil([&] { return done; }));
    // A missing reply gives an empty map, the same result as an extension started without options.
    // The expectation on the wait above is what tells the two apart in the test report.
    return answer ? QJsonDocument::fromJson(*answer).object().toVariantMap() : QVariantMap();
}

// Tests put what they need into the store first and then call makeBridge, because the bridge looks
// at the store once during setup and takes hold of a configuration of its own that it finds there.
struct ManagerTest : ::testing::Test {
    explicit ManagerTest(Packaging packaging = Packaging::AppExtension) : world(packaging) {
        // The decision is given at once and reads the flag at that moment, so a test can change
        // its answer between two starts. The counter shows how often the user was asked.
        world.services->setApprover([this](const QString &, std::function<void(bool)> decide) {
            ++approvals;
            decide(approve);
        });
    }
    // This runs while the members are still alive. Both the bridge and its manager can be null
    // here: a test may fail before making the bridge, and a declined save leaves no manager. The
    // connection is asked directly, so a script still set on the bridge cannot mislead the wait.
    ~ManagerTest() override {
        // Leave no extension running behind the test.
        if (bridge && bridge->vpnManager())
            if (auto *connection = bridge->vpnManager()->connection()) {
                connection->stopTunnel();
                waitUntil([&] { return connection->status() == VpnStatus::Disconnected; });
            }
    }

    void makeBridge() {
        bridge = std::make_unique<ScriptedBridge>(world.services.get(), world.environment);
        bridge->setup(&messenger);
        // Launch adoption has looked at the store before a test acts.
        EXPECT_TRUE(waitUntil([&] { return logs.contains(QStringLiteral("service configuration")); }));
    }

    // Returns only when the call has been answered, so waits inside the bridge count towards the
    // time a caller measures around it. A test that must act during a start sends the call itself
    // instead.
    MethodResult start(const QString &config) { return core.call(QStringLiteral("startDorn"), startArgs(config)); }

    TunnelConnection *connection() const { return bridge->vpnManager()->connection(); }
    // The manager is looked up again on each try, because a start may replace it while the wait is
    // running. The status comes from the connection itself and not through the bridge's script.
    bool waitForStatus(VpnStatus status) {
        return waitUntil([&] { return bridge->vpnManager() && connection()->status() == status; });
    }
    // Empty when the group has no usable container, so callers check it before reading a value.
    std::optional<SharedDefaults> sharedDefaults() const {
        return SharedDefaults::forGroup(TunnelPackaging(world.environment).appGroupId());
    }
    QString ownProvider() const { return TunnelPackaging(world.environment).providerBundleId(); }

    // The order of these members matters. They are destroyed from last to first, so the bridge
    // goes before the messenger and the world it was given pointers to, and the log capture
    // outlives them all.
    LogCapture logs;
    BridgeWorld world;
    Messenger messenger;
    orvo::test::CoreCaller core{&messenger, QString::fromLatin1(kCoreChannel)};
    std::unique_ptr<ScriptedBridge> bridge;
    int approvals = 0;
    bool approve = true;
};

struct FirstAndSecondStartCase {
    const char *name;
    Packaging packaging;
    bool handoff;            // the configuration text travels with the start
    bool blockSysexGroup;    // the runner's app group has no usable container
};
// GoogleTest finds this by argument lookup and prints the case's name in a failure message instead
// of the raw bytes of the struct.
void PrintTo(const FirstAndSecondStartCase &c, std::ostream *os) { *os << c.name; }

class FirstAndSecondStart : public ManagerTest, public ::testing::WithParamInterface<FirstAndSecondStartCase> {
public:
    // The packaging has to reach the base constructor, because the world is built from it in the
    // initializer list. GoogleTest sets the parameter before it constructs the fixture, so it can
    // be read here.
    FirstAndSecondStart() : ManagerTest(GetParam().packaging) {}
};

TEST_P(FirstAndSecondStart, CreatesOneConfigurationThenRefreshesIt) {
    const auto &c = GetParam();
    if (c.blockSysexGroup) {
        // A link where the container should be is refused as a container.
        QDir().mkpath(world.groupRoot());
        // The link needs an existing directory to point to, and the group root must exist to hold
        // it. All of this has to be in place before the bridge is made and first looks for the
        // container.
        QDir().mkpath(world.path(QStringLiteral("elsewhere")));
        ASSERT_TRUE(QFile::link(world.path(QStringLiteral("elsewhere")), world.container(kSystemExtensionAppGroup)));
    }
    makeBridge();
    const QString first = QStringLiteral("{\"outbounds\":[{\"password\":\"first-secret\"}]}");
    const QString second = QStringLiteral("{\"outbounds\":[{\"password\":\"second-secret\"}]}");

    expectStarted(start(first));
    // The log gives the length in place of the text. The first configuration has 43 characters, so
    // the expected line ends in "length: 43".
    const QString n = QString::number(first.size());
    expectInOrder(logs, {
                            QStringLiteral("[VeneerBridge] Found 0 VPN configuration(s)"),
                            QStringLiteral("[VeneerBridge] No existing configurations found, creating new one"),
                            QStringLiteral("[VeneerBridge] Manager saved, reloading to get system-assigned instance"),
                            QStringLiteral("[VeneerBridge] Manager successfully created and ready"),
                            QStringLiteral("[VeneerBridge] Saved config to UserDefaults, length: ") + n,
                            QStringLiteral("[VeneerBridge] startVPNTunnel() call succeeded"),
                        });
    EXPECT_EQ(logs.contains(QStringLiteral("[VeneerBridge] makeHandoff: no App Group container")), c.blockSysexGroup);
    // Creating a configuration asks the user once. The same count is expected after the second
    // start, which shows that refreshing an existing configuration does not ask again.
    EXPECT_EQ(approvals, 1);

    // Read from the store again instead of from the bridge, so the checks cover what was really
    // saved. The matching identifier then ties the bridge's manager to that one entry.
    auto saved = world.loadAll();
    ASSERT_EQ(saved.size(), 1);
    const QString identifier = saved[0]->identifier();
    EXPECT_EQ(bridge->vpnManager()->identifier(), identifier);
    EXPECT_TRUE(saved[0]->isEnabled());
    EXPECT_EQ(saved[0]->localizedDescription(), TunnelPackaging(world.environment).vpnDisplayName());
    ASSERT_TRUE(saved[0]->protocolConfiguration());
    EXPECT_EQ(saved[0]->protocolConfiguration()->providerBundleIdentifier, ownProvider());
    EXPECT_EQ(saved[0]->protocolConfiguration()->serverAddress, QStringLiteral("OrvoVPN"));
    const QVariantMap firstHandoff{{QStringLiteral("config"), first}};
    // Without a handoff the field must be absent, which differs from an empty map: nullopt is
    // expected, not a map with no keys.
    EXPECT_EQ(saved[0]->protocolConfiguration()->providerConfiguration,
              c.handoff ? std::optional<QVariantMap>(firstHandoff) : std::nullopt);

    // The extension got the handoff as its start options, or no options at all.
    ASSERT_TRUE(waitForStatus(VpnStatus::Connected));
    EXPECT_EQ(askExtension(connection(), "options"), c.handoff ? firstHandoff : QVariantMap());

    // The text is in the shared defaults (when the group has them), never in the log.
    if (auto defaults = sharedDefaults()) {
        EXPECT_EQ(defaults->string(QString::fromLatin1(kSharedConfigKey)), first);
        // Masking out the owner's read and write bits must leave nothing. A file with mode 0600
        // passes, while 0644 leaves the group and other read bits and fails. Qt reports the
        // owner's rights under both the Owner and the User flags, so both are masked.
        EXPECT_EQ(QFileInfo(defaults->filePath()).permissions() & ~(QFile::ReadOwner | QFile::WriteOwner |
                                                                    QFile::ReadUser | QFile::WriteUser),
                  QFile::Permissions());
    } else {
        EXPECT_TRUE(c.blockSysexGroup);
    }
    // The password contains this word, so a fragment search finds the text even if only part of it
    // were logged.
    EXPECT_FALSE(logs.contains(QStringLiteral("secret")));
    // With a handoff the preferences file holds the configuration text as well, so it must be as
    // private as the shared defaults.
    EXPECT_EQ(QFileInfo(world.environment.vpnPreferencesPath).permissions() &
                  ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
              QFile::Permissions());

    ASSERT_TRUE(core.call(QStringLiteral("stopDorn")).isSuccess());
    // The tunnel must be down before the next start, which would otherwise take the path that
    // stops and waits out a live connection.
    ASSERT_TRUE(waitForStatus(VpnStatus::Disconnected));

    // The second start finds the configuration and refreshes it in place.
    logs.clear();
    expectStarted(start(second));
    expectInOrder(logs, {
                            QStringLiteral("[VeneerBridge] Found 1 VPN configuration(s)"),
                            QStringLiteral("[VeneerBridge] - Bundle ID: ") + ownProvider(),
                            QStringLiteral("[VeneerBridge] Found existing configuration, refreshing with loadFromPreferences"),
                            QStringLiteral("[VeneerBridge] Existing configuration refreshed and ready"),
                            QStringLiteral("[VeneerBridge] startVPNTunnel() call succeeded"),
                        });
    EXPECT_EQ(approvals, 1);
    saved = world.loadAll();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0]->identifier(), identifier);
    const QVariantMap secondHandoff{{QStringLiteral("config"), second}};
    EXPECT_EQ(saved[0]->protocolConfiguration()->providerConfiguration,
              c.handoff ? std::optional<QVariantMap>(secondHandoff) : std::nullopt);
    ASSERT_TRUE(waitForStatus(VpnStatus::Connected));
    // This asks for the configuration the running extension sees, where the first start asked for
    // its options. It must hold the second text, so a refresh that kept the old one would be
    // noticed. A missing key turns into an empty map.
    const QVariantMap protocol = askExtension(connection(), "protocol");
    EXPECT_EQ(protocol.value(QStringLiteral("providerConfiguration")).toMap(), c.handoff ? secondHandoff : QVariantMap());
    if (auto defaults = sharedDefaults()) {
        EXPECT_EQ(defaults->string(QString::fromLatin1(kSharedConfigKey)), second);
    }
}

// The generator's names become the test suffixes, so they may contain only letters, digits and
// underscores. Only the system extension with a container hands the text over: the app extension
// does not, and without a container there is no handoff either.
INSTANTIATE_TEST_SUITE_P(
    Packagings, FirstAndSecondStart,
    ::testing::Values(FirstAndSecondStartCase{"AppExtension", Packaging::AppExtension, false, false},
                      FirstAndSecondStartCase{"SystemExtension", Packaging::SystemExtension, true, false},
                      FirstAndSecondStartCase{"SystemExtensionWithoutContainer", Packaging::SystemExtension, false, true}),
    [](const auto &info) { return std::string(info.param.name); });

struct SystemExtensionTest : ManagerTest {
    SystemExtensionTest() : ManagerTest(Packaging::SystemExtension) {}
};

TEST_F(SystemExtensionTest, LeftoverConfigurationsAreRemovedBeforeAFreshOneIsCreated) {
    // Written as the store keeps them: one of the other packaging, one whose protocol
    // names no provider, one without a protocol at all.
    QFile store(world.environment.vpnPreferencesPath);
    // The file is written before the bridge exists, so its first look already finds these entries.
    // None of them names the provider of this packaging, so all three count as leftovers.
    ASSERT_TRUE(store.open(QIODevice::WriteOnly));
    store.write(R"({"configurations": [
        {"identifier": "a", "enabled": true, "localizedDescription": "OrvoVPN",
         "protocol": {"providerBundleIdentifier": "com.hestral.orvovpn.service", "serverAddress": "OrvoVPN"}},
        {"identifier": "b", "enabled": true, "localizedDescription": "Old", "protocol": {"serverAddress": "x"}},
        {"identifier": "c", "enabled": false, "localizedDescription": "Older"}]})");
    store.close();
    makeBridge();

    expectStarted(start(QStringLiteral("{}")));
    expectInOrder(logs, {
                            QStringLiteral("[VeneerBridge] Found 3 VPN configuration(s)"),
                            QStringLiteral("[VeneerBridge] - Bundle ID: com.hestral.orvovpn.service"),
                            QStringLiteral("[VeneerBridge] - Bundle ID: nil"),
                            QStringLiteral("[VeneerBridge] Found 3 leftover VPN configuration(s), removing them"),
                            QStringLiteral("[VeneerBridge] All old configurations removed, creating fresh one"),
                            QStringLiteral("[VeneerBridge] Manager successfully created and ready"),
                        });
    // Three configurations give two lines: the first prints its provider, the second has a
    // protocol without one and prints nil, and the third has no protocol and prints nothing.
    EXPECT_EQ(logs.count(QStringLiteral("[VeneerBridge] - Bundle ID: ")), 2);
    EXPECT_FALSE(logs.contains(QStringLiteral("[VeneerBridge] Error removing old configuration")));
    const auto saved = world.loadAll();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0]->protocolConfiguration()->providerBundleIdentifier, ownProvider());
}

TEST_F(ManagerTest, AConfigurationTheUserDeletedIsLetGoAndReplacedAfterAGrace) {
    // Saved before the bridge is made, so the bridge already holds this configuration. The tunnel
    // is then started directly on the connection, leaving the bridge's start for the step under
    // test.
    const auto held = world.saveConfiguration(ownProvider());
    makeBridge();
    ASSERT_TRUE(bridge->vpnManager());
    ASSERT_FALSE(connection()->startTunnel());
    ASSERT_TRUE(waitForStatus(VpnStatus::Connected));
    TunnelConnection *old = connection();

    // The entry disappears from the store while the bridge still holds its manager. Finding 0
    // configurations with a manager in hand is how the start notices the deletion.
    world.removeConfiguration(held->identifier());
    BridgeTimings timings;
    timings.deletedConfigurationGrace = std::chrono::milliseconds(400);
    bridge->setTimings(timings);
    QElapsedTimer elapsed;
    elapsed.start();
    expectStarted(start(QStringLiteral("{}")));
    // The start may not answer before the grace of 400 ms has passed, since the new configuration
    // is created only after it.
    EXPECT_GE(elapsed.elapsed(), 400);
    expectInOrder(logs, {
                            QStringLiteral("[VeneerBridge] Found 0 VPN configuration(s)"),
                            QStringLiteral("[VeneerBridge] Configuration was manually deleted, cleaning up cache"),
                            QStringLiteral("[VeneerBridge] Removing status observer"),
                            QStringLiteral("[VeneerBridge] Waiting for system VPN state cleanup..."),
                            QStringLiteral("[VeneerBridge] No existing configurations found, creating new one"),
                            QStringLiteral("[VeneerBridge] Manager successfully created and ready"),
                            QStringLiteral("[VeneerBridge] startVPNTunnel() call succeeded"),
                        });
    // Checked apart from the ordered lines because its position is not fixed, and cut off before
    // the number because the status at that moment is not either.
    EXPECT_TRUE(logs.contains(QStringLiteral("[VeneerBridge] Stopping VPN connection (current status: ")));
    EXPECT_NE(bridge->vpnManager()->identifier(), held->identifier());
    // The connection of a deleted configuration ends as Invalid, not Disconnected.
    EXPECT_TRUE(waitUntil([&] { return old->status() == VpnStatus::Invalid; }));
    ASSERT_TRUE(waitForStatus(VpnStatus::Connected));
    EXPECT_EQ(world.loadAll().size(), 1);
}

TEST_F(ManagerTest, ADeclinedFirstSaveAnswersManagerInitError) {
    approve = false;
    makeBridge();
    expectCodedError(start(QStringLiteral("{}")), kManagerInitError,
                     QStringLiteral("The user did not allow adding the VPN configuration"));
    EXPECT_TRUE(logs.contains(
        QStringLiteral("[VeneerBridge] Error saving Service manager: The user did not allow adding the VPN configuration")));
    // A refusal is final for that start: the user is asked once and the save is not tried again.
    EXPECT_EQ(approvals, 1);
    EXPECT_TRUE(world.loadAll().isEmpty());
    EXPECT_FALSE(bridge->vpnManager());
    // Nothing was handed over for a start that never came.
    if (auto defaults = sharedDefaults()) {
        EXPECT_FALSE(defaults->string(QString::fromLatin1(kSharedConfigKey)));
    }

    // Allowed the next time, the start goes through.
    approve = true;
    // The same bridge is used again, which shows that a declined save leaves nothing behind that
    // blocks the next start.
    expectStarted(start(QStringLiteral("{}")));
    EXPECT_EQ(world.loadAll().size(), 1);
}

TEST_F(ManagerTest, AConfigurationThatFailsToRefreshIsReplacedNotKeptBeside) {
    const auto own = world.saveConfiguration(ownProvider());
    // Left disabled: the refresh has something to write. (A refresh that would write the
    // file as it is does not write it, and so cannot fail at it.)
    own->setEnabled(false);
    // Saving answers through a callback, so the flag is set only on success and the test waits for
    // it before the bridge reads the store.
    bool disabled = false;
    own->saveToPreferences([&](orvo::platform::VpnErrorOpt error) { disabled = !error; });
    ASSERT_TRUE(waitUntil([&] { return disabled; }));
    makeBridge();
    // The store cannot be written for a moment: the refresh fails, then the disk recovers.
    const QString blocker = world.environment.vpnPreferencesPath + QStringLiteral(".new");
    // A directory at this path gets in the way of the store's write, so the save during the
    // refresh fails.
    ASSERT_TRUE(QDir().mkpath(blocker));
    // The directory is removed from inside the log call, before the bridge takes its next step.
    // Any later, and creating the fresh configuration would fail as well; any earlier, and the
    // refresh would succeed.
    LogWatch recover([&](const QString &line) {
        if (line == QLatin1String("[VeneerBridge] Falling back to creating fresh configuration"))
            QDir(blocker).removeRecursively();
    });

    expectStarted(start(QStringLiteral("{}")));
    expectInOrder(logs, {
                            QStringLiteral("[VeneerBridge] Found existing configuration, refreshing with loadFromPreferences"),
                            QStringLiteral("[VeneerBridge] Falling back to creating fresh configuration"),
                            QStringLiteral("[VeneerBridge] Manager successfully created and ready"),
                        });
    EXPECT_TRUE(logs.contains(QStringLiteral("[VeneerBridge] Error saving refreshed configuration: ")));
    EXPECT_FALSE(logs.contains(QStringLiteral("[VeneerBridge] Error removing old configuration")));
    const auto saved = world.loadAll();
    // One entry with a new identifier means that the old configuration was removed. Two entries
    // would mean that the fresh one was merely added.
    ASSERT_EQ(saved.size(), 1);
    EXPECT_NE(saved[0]->identifier(), own->identifier());
    EXPECT_EQ(bridge->vpnManager()->identifier(), saved[0]->identifier());
}

TEST_F(ManagerTest, OnlyATransitionLeftBehindByATunnelThatIsDownIsCleared) {
    world.saveConfiguration(ownProvider());
    makeBridge();
    struct Case {
        const char *stored;  // nullptr: no value
        // With nullopt the real status is used, and no tunnel has been started at this point, so
        // it reads as down.
        std::optional<int> status;
        bool cleared;
    };
    // The stored STARTING and STOPPING are cleared when the tunnel is down, whether that is the
    // real answer or a scripted 0. With a scripted 2, 3 or 5 they stay, since a tunnel is then
    // still at work. STARTED, STOPPED and a missing value are left alone even when it is down.
    const Case cases[] = {
        {"STARTING", std::nullopt, true}, {"STOPPING", std::nullopt, true}, {"STOPPING", 0, true},
        {"STARTED", std::nullopt, false}, {"STOPPED", std::nullopt, false}, {nullptr, std::nullopt, false},
        {"STARTING", 3, false},           {"STOPPING", 5, false},           {"STARTING", 2, false},
    };
    const QString key = QString::fromLatin1(kSharedStatusKey);
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.stored ? c.stored : "none") + " at status " +
                     (c.status ? std::to_string(*c.status) : "idle"));
        auto defaults = sharedDefaults();
        ASSERT_TRUE(defaults);
        if (c.stored) defaults->setValue(key, QString::fromLatin1(c.stored));
        else defaults->remove(key);
        logs.clear();
        // The status is captured by value. A case without one falls through to the real answer, so
        // "STOPPING" with 0 is judged by the 0 and "STOPPING" alone by the real connection.
        bridge->script = [status = c.status](std::optional<int> real) { return status ? status : real; };
        // Asking for the status is enough to trigger the clearing; no start is involved in these
        // cases.
        ASSERT_TRUE(core.call(QStringLiteral("getDornStatus")).isSuccess());
        bridge->script = nullptr;
        const auto after = defaults->string(key);
        if (c.cleared) {
            EXPECT_FALSE(after);
            EXPECT_TRUE(logs.contains(QStringLiteral("[VeneerBridge] Clearing stale status: ") + QLatin1String(c.stored)));
        } else {
            EXPECT_EQ(after, c.stored ? std::optional<QString>(QString::fromLatin1(c.stored)) : std::nullopt);
            EXPECT_FALSE(logs.contains(QStringLiteral("[VeneerBridge] Clearing stale status")));
        }
    }

    // A start clears it too, before its start request.
    sharedDefaults()->setValue(key, QStringLiteral("STARTING"));
    logs.clear();
    expectStarted(start(QStringLiteral("{}")));
    expectInOrder(logs, {QStringLiteral("[VeneerBridge] Clearing stale status: STARTING"),
                         QStringLiteral("[VeneerBridge] startVPNTunnel() call succeeded")});
    EXPECT_FALSE(sharedDefaults()->string(key));
}

TEST_F(ManagerTest, AConnectedTunnelIsStoppedAndTheStartFollowsOnceItIsDown) {
    world.saveConfiguration(ownProvider());
    makeBridge();
    expectStarted(start(QStringLiteral("{\"n\":1}")));
    ASSERT_TRUE(waitForStatus(VpnStatus::Connected));
    // The process number tells the new tunnel from the old one, which a status of Connected alone
    // could not do.
    const qint64 firstProcess = connection()->processId();

    std::vector<VpnStatus> seen;
    QObject watcher;  // ends the watch with the test
    QObject::connect(connection(), &TunnelConnection::statusChanged, &watcher,
                     [&seen](VpnStatus s) { seen.push_back(s); });
    logs.clear();
    expectStarted(start(QStringLiteral("{\"n\":2}")));
    expectInOrder(logs, {
                            QStringLiteral("[VeneerBridge] Detected stale connection (status: 3), stopping before restart"),
                            QStringLiteral("[VeneerBridge] Connection reached disconnected state"),
                            QStringLiteral("[VeneerBridge] startVPNTunnel() call succeeded"),
                        });
    EXPECT_FALSE(logs.contains(QStringLiteral("Timeout waiting")));
    // The old tunnel went down before the new one was asked for.
    const auto down = std::find(seen.begin(), seen.end(), VpnStatus::Disconnected);
    ASSERT_NE(down, seen.end());
    EXPECT_EQ(std::find(seen.begin(), down, VpnStatus::Connecting), down);
    ASSERT_TRUE(waitForStatus(VpnStatus::Connected));
    EXPECT_NE(connection()->processId(), firstProcess);
    // The app extension packaging starts without options, and this holds for a restart too.
    EXPECT_EQ(askExtension(connection(), "options"), QVariantMap());
}

TEST_F(ManagerTest, AConnectionThatStaysUpIsPolledUntilTheLimitThenTheStartGoesAhead) {
    world.saveConfiguration(ownProvider());
    makeBridge();
    BridgeTimings timings;
    // With checks every 300 ms and a limit of 1000 ms, the questions fall at about 0, 300, 600,
    // 900 and 1200 ms. The check at 1200 is the first one past the limit and ends the wait.
    timings.disconnectPollInterval = std::chrono::milliseconds(300);
    timings.disconnectTimeout = std::chrono::milliseconds(1000);
    bridge->setTimings(timings);
    // The tunnel reports itself up however often it is asked.
    bridge->script = [](std::optional<int>) { return 3; };
    // Started before the call, as questions are recorded only while the clock runs.
    bridge->clock.start();
    // The checks of the wait are the questions between these two lines.
    size_t firstCheck = 0, afterLastCheck = 0;
    LogWatch watch([&](const QString &line) {
        if (line.contains(QLatin1String("stopping before restart"))) firstCheck = bridge->questionTimes.size();
        if (line.contains(QLatin1String("Timeout waiting"))) afterLastCheck = bridge->questionTimes.size();
    });

    expectStarted(start(QStringLiteral("{}")));
    expectInOrder(logs, {
                            QStringLiteral("[VeneerBridge] Detected stale connection (status: 3), stopping before restart"),
                            QStringLiteral("[VeneerBridge] Timeout waiting for disconnected state, proceeding anyway"),
                            QStringLiteral("[VeneerBridge] startVPNTunnel() call succeeded"),
                        });
    EXPECT_FALSE(logs.contains(QStringLiteral("Connection reached disconnected state")));
    // One check at once, then one every interval until the limit has passed.
    ASSERT_GT(afterLastCheck, firstCheck + 2);
    const std::vector<qint64> checks(bridge->questionTimes.begin() + firstCheck,
                                     bridge->questionTimes.begin() + afterLastCheck);
    // The 20 ms below the interval allow for a timer that fires a little early.
    for (size_t i = 1; i < checks.size(); ++i) EXPECT_GE(checks[i] - checks[i - 1], 280) << "check " << i;
    // Together these two pin the end of the wait: the last check comes after the limit and the one
    // before it still within. In the ideal run these are 1200 and 900 ms.
    EXPECT_GE(checks.back() - checks.front(), 1000);
    EXPECT_LT(checks[checks.size() - 2] - checks.front(), 1000);
    bridge->script = nullptr;
    ASSERT_TRUE(waitForStatus(VpnStatus::Connected));
}

TEST_F(ManagerTest, ADisconnectingTunnelIsOnlyWaitedForAndARefusedStartLeavesStopped) {
    world.saveConfiguration(ownProvider());
    makeBridge();
    expectStarted(start(QStringLiteral("{}")));
    // The tunnel really is up here, unlike in the polling test above, and that is why the later
    // start request is refused.
    ASSERT_TRUE(waitForStatus(VpnStatus::Connected));
    BridgeTimings timings;
    timings.disconnectPollInterval = std::chrono::milliseconds(50);
    timings.disconnectTimeout = std::chrono::milliseconds(300);
    bridge->setTimings(timings);
    // A value other than STOPPED is stored first, so the final check proves that the refused start
    // wrote it.
    sharedDefaults()->setValue(QString::fromLatin1(kSharedStatusKey), QStringLiteral("STARTED"));

    // It reads as going down, but nothing takes it down: no stop is asked for, so it
    // is still up when the wait ends and the start request is refused.
    std::vector<VpnStatus> seen;
    QObject watcher;  // ends the watch with the test
    QObject::connect(connection(), &TunnelConnection::statusChanged, &watcher,
                     [&seen](VpnStatus s) { seen.push_back(s); });
    // The bridge reads 5 as disconnecting, which makes it wait without asking for a stop.
    bridge->script = [](std::optional<int>) { return 5; };
    logs.clear();
    expectCodedError(start(QStringLiteral("{}")), kStartError, QStringLiteral("The tunnel is already starting or running"));
    bridge->script = nullptr;
    expectInOrder(logs, {
                            QStringLiteral("[VeneerBridge] Detected stale connection (status: disconnecting), waiting before start"),
                            QStringLiteral("[VeneerBridge] Timeout waiting for disconnected state, proceeding anyway"),
                            QStringLiteral(
                                "[VeneerBridge] ERROR starting Service: The tunnel is already starting or running"),
                        });
    EXPECT_FALSE(logs.contains(QStringLiteral("stopping before restart")));
    for (VpnStatus s : seen) EXPECT_EQ(s, VpnStatus::Connected);  // a refresh repeats the state, no more
    EXPECT_EQ(connection()->status(), VpnStatus::Connected);
    EXPECT_EQ(sharedDefaults()->string(QString::fromLatin1(kSharedStatusKey)), QStringLiteral("STOPPED"));
}

TEST_F(ManagerTest, ARefusedStartRequestAnswersStartErrorAndStoresStopped) {
    world.saveConfiguration(ownProvider());
    makeBridge();
    // The extension is gone from the install.
    world.services->setProviderExecutable(ownProvider(), world.path(QStringLiteral("missing/wayvane")));
    sharedDefaults()->setValue(QString::fromLatin1(kSharedStatusKey), QStringLiteral("STARTING"));
    const QString why = QStringLiteral("No VPN extension is installed for ") + ownProvider();
    expectCodedError(start(QStringLiteral("{}")), kStartError, why);
    EXPECT_TRUE(logs.contains(QStringLiteral("[VeneerBridge] ERROR starting Service: ") + why));
    // The stale STARTING must end up as STOPPED. Clearing it alone would leave the key empty and
    // not pass.
    EXPECT_EQ(sharedDefaults()->string(QString::fromLatin1(kSharedStatusKey)), QStringLiteral("STOPPED"));
    EXPECT_EQ(connection()->status(), VpnStatus::Disconnected);
}

// This test builds its own objects instead of using the fixture, because each case needs a fresh
// world and destroys the bridge partway through.
TEST(ManagerLifetime, ABridgeGoneMidwaySendsNoStartRequest) {
    // Gone during the grace after a deleted configuration, the start hears NO_BRIDGE;
    // gone while a lingering tunnel is waited out, its call is dropped.
    struct Case {
        const char *name;
        // Chooses the wait the start ends up in: a deleted configuration leads to the grace
        // period, and otherwise a script that keeps reporting 3 makes the bridge wait for a tunnel
        // to go down.
        bool deleteHeldConfiguration;
        const char *goneAfter;
        const char *code;
    };
    const Case cases[] = {
        {"grace", true, "[VeneerBridge] Waiting for system VPN state cleanup...", kNoBridge},
        {"wait", false, "stopping before restart", "dropped"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture logs;
        BridgeWorld world(Packaging::AppExtension);
        const auto held = world.saveConfiguration(TunnelPackaging(world.environment).providerBundleId());
        Messenger messenger;
        orvo::test::CoreCaller core(&messenger, QString::fromLatin1(kCoreChannel));
        auto bridge = std::make_unique<ScriptedBridge>(world.services.get(), world.environment);
        bridge->setup(&messenger);
        // The bridge must hold the configuration first; without it, a deletion would go unnoticed
        // and no grace would follow.
        ASSERT_TRUE(waitUntil([&] { return bridge->vpnManager() != nullptr; }));
        TunnelConnection *tunnel = bridge->vpnManager()->connection();
        if (c.deleteHeldConfiguration) world.removeConfiguration(held->identifier());
        else bridge->script = [](std::optional<int>) { return 3; };

        std::optional<MethodResult> result;
        // Sent without waiting for the answer, since the test has to act while the start is still
        // pending.
        core.send(QStringLiteral("startDorn"), startArgs(QStringLiteral("{}")),
                  [&result](MethodResult r) { result = std::move(r); });
        ASSERT_TRUE(waitUntil([&] { return logs.contains(QString::fromLatin1(c.goneAfter)); }));
        // Destroyed from the test's own code once the log line has been seen, and not from inside
        // the logging call, so no bridge method is running at that moment.
        bridge.reset();
        ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
        ASSERT_TRUE(result->isError());
        EXPECT_EQ(result->error().code, QString::fromLatin1(c.code));
        // The checks below are about things that must not happen, so work left over from the start
        // gets time to run first. Checked at once, they would pass too easily.
        settle(std::chrono::milliseconds(600));
        EXPECT_NE(tunnel->status(), VpnStatus::Connected);
        EXPECT_FALSE(logs.contains(QStringLiteral("startVPNTunnel() call succeeded")));
        EXPECT_FALSE(logs.contains(QStringLiteral("Manager successfully created")));
        // The grace case ends with no configuration, as the deleted one was not replaced, and the
        // other case keeps the one it began with.
        EXPECT_LE(world.loadAll().size(), 1);
    }
}

}  // namespace
