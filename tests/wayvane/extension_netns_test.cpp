// The real extension executable, with the Linux applier, run through the VPN
// services. It makes a TUN device and routes: ctest runs this binary only inside a
// network namespace of its own (tools/run_in_netns.sh), and it refuses to run
// anywhere else.

#include "platform/netext/frame_link.h"
#include "platform/netext/linux_applier.h"
#include "platform/netext/linux_dns.h"
#include "platform/netext/linux_netlink.h"
#include "platform/netext/process_privilege.h"
#include "platform/netext/tunnel_connection.h"
#include "platform/netext/tunnel_provider_manager.h"
#include "platform/netext/vpn_services.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_dir.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <net/if.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvo::wayvane {
namespace {

using namespace std::chrono_literals;
using platform::VpnStatus;
using orvo::test::waitUntil;

const QString kProvider = QStringLiteral("com.hestral.orvovpn.direct.wayvane");

// A log that does not exist yet gives an empty list, so this can be polled while the extension is
// still starting.
QStringList serviceLog(const QString &container) {
    QFile file(container + QStringLiteral("/debug.log"));
    QStringList texts;
    if (!file.open(QIODevice::ReadOnly)) return texts;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // In "...] [I] Starting tunnel" the match begins at the first bracket; six characters on,
        // past "] [", the level letter and "] ", the text starts. Lines without the marker are
        // dropped.
        const int at = line.indexOf("] [");
        if (at >= 0) texts.append(QString::fromUtf8(line.mid(at + 6)));
    }
    return texts;
}

TEST(ExtensionInNamespace, TheExtensionPutsItsTunnelUpAndTakesItDownWithTheStop) {
    // An empty answer means the namespace could not be determined, and that refuses to run just as
    // the host's namespace does.
    const auto initial = platform::inInitialNetworkNamespace();
    if (!initial.has_value() || *initial)
        GTEST_FAIL() << "refusing to make devices on the host: run this binary through tools/run_in_netns.sh";
    // With no such device beforehand, the one found after the start must come from this run.
    ASSERT_EQ(::if_nametoindex("utun0"), 0u);

    test::TempDir dir;
    platform::VpnServices services(dir.filePath(QStringLiteral("vpn.json")));
    services.setApprover([](const QString &, std::function<void(bool)> decide) { decide(true); });
    services.setProviderExecutable(kProvider, QStringLiteral(ORVO_WAYVANE_EXECUTABLE));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Puts the extension's group container, with its log, under the temporary directory, where
    // serviceLog() reads it.
    env.insert(QString::fromLatin1(platform::kAppGroupRootVariable), dir.filePath(QStringLiteral("groups")));
    env.insert(QString::fromLatin1(platform::kTimeScaleVariable), QStringLiteral("0.01"));
    // Keeps a library path set in the tester's own shell from reaching the extension, which
    // otherwise inherits this environment.
    env.remove(QStringLiteral("ORVO_VELKORE_LIBRARY"));
    services.setProcessEnvironment(env);

    auto manager = services.makeManager();
    manager->setEnabled(true);
    manager->setLocalizedDescription(QStringLiteral("OrvoVPN"));
    manager->setProtocolConfiguration(platform::TunnelProviderProtocol{kProvider, QStringLiteral("OrvoVPN"), QVariantMap{}});
    bool saved = false;
    manager->saveToPreferences([&](platform::VpnErrorOpt error) {
        EXPECT_FALSE(error);
        saved = true;
    });
    ASSERT_TRUE(waitUntil([&] { return saved; }));
    platform::TunnelConnection *connection = manager->connection();
    std::vector<VpnStatus> statuses;
    // Connected before the start, so that no status change is missed.
    QObject::connect(connection, &platform::TunnelConnection::statusChanged,
                     [&](VpnStatus status) { statuses.push_back(status); });
    // Looks at the newest status alone: a Connected already followed by Disconnected does not
    // count as reached.
    const auto reached = [&](VpnStatus status) {
        return waitUntil([&] { return !statuses.empty() && statuses.back() == status; }, 20s);
    };

    // The one address is IPv4 and the MTU is 1400, which is where the "mtu=1400, v4=true,
    // v6=false" expected in the log comes from.
    const QString config = QStringLiteral(
        R"({"inbounds":[{"type":"tun","address":["172.19.0.1/30"],"auto_route":true,"mtu":1400}],)"
        R"("outbounds":[{"type":"direct"}]})");
    // No error here means just that the start was accepted; the outcome arrives later as a status.
    ASSERT_FALSE(connection->startTunnel(QVariantMap{{QStringLiteral("config"), config}}));
    ASSERT_TRUE(reached(VpnStatus::Connected));
    // Taken while the tunnel is up, because the check after the stop needs the id of a process
    // that has ended by then.
    const qint64 pid = connection->processId();

    EXPECT_NE(::if_nametoindex("utun0"), 0u);
    const QString container = dir.filePath(QStringLiteral("groups/group.com.hestral.orvovpn"));
    const QStringList log = serviceLog(container);
    // (The service log drops bracketed segments, the server list among them.)
    EXPECT_FALSE(log.filter(QStringLiteral("setUpTunnel: applying network settings (mtu=1400, v4=true, v6=false")).isEmpty())
        << log.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(log.filter(QStringLiteral("setUpTunnel: kvc fd=")).isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("Service started successfully after 1 attempt(s)")));

    connection->stopTunnel();
    ASSERT_TRUE(reached(VpnStatus::Disconnected));
    // Signal 0 delivers nothing and tests whether the process exists. The guard matters because
    // kill() with 0 or a negative id addresses process groups, not one process.
    EXPECT_TRUE(waitUntil([&] { return pid <= 0 || ::kill(pid_t(pid), 0) != 0; }));
    EXPECT_TRUE(waitUntil([] { return ::if_nametoindex("utun0") == 0; }));
    EXPECT_TRUE(serviceLog(container).contains(
        QStringLiteral("System extension mode: exiting the extension process with the session")));
}

// What the applier leaves in the namespace: utun devices, its rules (to its table,
// and the bypass rule for the core's marked sockets), and routes in its table.
struct TunnelTraces {
    int devices = 0;
    int rules = 0;
    int routes = 0;
    bool none() const { return devices == 0 && rules == 0 && routes == 0; }
};

// Counts from the kernel's present state, so the same call serves as the check before the start,
// the proof that settings were applied, and the check for leftovers. Both address families are
// read, so an IPv6 rule or route left behind shows up although the test configures IPv4 alone. A
// rule matching by both table and mark counts once.
TunnelTraces tunnelTraces() {
    constexpr std::uint32_t kTable = 0x4f52;
    TunnelTraces traces;
    for (const char *name : {"utun0", "utun1", "utun2"})
        if (::if_nametoindex(name) != 0) ++traces.devices;
    platform::linuxnet::RtNetlink netlink;
    for (int family : {AF_INET, AF_INET6}) {
        for (const auto &rule : netlink.rules(family))
            if (rule.table == kTable || rule.fwmark == platform::LinuxNetworkSettingsApplier::kBypassMark) ++traces.rules;
        traces.routes += int(netlink.routesInTable(family, kTable).size());
    }
    return traces;
}

// Holds the start inside the core, closes the client's end of the link without sending a stop, and
// expects the extension to undo its network settings and exit by itself.
TEST(ExtensionInNamespace, AClientThatVanishesDuringAStartHeldInTheCoreLeavesNothingBehind) {
    const auto initial = platform::inInitialNetworkNamespace();
    if (!initial.has_value() || *initial)
        GTEST_FAIL() << "refusing to make devices on the host: run this binary through tools/run_in_netns.sh";
    ASSERT_TRUE(tunnelTraces().none());

    // The runner's part played by hand, so its end of the link can simply close, as
    // when the client is killed.
    test::TempDir dir;
    // The test keeps fds[0] and the child gets fds[1]. Close-on-exec keeps the test's end out of
    // the extension; a copy held there would keep the connection open after the test closes its
    // own.
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    QProcess extension;
    extension.setProgram(QStringLiteral(ORVO_WAYVANE_EXECUTABLE));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(platform::kAppGroupRootVariable), dir.filePath(QStringLiteral("groups")));
    // In real time: the orphan limit (20 s) must play no part in the ending.
    env.remove(QString::fromLatin1(platform::kTimeScaleVariable));
    env.remove(QStringLiteral("ORVO_VELKORE_LIBRARY"));
    extension.setProcessEnvironment(env);
    extension.setProcessChannelMode(QProcess::ForwardedChannels);
    const int childEnd = fds[1];
    // Runs in the child between fork and exec. The copy made by dup2 does not carry close-on-exec,
    // so descriptor 3 stays open in the extension while the original closes.
    extension.setChildProcessModifier([childEnd] { ::dup2(childEnd, 3); });
    // The child's end has to stay open until the process is started. The parent then closes its
    // copy, so that the extension holds the last one and its exit is seen as the end of the link.
    extension.start();
    ::close(childEnd);
    ASSERT_TRUE(extension.waitForStarted());
    // Held by pointer so that reset() can end the link at a chosen moment.
    auto link = std::make_unique<platform::netext::FrameLink>(fds[0], QStringLiteral("the extension"));

    // Every ServiceStart sits in the core far longer than the test runs.
    const nlohmann::json config = {
        {"inbounds", {{{"type", "tun"}, {"address", {"172.19.0.1/30"}}, {"auto_route", true}, {"mtu", 1400}}}},
        {"outbounds", {{{"type", "direct"}}}},
        {"velkore_test", {{"start_delay_ms", 30000}}},
    };
    // The protocol goes first, then the start. The core's configuration travels inside the start
    // options as JSON text, hence the dump() below.
    link->send(nlohmann::ordered_json{
        {"type", "configure"},
        {"protocol", {{"providerBundleIdentifier", kProvider.toStdString()}, {"serverAddress", "OrvoVPN"}}}});
    link->send(nlohmann::ordered_json{{"type", "start"}, {"options", {{"config", config.dump()}}}});
    const QString container = dir.filePath(QStringLiteral("groups/group.com.hestral.orvovpn"));
    // This log line is the sign that the settings are in place while the start is still held in
    // the core; the counts below rely on it.
    ASSERT_TRUE(waitUntil([&] { return !serviceLog(container).filter(QStringLiteral("setUpTunnel: kvc fd=")).isEmpty(); },
                          10s));
    const TunnelTraces applied = tunnelTraces();
    // Without these the final check could pass simply because nothing had been set up.
    ASSERT_EQ(applied.devices, 1);
    ASSERT_GE(applied.rules, 2);
    ASSERT_GE(applied.routes, 1);

    QElapsedTimer clock;
    clock.start();
    link.reset();
    // Two seconds is far below both the 30 s delay in the core and the 20 s orphan limit, so
    // success cannot come from either running out.
    const bool clean = waitUntil(
        [&] { return extension.state() == QProcess::NotRunning && tunnelTraces().none(); }, 2s);
    // Counted again because the wait returns just a yes or no, and the failure message should say
    // what was left.
    const TunnelTraces left = tunnelTraces();
    EXPECT_TRUE(clean) << "after " << clock.elapsed() << " ms: " << left.devices << " device(s), " << left.rules
                       << " rule(s), " << left.routes << " route(s); extension "
                       << (extension.state() == QProcess::NotRunning ? "ended" : "still running");
    // An extension that is still running is killed here, so that it does not outlive the test.
    if (extension.state() != QProcess::NotRunning) {
        extension.kill();
        extension.waitForFinished(2000);
    } else {
        // It ended on its own, not through a crash.
        EXPECT_EQ(extension.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(extension.exitCode(), 0);
    }
}

}  // namespace
}  // namespace orvo::wayvane
