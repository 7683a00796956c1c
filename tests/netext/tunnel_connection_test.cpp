// The runner's side against a real extension process (the fake extension).

#include "platform/netext/frame_codec.h"
#include "platform/netext/process_privilege.h"
#include "platform/netext/shared_defaults.h"
#include "platform/netext/tunnel_connection.h"
#include "platform/netext/tunnel_provider_manager.h"
#include "platform/netext/vpn_services.h"
#include "tests/netext/log_capture.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_dir.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QThread>

#include <gtest/gtest.h>

#include <signal.h>

using namespace orvo::platform;
using orvo::test::waitUntil;

namespace {

// The saved protocol and the executable registration share this identifier; a start finds the
// program to launch through it, so the two uses have to stay equal.
const QString kProvider = QStringLiteral("org.orvo.test.fake-extension");
const QString kGroup = QStringLiteral("group.org.orvo.test");

// Signal 0 delivers nothing and just asks whether the pid exists. The pid > 0 guard matters
// because kill() reads 0 as the caller's own process group and negative values as other groups. A
// zombie still counts as existing, so waiting for false also waits until the ended child has been
// reaped.
bool processAlive(qint64 pid) { return pid > 0 && ::kill(pid_t(pid), 0) == 0; }

// Gives a test one saved, enabled configuration whose provider is the fake extension, and logs the
// connection's status changes in statuses_. Tests steer the extension through the start options,
// question it with ask(), and compare the whole log, so a missing, repeated or extra status fails
// them.
class TunnelConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        services_ = std::make_unique<VpnServices>(dir_.filePath(QStringLiteral("vpn.json")));
        services_->setApprover([](const QString &, std::function<void(bool)> decide) { decide(true); });
        services_->setProviderExecutable(kProvider,
                                         QCoreApplication::applicationDirPath() + QStringLiteral("/netext_fake_extension"));
        // These variables go into the extension's environment and not into this process. A test
        // that opens the shared defaults on the runner's side therefore has to set the group root
        // for itself.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kAppGroupRootVariable), dir_.filePath(QStringLiteral("groups")));
        env.insert(QString::fromLatin1(kTimeScaleVariable), QStringLiteral("0.01"));
        services_->setProcessEnvironment(env);
        // The longest of these limits is 2000 ms, well under the 10 s that waitForStatus allows. A
        // hanging extension is thus ended by the services' own limit and not by the test giving
        // up.
        NetextTimings timings;
        // Short, yet long enough for a loaded machine to answer a healthy extension.
        timings.stopTimeout = std::chrono::milliseconds(2000);
        timings.exitGrace = std::chrono::milliseconds(1000);
        // The "silent" message has to sit this limit out in full, so a larger value slows that
        // test directly.
        timings.providerMessageTimeout = std::chrono::milliseconds(1500);
        timings.shutdownGrace = std::chrono::milliseconds(500);
        services_->setTimings(timings);

        // The configuration must be enabled and saved before a start: startTunnel refuses a
        // disabled one with ConfigurationDisabled and an unsaved one with ConfigurationInvalid.
        manager_ = services_->makeManager();
        manager_->setEnabled(true);
        manager_->setLocalizedDescription(QStringLiteral("OrvoVPN"));
        manager_->setProtocolConfiguration(TunnelProviderProtocol{
            kProvider, QStringLiteral("OrvoVPN"), QVariantMap{{QStringLiteral("config"), QStringLiteral("{\"saved\":1}")}}});
        bool saved = false;
        manager_->saveToPreferences([&](VpnErrorOpt error) {
            EXPECT_FALSE(error);
            saved = true;
        });
        // The approver decides at once, but the save still reports through a completion, so SetUp
        // waits for it before touching the connection.
        ASSERT_TRUE(waitUntil([&] { return saved; }));
        connection_ = manager_->connection();
        // Hooked up after the save, because saving itself moves the status from Invalid to
        // Disconnected. The log then starts with the first start, and tests can compare it from
        // Connecting onwards.
        QObject::connect(connection_, &TunnelConnection::statusChanged, [this](VpnStatus status) {
            statuses_.push_back(status);
            // Once false this stays false, so a single signal on another thread fails the test in
            // TearDown, whatever follows it.
            signalsOnMain_ = signalsOnMain_ && QThread::currentThread() == QCoreApplication::instance()->thread();
        });
    }

    void TearDown() override {
        // Members are destroyed in reverse order, which would take statuses_ away before
        // services_. Dropping the manager and the services here keeps the log alive for signals
        // sent while they end, and lets the thread check below cover those too. Resetting again
        // after a test has already done so does nothing.
        manager_.reset();
        services_.reset();
        EXPECT_TRUE(signalsOnMain_);
    }

    // Nests the behaviour under one key so that it can travel beside ordinary options:
    // {"startDelayMs": 50} becomes {"fake": {"startDelayMs": 50}}.
    static QVariantMap fake(const QVariantMap &behaviour) { return {{QStringLiteral("fake"), behaviour}}; }

    bool waitForStatus(VpnStatus status, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        // Looks at the newest entry alone. A status left over from an earlier round could satisfy
        // it at once, which is why the looping tests clear statuses_ before starting again.
        return waitUntil([&] { return !statuses_.empty() && statuses_.back() == status; }, limit);
    }

    void startAndWaitConnected(const std::optional<QVariantMap> &options = std::nullopt) {
        // A failed ASSERT here leaves this helper and not the test that called it, so the test
        // goes on and its own checks fail as well.
        ASSERT_FALSE(connection_->startTunnel(options));
        ASSERT_TRUE(waitForStatus(VpnStatus::Connected));
    }

    // Sends a provider message and waits for the answer; checks the answer comes on
    // the main thread and not inside the call.
    std::optional<QByteArray> ask(const QByteArray &message) {
        bool returned = false, answered = false;
        std::optional<QByteArray> answer;
        const auto error = connection_->sendProviderMessage(message, [&](std::optional<QByteArray> response) {
            // The flag turns true after sendProviderMessage has returned, so a handler run from
            // inside the call would still see false.
            EXPECT_TRUE(returned);
            EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
            answer = response;
            answered = true;
        });
        returned = true;
        EXPECT_FALSE(error) << (error ? error->description.toStdString() : "");
        // A message refused by the call itself gets no callback, so waiting would run to the
        // limit. An empty result can also mean an answer without data or no answer in time; those
        // two do not fail the expectation above.
        if (error) return std::nullopt;
        EXPECT_TRUE(waitUntil([&] { return answered; }));
        return answer;
    }

    // An empty result means that the last connection ended without an error, or that a newer start
    // has cleared it.
    VpnErrorOpt lastDisconnectError() {
        bool done = false;
        VpnErrorOpt out;
        connection_->fetchLastDisconnectError([&](VpnErrorOpt error) {
            out = error;
            done = true;
        });
        EXPECT_TRUE(waitUntil([&] { return done; }));
        return out;
    }

    // Declared first and so destroyed last: the store, the group directory and any test program in
    // it outlast the objects that use them.
    orvo::test::TempDir dir_;
    std::unique_ptr<VpnServices> services_;
    std::shared_ptr<TunnelProviderManager> manager_;
    // Not owned here. It is taken from manager_, so it has to be fetched again when a test
    // replaces the manager.
    TunnelConnection *connection_ = nullptr;
    std::vector<VpnStatus> statuses_;
    bool signalsOnMain_ = true;
};

using S = VpnStatus;

}  // namespace

TEST_F(TunnelConnectionTest, StartsConnectsAndStopsItsExtension) {
    EXPECT_EQ(connection_->status(), S::Disconnected);
    ASSERT_FALSE(connection_->startTunnel(fake({{QStringLiteral("applySettings"), true}})));
    // status() has already moved when startTunnel returns, before the extension has had a chance
    // to answer. Stopping works the same way with Disconnecting.
    EXPECT_EQ(connection_->status(), S::Connecting);
    ASSERT_TRUE(waitForStatus(S::Connected));
    const qint64 pid = connection_->processId();
    EXPECT_TRUE(processAlive(pid));
    // The extension reports its own pid, which shows that the answer comes from the process the
    // connection claims to run.
    EXPECT_EQ(ask("pid"), QByteArray::number(pid));
    EXPECT_NE(ask("fd"), QByteArray("none"));  // the settings were applied in the extension

    connection_->stopTunnel();
    EXPECT_EQ(connection_->status(), S::Disconnecting);
    ASSERT_TRUE(waitForStatus(S::Disconnected));
    EXPECT_EQ(statuses_, (std::vector<S>{S::Connecting, S::Connected, S::Disconnecting, S::Disconnected}));
    EXPECT_FALSE(lastDisconnectError());
    // The process may outlive the Disconnected status by a moment, so its end is waited for
    // separately.
    EXPECT_TRUE(waitUntil([&] { return !processAlive(pid); }));
}

// The handoff is both saved with the configuration and given as the start options; the
// extension gets each exactly, whether an option matches the saved one or not.
TEST_F(TunnelConnectionTest, StartOptionsReachTheExtensionWholeBesideTheSavedConfiguration) {
    const QString saved = QStringLiteral("{\"saved\":1}");
    // The first round passes the same text as the saved configuration, the second a different one.
    // An extension given the saved value in place of the option would pass the first round and
    // fail the second.
    for (const QString &config : {saved, QStringLiteral("{\"saved\":2}")}) {
        SCOPED_TRACE(config.toStdString());
        statuses_.clear();
        QVariantMap options = fake({{QStringLiteral("n"), 1}});
        options.insert(QStringLiteral("config"), config);
        startAndWaitConnected(options);
        // value_or turns a missing answer into an empty object, so the comparisons below fail in
        // the ordinary way and no empty optional is dereferenced.
        const QJsonObject handed = QJsonDocument::fromJson(ask("options").value_or(QByteArray())).object();
        EXPECT_EQ(handed.value(QStringLiteral("config")).toString(), config);
        EXPECT_EQ(handed.value(QStringLiteral("fake")).toObject().value(QStringLiteral("n")).toInt(), 1);
        // The saved text is expected in both rounds: start options do not overwrite the stored
        // protocol.
        const QJsonObject protocol = QJsonDocument::fromJson(ask("protocol").value_or(QByteArray())).object();
        EXPECT_EQ(protocol.value(QStringLiteral("providerConfiguration")).toObject().value(QStringLiteral("config")).toString(),
                  saved);
        connection_->stopTunnel();
        ASSERT_TRUE(waitForStatus(S::Disconnected));
    }
}

TEST_F(TunnelConnectionTest, FailedStartGoesBackToDisconnectedWithTheLastError) {
    ASSERT_FALSE(connection_->startTunnel(fake({{QStringLiteral("startError"), QStringLiteral("All 10 attempts failed")},
                                                 {QStringLiteral("startDelayMs"), 50}})));
    // Read while the start is still pending; the 50 ms delay keeps the process there. A connection
    // that runs nothing reports 0.
    const qint64 pid = connection_->processId();
    ASSERT_TRUE(waitForStatus(S::Disconnected));
    // A start that fails goes straight back, with no Disconnecting in between, since nobody asked
    // for a stop.
    EXPECT_EQ(statuses_, (std::vector<S>{S::Connecting, S::Disconnected}));
    const auto error = lastDisconnectError();
    ASSERT_TRUE(error);
    // Domain, code and text are compared together: the error made in the extension has to cross
    // the process boundary unchanged.
    EXPECT_EQ(*error, (VpnError{QStringLiteral("com.hestral.orvovpn"), -1, QStringLiteral("All 10 attempts failed")}));
    // The extension is told it is done and ends.
    EXPECT_TRUE(waitUntil([&] { return !processAlive(pid); }));

    // The next start clears the error, and it starts even right after the failure.
    startAndWaitConnected();
    EXPECT_FALSE(lastDisconnectError());
}

TEST_F(TunnelConnectionTest, KilledExtensionGivesDisconnectedWithAnErrorNamingTheExit) {
    startAndWaitConnected();
    const qint64 pid = connection_->processId();
    ASSERT_TRUE(processAlive(pid));
    // SIGKILL cannot be caught, so the extension has no chance to report anything, and the
    // connection must learn of the end from the process itself. The 9 in the expected description
    // is this signal's number.
    ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);
    ASSERT_TRUE(waitForStatus(S::Disconnected));
    EXPECT_EQ(statuses_, (std::vector<S>{S::Connecting, S::Connected, S::Disconnected}));
    const auto error = lastDisconnectError();
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->description.contains(QLatin1String("ended unexpectedly (signal 9)"))) << error->description.toStdString();
    // A message now fails at once.
    EXPECT_TRUE(connection_->sendProviderMessage("pid", [](auto) { ADD_FAILURE() << "answered"; }));
}

TEST_F(TunnelConnectionTest, StopEndsWhenTheProcessEndsOrAfterTheLimit) {
    struct Case {
        const char *name;
        const char *behaviour;
        // Whether a last disconnect error is expected once the stop is over.
        bool error;
    };
    // An extension that exits during its stop counts as stopped, without an error. One that hangs
    // runs into the 2000 ms stopTimeout, which leaves an error. In both cases the statuses are the
    // same and the process is gone afterwards.
    for (const Case &c : {Case{"extension exits in its stop", "exitOnStop", false},
                          Case{"extension never completes its stop", "hangOnStop", true}}) {
        SCOPED_TRACE(c.name);
        statuses_.clear();
        startAndWaitConnected(fake({{QString::fromLatin1(c.behaviour), true}}));
        // Taken before the stop, while the connection still has a process to name.
        const qint64 pid = connection_->processId();
        connection_->stopTunnel();
        ASSERT_TRUE(waitForStatus(S::Disconnected));
        EXPECT_EQ(statuses_, (std::vector<S>{S::Connecting, S::Connected, S::Disconnecting, S::Disconnected}));
        EXPECT_EQ(lastDisconnectError().has_value(), c.error);
        EXPECT_TRUE(waitUntil([&] { return !processAlive(pid); }));
    }
}

TEST_F(TunnelConnectionTest, StopWhileConnectingNeverReportsConnected) {
    // The extension needs 300 ms to start, so the stop on the next line lands while it is still
    // connecting. The 400 ms wait further down outlasts that delay.
    ASSERT_FALSE(connection_->startTunnel(fake({{QStringLiteral("startDelayMs"), 300}})));
    connection_->stopTunnel();
    ASSERT_TRUE(waitForStatus(S::Disconnected));
    (void)waitUntil([] { return false; }, std::chrono::milliseconds(400));  // a late "started" would show here
    EXPECT_EQ(statuses_, (std::vector<S>{S::Connecting, S::Disconnecting, S::Disconnected}));
    connection_->stopTunnel();  // nothing runs: nothing happens
    EXPECT_EQ(connection_->status(), S::Disconnected);
}

TEST_F(TunnelConnectionTest, ProviderMessagesRoundTripAndFailAtOnceWithoutAnExtension) {
    // With no extension running, the refusal is the return value and the handler must not run as
    // well; a caller would otherwise handle the same failure twice.
    const auto before = connection_->sendProviderMessage("log:0", [](auto) { ADD_FAILURE() << "answered"; });
    ASSERT_TRUE(before);
    EXPECT_EQ(before->code, int(VpnErrorCode::ConnectionFailed));

    startAndWaitConnected(QVariantMap{{QStringLiteral("config"), QStringLiteral("{\"handoff\":true}")},
                                      {QStringLiteral("number"), 42}, {QStringLiteral("text"), QStringLiteral("42")}});
    EXPECT_EQ(ask("log:0"), QByteArray("log:0"));
    // The length is given because the constructor would otherwise stop at the leading zero byte.
    // Zero, 0xff and the line ending show that a message is carried as raw bytes, neither as text
    // nor as lines.
    QByteArray binary("\x00\x01\xff\n\r", 5);
    EXPECT_EQ(ask(binary), binary);
    // An empty answer and no answer data are different results: this one is an optional holding
    // zero bytes, while "nodata" gives an empty optional.
    EXPECT_EQ(ask(QByteArray()), QByteArray());
    EXPECT_EQ(ask("nodata"), std::nullopt);
    orvo::test::LogCapture log;
    // Takes the full 1500 ms of providerMessageTimeout, after which the handler is called without
    // data and the log gets a line.
    EXPECT_EQ(ask("silent"), std::nullopt);  // no answer within the limit
    EXPECT_TRUE(log.contains(QStringLiteral("did not answer")));

    // The start options and the saved protocol reach the extension intact.
    const auto options = QJsonDocument::fromJson(*ask("options")).toVariant().toMap();
    EXPECT_EQ(options.value(QStringLiteral("config")), QStringLiteral("{\"handoff\":true}"));
    EXPECT_EQ(options.value(QStringLiteral("number")).toInt(), 42);
    // The text "42" sits beside the number 42 to show that a string of digits is not turned into a
    // number on the way.
    EXPECT_EQ(options.value(QStringLiteral("text")).metaType().id(), QMetaType::QString);
    const auto protocol = QJsonDocument::fromJson(*ask("protocol")).toVariant().toMap();
    EXPECT_EQ(protocol.value(QStringLiteral("providerBundleIdentifier")), kProvider);
    EXPECT_EQ(protocol.value(QStringLiteral("providerConfiguration")).toMap().value(QStringLiteral("config")),
              QStringLiteral("{\"saved\":1}"));
    // The value SetUp put into the environment for extensions, read back from inside one.
    EXPECT_EQ(ask("time-scale"), QByteArray("0.01"));

    // These are 2,097,152 bytes. The size is checked in the call, so the error is returned at once
    // and the tunnel can still be stopped normally afterwards.
    const auto tooBig = connection_->sendProviderMessage(QByteArray(2 * 1024 * 1024, 'x'), [](auto) {});
    ASSERT_TRUE(tooBig);
    EXPECT_EQ(tooBig->code, int(VpnErrorCode::MessageTooLarge));

    connection_->stopTunnel();
    ASSERT_TRUE(waitForStatus(S::Disconnected));
    EXPECT_TRUE(connection_->sendProviderMessage("log:0", [](auto) { ADD_FAILURE() << "answered"; }));
}

TEST_F(TunnelConnectionTest, GarbageFromTheExtensionIsRejectedAndTheTunnelStaysUp) {
    startAndWaitConnected();
    orvo::test::LogCapture log;
    // Getting the proper answer after the bad frames shows that the reader found the next frame
    // boundary again. The two log lines stand for two kinds of damage: content that is not JSON
    // and a frame over the size limit.
    EXPECT_EQ(ask("garbage"), QByteArray("after-garbage"));
    EXPECT_TRUE(log.contains(QStringLiteral("rejected a frame from the VPN extension: not valid JSON")));
    EXPECT_TRUE(log.contains(QStringLiteral("exceeds the limit")));
    EXPECT_EQ(connection_->status(), S::Connected);
    EXPECT_EQ(ask("pid"), QByteArray::number(connection_->processId()));
}

// The cases share one fixture and nothing is undone between them, so their order matters. The
// provider's executable is still missing when the "disabled" case runs, and that case still
// expects ConfigurationDisabled, so the enabled check has to win over the lookup of the program.
TEST_F(TunnelConnectionTest, RefusesStartsItCannotRun) {
    struct Case {
        const char *name;
        std::function<void()> arrange;
        std::optional<QVariantMap> options;
        VpnErrorCode code;
    };
    auto save = [this] {
        bool done = false;
        manager_->saveToPreferences([&](VpnErrorOpt) { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }));
    };
    // The oversized option is a string of exactly kHandoffFrameLimit characters. The key and the
    // JSON around it push the frame past the limit. The last case takes a new, unsaved manager and
    // must fetch its connection too, since connection_ belonged to the old one.
    const std::vector<Case> cases = {
        {"options JSON cannot carry", [] {}, QVariantMap{{QStringLiteral("raw"), QByteArray("x")}},
         VpnErrorCode::ConfigurationInvalid},
        {"options over a handoff frame", [] {},
         QVariantMap{{QStringLiteral("config"), QString(int(netext::kHandoffFrameLimit), QLatin1Char('a'))}},
         VpnErrorCode::MessageTooLarge},
        {"no extension for the provider",
         [this] { services_->setProviderExecutable(kProvider, dir_.filePath(QStringLiteral("missing"))); }, std::nullopt,
         VpnErrorCode::ConfigurationInvalid},
        {"disabled",
         [&] {
             manager_->setEnabled(false);
             save();
         },
         std::nullopt, VpnErrorCode::ConfigurationDisabled},
        {"not saved",
         [this] {
             manager_ = services_->makeManager();
             connection_ = manager_->connection();
         },
         std::nullopt, VpnErrorCode::ConfigurationInvalid},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        const auto error = connection_->startTunnel(c.options);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, int(c.code)) << error->description.toStdString();
        // The refusal comes before anything is launched, so there is no process to clean up.
        EXPECT_EQ(connection_->processId(), 0);
    }
    // No status may be logged at all, and the empty check also keeps back() from being called on
    // an empty vector.
    EXPECT_TRUE(statuses_.empty() || statuses_.back() != S::Connecting);
}

TEST_F(TunnelConnectionTest, ASecondStartWhileRunningIsRefused) {
    startAndWaitConnected();
    // The refusal must leave the running tunnel as it was, which the status check below confirms.
    const auto error = connection_->startTunnel();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, int(VpnErrorCode::ConnectionActive));
    EXPECT_EQ(connection_->status(), S::Connected);
}

TEST_F(TunnelConnectionTest, RemovingTheConfigurationStopsItsTunnel) {
    startAndWaitConnected();
    const qint64 pid = connection_->processId();
    bool removed = false;
    manager_->removeFromPreferences([&](VpnErrorOpt error) {
        EXPECT_FALSE(error);
        removed = true;
    });
    // Removal ends in Invalid and not in Disconnected, because there is no longer a saved
    // configuration to start again.
    ASSERT_TRUE(waitForStatus(S::Invalid));
    // Checked without another wait: the completion must have run by the time Invalid is seen.
    EXPECT_TRUE(removed);
    EXPECT_EQ(statuses_, (std::vector<S>{S::Connecting, S::Connected, S::Disconnecting, S::Invalid}));
    EXPECT_TRUE(waitUntil([&] { return !processAlive(pid); }));
}

TEST_F(TunnelConnectionTest, SharedDefaultsWrittenByOneProcessAreReadByTheOther) {
    // The group root is set here just long enough to open the defaults, and points to the same
    // directory that SetUp gave the extension. It is unset again so that later tests do not
    // inherit it; the opened object keeps working without it.
    qputenv(kAppGroupRootVariable, QFile::encodeName(dir_.filePath(QStringLiteral("groups"))));
    auto defaults = SharedDefaults::forGroup(kGroup);
    qunsetenv(kAppGroupRootVariable);
    ASSERT_TRUE(defaults);
    ASSERT_TRUE(defaults->setValue(QStringLiteral("com.hestral.orvovpn.config"), QStringLiteral("{\"from\":\"runner\"}")));
    startAndWaitConnected();
    EXPECT_EQ(ask("defaults-get:com.hestral.orvovpn.config"), QByteArray("{\"from\":\"runner\"}"));
    EXPECT_EQ(ask("defaults-set:com.hestral.orvovpn.status=STARTED"), QByteArray("ok"));
    // The object was opened before the extension wrote, so it must pick up the other process's
    // change and not answer from an old copy. The next check shows that writing one key keeps the
    // other.
    EXPECT_EQ(defaults->string(QStringLiteral("com.hestral.orvovpn.status")), QStringLiteral("STARTED"));
    EXPECT_EQ(defaults->string(QStringLiteral("com.hestral.orvovpn.config")), QStringLiteral("{\"from\":\"runner\"}"));
}

TEST_F(TunnelConnectionTest, SleepAndWakeReachTheRunningExtension) {
    bool slept = false;
    services_->systemWillSleep([&] { slept = true; });
    ASSERT_TRUE(waitUntil([&] { return slept; }));  // nothing runs: done at once

    startAndWaitConnected();
    // Without this reset the true left by the first sleep would end the next wait at once.
    slept = false;
    services_->systemWillSleep([&] { slept = true; });
    ASSERT_TRUE(waitUntil([&] { return slept; }));
    services_->systemDidWake();
    // systemDidWake has no completion, so the question is repeated until the wake has arrived. The
    // sleep announced before the start does not count, which leaves 1/1.
    EXPECT_TRUE(waitUntil([&] { return ask("sleeps") == QByteArray("1/1"); }));
}

TEST_F(TunnelConnectionTest, ShuttingTheServicesDownEndsRunningExtensions) {
    startAndWaitConnected();
    const qint64 pid = connection_->processId();
    // The same order as in TearDown, which then finds both pointers empty.
    manager_.reset();
    services_.reset();
    // Well above the 500 ms shutdownGrace, so an extension that has to be ended after the grace
    // still fits.
    EXPECT_TRUE(waitUntil([&] { return !processAlive(pid); }, std::chrono::seconds(3)));
}

TEST_F(TunnelConnectionTest, AnExtensionThatCannotRunFailsTheStart) {
    const QString notAProgram = dir_.filePath(QStringLiteral("not-a-program"));
    {
        QFile file(notAProgram);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("just text\n");
    }
    // The execute bit makes the file look like a program, so the start is accepted and fails when
    // it is run. A path that does not exist is refused by startTunnel itself instead.
    QFile::setPermissions(notAProgram, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    struct Case {
        const char *name;
        QString executable;
        const char *error;
    };
    for (const Case &c : {Case{"exits at once", QStringLiteral("/bin/false"), "ended unexpectedly (exit status 1)"},
                          Case{"cannot be executed", notAProgram, "could not be started"}}) {
        SCOPED_TRACE(c.name);
        statuses_.clear();
        services_->setProviderExecutable(kProvider, c.executable);
        // The call reports no error in either case; the failure arrives later, as a status change
        // and a last disconnect error.
        ASSERT_FALSE(connection_->startTunnel());
        ASSERT_TRUE(waitForStatus(S::Disconnected));
        EXPECT_EQ(statuses_, (std::vector<S>{S::Connecting, S::Disconnected}));
        const auto error = lastDisconnectError();
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->description.contains(QLatin1String(c.error))) << error->description.toStdString();
    }
}
