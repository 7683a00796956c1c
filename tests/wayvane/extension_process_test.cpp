// The extension as a real process, run by the VPN services the way the runner runs
// it, with the stand-in core and a recording applier (no devices, no routes).

#include "platform/netext/process_privilege.h"
#include "platform/netext/shared_defaults.h"
#include "platform/netext/tunnel_connection.h"
#include "platform/netext/tunnel_provider_manager.h"
#include "platform/netext/vpn_services.h"
#include "tests/support/run_task.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>

namespace orvo::wayvane {
namespace {

using namespace std::chrono_literals;
using platform::VpnStatus;
using orvo::test::waitUntil;

const QString kProvider = QStringLiteral("com.hestral.orvovpn.direct.wayvane");
// Serves both as the directory name under the group root and as the name the shared defaults are
// opened with.
const QString kGroup = QStringLiteral("group.com.hestral.orvovpn");

// Returns the configuration as JSON text. Faults go under "velkore_test": {{"fail_service_start",
// 10}} adds "velkore_test":{"fail_service_start":10}. With the default null the key is left out
// altogether.
QString configuration(const nlohmann::json &faults = nullptr) {
    nlohmann::json config = {
        {"inbounds", {{{"type", "tun"}, {"tag", "tun-in"}, {"address", {"172.19.0.1/30"}}, {"auto_route", true}}}},
        {"outbounds", {{{"type", "direct"}, {"tag", "direct"}}}},
    };
    if (!faults.is_null()) config["velkore_test"] = faults;
    return QString::fromStdString(config.dump());
}

// An empty text still produces the "config" key, which the extension treats differently from a
// missing key; the last test depends on that.
QVariantMap handoff(const QString &config) { return {{QStringLiteral("config"), config}}; }

// Signal 0 tests for existence without delivering anything. Ids of 0 or below are ruled out first,
// because kill() would take them as process groups.
bool processAlive(qint64 pid) { return pid > 0 && ::kill(pid_t(pid), 0) == 0; }

// One extension run: its own app-group root, services and configuration.
class ExtensionRun {
public:
    // Leaves a saved, enabled configuration with its connection ready, but starts nothing. The
    // provider configuration and the time scale are fixed here for the whole run, so a test that
    // needs others makes another run.
    explicit ExtensionRun(std::optional<QVariantMap> providerConfiguration = QVariantMap{},
                          const QString &timeScale = QStringLiteral("0.01")) {
        services_ = std::make_unique<platform::VpnServices>(dir_.filePath(QStringLiteral("vpn.json")));
        services_->setApprover([](const QString &, std::function<void(bool)> decide) { decide(true); });
        services_->setProviderExecutable(
            kProvider, QCoreApplication::applicationDirPath() + QStringLiteral("/wayvane_test_extension"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // This reaches the extension's environment alone. The test process needs a GroupRootScope
        // before it can open the same shared defaults.
        env.insert(QString::fromLatin1(platform::kAppGroupRootVariable), groupRoot());
        // The factor for the extension's waits: at 0.01 a wait logged as 500 ms lasts about 5 ms,
        // at 1 it takes its full length.
        env.insert(QString::fromLatin1(platform::kTimeScaleVariable), timeScale);
        env.remove(QStringLiteral("ORVO_VELKORE_LIBRARY"));
        services_->setProcessEnvironment(env);
        platform::NetextTimings timings;
        // Every limit set here is below the 20 s that waitFor() allows by default.
        timings.stopTimeout = 5s;
        timings.exitGrace = 2s;
        timings.providerMessageTimeout = 5s;
        timings.shutdownGrace = 1s;
        services_->setTimings(timings);

        manager_ = services_->makeManager();
        manager_->setEnabled(true);
        manager_->setLocalizedDescription(QStringLiteral("OrvoVPN"));
        manager_->setProtocolConfiguration(
            platform::TunnelProviderProtocol{kProvider, QStringLiteral("OrvoVPN"), std::move(providerConfiguration)});
        // The save answers through a callback, so the constructor waits for it before going on. It
        // uses EXPECT because the fatal ASSERT macros cannot be used in a constructor.
        bool saved = false;
        manager_->saveToPreferences([&](platform::VpnErrorOpt error) {
            EXPECT_FALSE(error);
            saved = true;
        });
        EXPECT_TRUE(waitUntil([&] { return saved; }));
        connection_ = manager_->connection();
        // Listening begins before any start, so statuses_ holds the complete sequence and tests
        // can compare it as a whole. The lambda keeps this object's address, so the run must stay
        // where it was built.
        QObject::connect(connection_, &platform::TunnelConnection::statusChanged,
                         [this](VpnStatus status) { statuses_.push_back(status); });
    }

    ~ExtensionRun() {
        // Left to the default order, statuses_, declared last, would be destroyed first, and a
        // status signalled while the manager and services shut down would be pushed into a dead
        // vector. Resetting both here keeps the vector alive until they are gone.
        manager_.reset();
        services_.reset();
    }

    QString groupRoot() const { return dir_.filePath(QStringLiteral("groups")); }
    QString container() const { return groupRoot() + QLatin1Char('/') + kGroup; }
    // The status the extension recorded; read with this process's app groups pointed
    // at the run's root (GroupRootScope).
    std::optional<QString> status() const {
        const auto defaults = platform::SharedDefaults::forGroup(kGroup);
        return defaults ? defaults->string(QStringLiteral("com.hestral.orvovpn.status")) : std::nullopt;
    }
    platform::TunnelConnection *connection() const { return connection_; }
    const std::vector<VpnStatus> &statuses() const { return statuses_; }

    // True means the start was accepted, not that the tunnel is up; follow it with waitFor().
    bool start(const std::optional<QVariantMap> &options) {
        const auto error = connection_->startTunnel(options);
        EXPECT_FALSE(error) << (error ? error->description.toStdString() : "");
        return !error;
    }

    // Compares the newest status alone, so one that has already been replaced by another does not
    // satisfy the wait.
    bool waitFor(VpnStatus status, std::chrono::milliseconds limit = 20s) {
        return waitUntil([&] { return !statuses_.empty() && statuses_.back() == status; }, limit);
    }

    // The texts of the extension's service log, without time and level.
    QStringList serviceLog() const {
        QFile file(container() + QStringLiteral("/debug.log"));
        QStringList texts;
        if (!file.open(QIODevice::ReadOnly)) return texts;
        for (const QByteArray &line : file.readAll().split('\n')) {
            // The offset of 6 passes "] [", the one-letter level and "] ", so "...] [I] Starting
            // tunnel" yields "Starting tunnel".
            const int at = line.indexOf("] [");
            if (line.isEmpty() || at < 0) continue;
            texts.append(QString::fromUtf8(line.mid(at + 6)));
        }
        return texts;
    }
    // Matches the whole text of an entry, not a part of it. For a prefix, filter serviceLog()
    // instead.
    bool logged(const QString &text) const { return serviceLog().contains(text); }

    // Turns the callback into a return value. An empty result can mean a refused message, no
    // answer within the wait, or an answer without data; the first two also fail an expectation.
    std::optional<QByteArray> ask(const QByteArray &message) {
        bool answered = false;
        std::optional<QByteArray> answer;
        const auto error = connection_->sendProviderMessage(message, [&](std::optional<QByteArray> response) {
            answer = response;
            answered = true;
        });
        EXPECT_FALSE(error);
        if (error) return std::nullopt;
        EXPECT_TRUE(waitUntil([&] { return answered; }));
        return answer;
    }

    platform::VpnErrorOpt lastDisconnectError() {
        // Tells "answered, and there was no error" apart from "not answered", since the result is
        // empty in both cases.
        bool done = false;
        platform::VpnErrorOpt out;
        connection_->fetchLastDisconnectError([&](platform::VpnErrorOpt error) {
            out = error;
            done = true;
        });
        EXPECT_TRUE(waitUntil([&] { return done; }));
        return out;
    }

private:
    // Declared first so that it is destroyed last, after the services that keep their file in it.
    test::TempDir dir_;
    std::unique_ptr<platform::VpnServices> services_;
    std::shared_ptr<platform::TunnelProviderManager> manager_;
    // Borrowed from manager_, so it must not be used once the manager is reset.
    platform::TunnelConnection *connection_ = nullptr;
    std::vector<VpnStatus> statuses_;
};

// Points this process's app groups at the run's root while it lives, so the test
// reads the same shared defaults the extension writes.
struct GroupRootScope : test::ScopedEnv {
    // Create it after the run, which supplies the root. Being declared later, it is also destroyed
    // earlier, so the variable is restored before the run's directory goes away.
    explicit GroupRootScope(const QString &root) : ScopedEnv(platform::kAppGroupRootVariable, root.toUtf8()) {}
};

// Parsing does not throw: bad JSON gives a discarded value and a missing reply gives null. Neither
// is an object, so the callers' is_object() check catches both.
nlohmann::json parseReply(const std::optional<QByteArray> &reply) {
    if (!reply) return nullptr;
    return nlohmann::json::parse(reply->toStdString(), nullptr, false);
}

// Follows one session from start to exit, checking the log, the files, the shared status and the
// message channel on the way.
TEST(ExtensionProcess, AHandoffStartRunsTheCoreRelaysItsLogAndTheStopEndsTheProcess) {
    ExtensionRun run;
    GroupRootScope scope(run.groupRoot());
    ASSERT_TRUE(run.start(handoff(configuration())));
    ASSERT_TRUE(run.waitFor(VpnStatus::Connected));
    const qint64 pid = run.connection()->processId();
    EXPECT_TRUE(processAlive(pid));

    const QString working = run.container() + QStringLiteral("/working");
    for (const QString &line : {QStringLiteral("Starting tunnel"),
                                QStringLiteral("System extension mode: working dir ") + working,
                                QStringLiteral("System extension mode: 2 bundled rule-set(s) in place"),
                                QStringLiteral("Service started successfully after 1 attempt(s)")})
        EXPECT_TRUE(run.logged(line)) << line.toStdString();
    // These two files are the rule sets counted in the log line above.
    EXPECT_TRUE(QFileInfo::exists(working + QStringLiteral("/rules/alpha.srs")));
    EXPECT_TRUE(QFileInfo::exists(working + QStringLiteral("/rules/beta.srs")));
    EXPECT_TRUE(QFileInfo::exists(run.container() + QStringLiteral("/stderr.log")));
    EXPECT_EQ(run.status(), QStringLiteral("STARTED"));

    // The log relay: everything from the start on, then nothing new from "next".
    const auto first = parseReply(run.ask("log:0"));
    ASSERT_TRUE(first.is_object());
    // The fallback of -1 makes a reply without "next" fail the check that follows.
    const qint64 next = first.value("next", qint64(-1));
    ASSERT_GT(next, 0);
    // Reading from 0, "next" equals the number of lines returned, so it is also the index to ask
    // for next: after five lines it is 5, and "log:5" continues from there.
    ASSERT_EQ(qint64(first["lines"].size()), next);
    // The relay is on before the first line of the process: the version line, then the start.
    ASSERT_GE(first["lines"].size(), 2u);
    EXPECT_NE(first["lines"][0].get<std::string>().find("] [I] App version: "), std::string::npos);
    EXPECT_NE(first["lines"][1].get<std::string>().find("] [I] Starting tunnel"), std::string::npos);
    const auto caughtUp = parseReply(run.ask("log:" + QByteArray::number(next)));
    ASSERT_TRUE(caughtUp.is_object());
    // Not an exact match, because the extension may log more between the two questions.
    EXPECT_GE(caughtUp.value("next", qint64(-1)), next);
    // A message without the log prefix comes back unchanged.
    EXPECT_EQ(run.ask("hello"), QByteArray("hello"));

    run.connection()->stopTunnel();
    ASSERT_TRUE(run.waitFor(VpnStatus::Disconnected));
    // Comparing the whole list also rules out repeated or additional statuses.
    EXPECT_EQ(run.statuses(), (std::vector<VpnStatus>{VpnStatus::Connecting, VpnStatus::Connected,
                                                      VpnStatus::Disconnecting, VpnStatus::Disconnected}));
    EXPECT_FALSE(run.lastDisconnectError());
    // The process may end a little after the status changes, so this polls; the last log lines and
    // the final status are read afterwards.
    EXPECT_TRUE(waitUntil([&] { return !processAlive(pid); }));
    EXPECT_TRUE(run.logged(QStringLiteral("Stopping tunnel, reason: 1")));
    EXPECT_TRUE(run.logged(QStringLiteral("System extension mode: exiting the extension process with the session")));
    EXPECT_EQ(run.status(), QStringLiteral("STOPPED"));
}

// Each fault value is the number of calls that fail before the core behaves again, so a value of 2
// connects on the third attempt. Every case gets its own run, and with it a new process and an
// empty log.
TEST(ExtensionProcess, InjectedCoreFailuresAreRetriedOnTheScaledSchedule) {
    struct Case {
        const char *name;
        nlohmann::json faults;
        QStringList lines;  // in this order, among the others
        bool connects;
        QString error;  // the start's error when it does not connect
    };
    // Builds the log of a start that fails throughout. For k = 3 it adds "Attempt 3/10 failed..."
    // and "Waiting 1500ms before attempt 4/10". The tenth failure has no wait after it, so one
    // closing line stands in its place.
    QStringList allTen;
    for (int k = 1; k <= 9; ++k)
        allTen << QStringLiteral("Attempt %1/10 failed: NewService returned 0: injected NewService failure, retrying...").arg(k)
               << QStringLiteral("Waiting %1ms before attempt %2/10").arg(500 * k).arg(k + 1);
    allTen << QStringLiteral("All 10 attempts failed");
    // The waits appear in the log at their nominal length, not the scaled one, so the expected
    // texts do not depend on the time scale.
    const std::vector<Case> cases = {
        {"options fail twice", {{"fail_get_tunnel_options", 2}},
         {QStringLiteral("Attempt 1/10 failed: GetTunnelOptions: injected GetTunnelOptions failure, retrying..."),
          QStringLiteral("Waiting 500ms before attempt 2/10"),
          QStringLiteral("Attempt 2/10 failed: GetTunnelOptions: injected GetTunnelOptions failure, retrying..."),
          QStringLiteral("Waiting 1000ms before attempt 3/10"),
          QStringLiteral("Service started successfully after 3 attempt(s)")},
         true, {}},
        {"no options once", {{"omit_tunnel_options", 1}},
         {QStringLiteral("Attempt 1/10 failed: GetTunnelOptions returned no options, retrying..."),
          QStringLiteral("Service started successfully after 2 attempt(s)")},
         true, {}},
        {"NewService without a reason", {{"fail_new_service", 1}, {"new_service_last_error", false}},
         {QStringLiteral("Attempt 1/10 failed: NewService returned 0: unknown error, retrying..."),
          QStringLiteral("Service started successfully after 2 attempt(s)")},
         true, {}},
        {"the service does not start once", {{"fail_service_start", 1}},
         {QStringLiteral("Attempt 1/10 failed: ServiceStart: injected ServiceStart failure, retrying..."),
          QStringLiteral("Service started successfully after 2 attempt(s)")},
         true, {}},
        {"every attempt fails", {{"fail_new_service", 10}}, allTen, false,
         QStringLiteral("NewService returned 0: injected NewService failure")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ExtensionRun run;
        GroupRootScope scope(run.groupRoot());
        // Started before the tunnel so that it covers all the waits. 500 + 1000 + ... + 4500 is
        // 22500 ms, and a hundredth of that is the 225 ms required below.
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(run.start(handoff(configuration(c.faults))));
        ASSERT_TRUE(run.waitFor(c.connects ? VpnStatus::Connected : VpnStatus::Disconnected));
        const QStringList log = run.serviceLog();
        // Marks where the next search begins. A line found at index 4 moves it to 5, so a text
        // expected twice has to occur twice. A missing line leaves it in place, and the remaining
        // lines are still checked.
        qsizetype at = 0;
        for (const QString &line : c.lines) {
            const qsizetype found = log.indexOf(line, at);
            EXPECT_GE(found, at) << "missing or out of order: " << line.toStdString();
            if (found >= 0) at = found + 1;
        }
        if (c.connects) {
            EXPECT_EQ(run.status(), QStringLiteral("STARTED"));
            run.connection()->stopTunnel();
            ASSERT_TRUE(run.waitFor(VpnStatus::Disconnected));
        } else {
            // 9 waits of 500..4500 ms at a hundredth of the time.
            EXPECT_GE(clock.elapsed(), 225);
            // Ten attempts have nine gaps between them; a tenth wait would mean the extension also
            // waited after giving up.
            EXPECT_EQ(log.filter(QStringLiteral("Waiting ")).size(), 9);
            const auto error = run.lastDisconnectError();
            ASSERT_TRUE(error);
            EXPECT_EQ(error->domain, QStringLiteral("com.hestral.orvovpn"));
            EXPECT_EQ(error->code, -1);
            // The reported error is the bare reason, without the "Attempt" wording used in the
            // log.
            EXPECT_EQ(error->description, c.error);
            // The failed start wrote no "STARTED"; the stop that ended the process, "STOPPED".
            EXPECT_TRUE(waitUntil([&] { return run.status() == QStringLiteral("STOPPED"); }));
        }
    }
}

// Runs at a time scale of 1, so the waits between attempts take their real length and a stop that
// sat them out would show on the clock.
TEST(ExtensionProcess, AStopDuringTheWaitsEndsTheStartWithoutSittingThemOut) {
    ExtensionRun run(QVariantMap{}, QStringLiteral("1"));
    GroupRootScope scope(run.groupRoot());
    ASSERT_TRUE(run.start(handoff(configuration({{"fail_service_start", 10}}))));
    // Once this line appears, the first attempt has failed and the start is in its first wait,
    // which is when the stop should arrive.
    ASSERT_TRUE(waitUntil([&] { return run.logged(QStringLiteral("Waiting 500ms before attempt 2/10")); }));
    const qint64 pid = run.connection()->processId();

    QElapsedTimer clock;
    clock.start();
    run.connection()->stopTunnel();
    ASSERT_TRUE(run.waitFor(VpnStatus::Disconnected, 10s));
    // More than 20 s of waits were still ahead.
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_TRUE(waitUntil([&] { return !processAlive(pid); }));
    const QStringList log = run.serviceLog();
    EXPECT_TRUE(log.contains(QStringLiteral("Stopping tunnel, reason: 1")));
    // A stopped start must report neither outcome: it did not use up its attempts and it did not
    // succeed.
    EXPECT_FALSE(log.contains(QStringLiteral("All 10 attempts failed")));
    EXPECT_FALSE(log.contains(QStringLiteral("Service started successfully after 1 attempt(s)")));
    EXPECT_EQ(run.status(), QStringLiteral("STOPPED"));
    // Connected is absent, since the stop came before any attempt succeeded.
    EXPECT_EQ(run.statuses(), (std::vector<VpnStatus>{VpnStatus::Connecting, VpnStatus::Disconnecting,
                                                      VpnStatus::Disconnected}));
}

// Neither the start options nor the provider configuration carries a "config" key, so the
// extension falls back to the text stored in the shared defaults.
TEST(ExtensionProcess, WithoutAHandoffTheStoredConfigurationIsRunAndTheProcessOutlivesTheStop) {
    ExtensionRun run(QVariantMap{{QStringLiteral("kind"), QStringLiteral("app")}});
    GroupRootScope scope(run.groupRoot());
    // Opened after the scope is set, so that it refers to the run's group root and not the
    // tester's own.
    auto defaults = platform::SharedDefaults::forGroup(kGroup);
    ASSERT_TRUE(defaults);
    ASSERT_TRUE(defaults->setValue(QStringLiteral("com.hestral.orvovpn.config"), configuration()));

    ASSERT_TRUE(run.start(std::nullopt));
    ASSERT_TRUE(run.waitFor(VpnStatus::Connected));
    EXPECT_TRUE(run.logged(QStringLiteral("Service started successfully after 1 attempt(s)")));
    // Searches for the phrase anywhere in an entry, so a single line from the handoff path would
    // fail this.
    EXPECT_TRUE(run.serviceLog().filter(QStringLiteral("System extension mode")).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(run.container() + QStringLiteral("/working/rules")));
    // Without a handoff the relay holds nothing.
    const auto reply = parseReply(run.ask("log:0"));
    ASSERT_TRUE(reply.is_object());
    EXPECT_EQ(reply["next"], 0);
    EXPECT_TRUE(reply["lines"].empty());

    run.connection()->stopTunnel();
    ASSERT_TRUE(run.waitFor(VpnStatus::Disconnected));
    EXPECT_FALSE(run.lastDisconnectError());
    EXPECT_EQ(run.status(), QStringLiteral("STOPPED"));
    EXPECT_FALSE(run.logged(QStringLiteral("System extension mode: exiting the extension process with the session")));
}

// Covers which source wins: a "config" key in the start options is used even when its text is
// empty, and the provider configuration is consulted when that key is missing.
TEST(ExtensionProcess, TheHandoffIsFoundOrRejectedAsTheRunnerWroteIt) {
    struct Case {
        const char *name;
        std::optional<QVariantMap> options;
        QVariantMap providerConfiguration;
        bool connects;
    };
    // Both cases carry a usable provider configuration. The second still fails, which shows that
    // an empty text is rejected and not replaced by the fallback.
    const std::vector<Case> cases = {
        {"start options without config: the provider configuration", QVariantMap{{QStringLiteral("other"), 1}},
         handoff(configuration()), true},
        {"an empty config in the start options", handoff(QString()), handoff(configuration()), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ExtensionRun run(c.providerConfiguration);
        GroupRootScope scope(run.groupRoot());
        ASSERT_TRUE(run.start(c.options));
        ASSERT_TRUE(run.waitFor(c.connects ? VpnStatus::Connected : VpnStatus::Disconnected));
        if (c.connects) {
            // This line belongs to the handoff path, so it shows that the provider configuration
            // was taken as a handoff and not as a stored configuration.
            EXPECT_TRUE(run.logged(QStringLiteral("System extension mode: 2 bundled rule-set(s) in place")));
            run.connection()->stopTunnel();
            ASSERT_TRUE(run.waitFor(VpnStatus::Disconnected));
        } else {
            const auto error = run.lastDisconnectError();
            ASSERT_TRUE(error);
            EXPECT_EQ(error->description, QStringLiteral("System extension handoff: handoff carries an empty config"));
            // The handoff is rejected before the tunnel start is logged, so the error comes from
            // reading the options and not from the core.
            EXPECT_FALSE(run.logged(QStringLiteral("Starting tunnel")));
        }
    }
}

}  // namespace
}  // namespace orvo::wayvane
