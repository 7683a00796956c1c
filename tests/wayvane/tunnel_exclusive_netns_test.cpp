// Two users of the VPN services on one machine: the real extension executable, run
// twice. It makes TUN devices and routes, so it runs only inside a network namespace
// of its own (tools/run_in_netns.sh).

#include "platform/netext/linux_dns.h"
#include "platform/netext/process_privilege.h"
#include "platform/netext/tunnel_connection.h"
#include "platform/netext/tunnel_provider_manager.h"
#include "platform/netext/vpn_services.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_dir.h"

#include <QtCore/QFile>

#include <gtest/gtest.h>

#include <net/if.h>
#include <signal.h>

#include <cstdio>

namespace orvo::wayvane {
namespace {

using namespace std::chrono_literals;
using platform::VpnStatus;
using orvo::test::waitUntil;

// Both the executable's registration and the protocol configuration use this identifier, so the
// two have to stay equal.
const QString kProvider = QStringLiteral("com.hestral.orvovpn.direct.wayvane");

// Returns what the command printed; its exit status is dropped. The redirection is pasted after
// the text, so in a list joined with semicolons it covers the last command.
std::string commandOutput(const std::string &command) {
    std::string out;
    if (FILE *pipe = ::popen((command + " 2>&1").c_str(), "r")) {
        char buffer[4096];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
        ::pclose(pipe);
    }
    return out;
}

// The extension's tunnel rule and routes, as the kernel has them.
std::string tunnelTable() {
    return commandOutput("ip rule show priority 5210; ip rule show priority 5209; ip route show table 20306");
}

// One VPN configuration with its own store, as a second user's client would have.
struct Client {
    // The store and the group directory both lie below dir, so two clients given different
    // directories share no saved configuration or log, and what they contend for is the machine's
    // network state.
    explicit Client(const QString &dir) : services(dir + QStringLiteral("/vpn.json")) {
        // Consent is given at once, since no person is there to answer during a test.
        services.setApprover([](const QString &, std::function<void(bool)> decide) { decide(true); });
        services.setProviderExecutable(kProvider, QStringLiteral(ORVO_WAYVANE_EXECUTABLE));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(platform::kAppGroupRootVariable), dir + QStringLiteral("/groups"));
        env.insert(QString::fromLatin1(platform::kTimeScaleVariable), QStringLiteral("0.01"));
        // The environment starts as a copy of the test runner's, so this variable is taken out to
        // keep a value set there from reaching the extension.
        env.remove(QStringLiteral("ORVO_VELKORE_LIBRARY"));
        services.setProcessEnvironment(env);
        manager = services.makeManager();
        manager->setEnabled(true);
        manager->setLocalizedDescription(QStringLiteral("OrvoVPN"));
        manager->setProtocolConfiguration(
            platform::TunnelProviderProtocol{kProvider, QStringLiteral("OrvoVPN"), QVariantMap{}});
        bool saved = false;
        // The result comes through a callback that writes to a local variable, hence the wait
        // below before the constructor goes on.
        manager->saveToPreferences([&](platform::VpnErrorOpt error) {
            EXPECT_FALSE(error);
            saved = true;
        });
        EXPECT_TRUE(waitUntil([&] { return saved; }));
        // The handler holds this, so a Client must stay where it was built and must not be copied
        // or moved.
        QObject::connect(manager->connection(), &platform::TunnelConnection::statusChanged,
                         [this](VpnStatus status) { statuses.push_back(status); });
        log = dir + QStringLiteral("/groups/group.com.hestral.orvovpn/debug.log");
    }

    // Starts the tunnel and waits until it is up, or down again.
    VpnStatus start() {
        // A final status left from an earlier run would otherwise end the wait below at once.
        statuses.clear();
        const QString config = QStringLiteral(
            R"({"inbounds":[{"type":"tun","address":["172.19.0.1/30"],"auto_route":true,"mtu":1400}],)"
            R"("outbounds":[{"type":"direct"}]})");
        // An empty result means only that the request was accepted; whether the tunnel came up is
        // learned from the status changes.
        EXPECT_FALSE(manager->connection()->startTunnel(QVariantMap{{QStringLiteral("config"), config}}));
        waitUntil(
            [&] {
                return !statuses.empty() &&
                       (statuses.back() == VpnStatus::Connected || statuses.back() == VpnStatus::Disconnected);
            },
            20s);
        // Invalid stands for no status change within 20 seconds. After a timeout part of the way
        // through, the last status seen is returned, which then equals neither final one.
        return statuses.empty() ? VpnStatus::Invalid : statuses.back();
    }

    QByteArray serviceLog() const {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Declared before the manager made from it, so it is destroyed after this client's reference
    // to that manager.
    platform::VpnServices services;
    std::shared_ptr<platform::TunnelProviderManager> manager;
    std::vector<VpnStatus> statuses;
    QString log;
};

TEST(TunnelExclusiveInNamespace, ASecondStartIsRefusedAndAKilledTunnelsLeftoversGoAtTheNext) {
    const auto initial = platform::inInitialNetworkNamespace();
    // An unknown answer counts as being on the host, and the check comes before anything is
    // created or started.
    if (!initial.has_value() || *initial)
        GTEST_FAIL() << "refusing to make devices on the host: run this binary through tools/run_in_netns.sh";

    test::TempDir dir;
    Client first(dir.filePath(QStringLiteral("first")));
    Client second(dir.filePath(QStringLiteral("second")));

    ASSERT_EQ(first.start(), VpnStatus::Connected);
    // This text is the reference for the later comparisons: it must be unchanged by the refused
    // start and must come back the same once the second client connects.
    const std::string running = tunnelTable();
    ASSERT_NE(running.find("dev utun0"), std::string::npos) << running;

    // The second start fails on every attempt; the first tunnel keeps all it had.
    EXPECT_EQ(second.start(), VpnStatus::Disconnected);
    EXPECT_NE(second.serviceLog().indexOf("another tunnel is running"), -1) << second.serviceLog().toStdString();
    EXPECT_EQ(tunnelTable(), running);
    EXPECT_EQ(first.statuses.back(), VpnStatus::Connected);

    // A killed extension leaves its rules and throw routes; the next start clears them.
    const qint64 pid = first.manager->connection()->processId();
    // The check must stop the test here, because kill with 0 signals the whole process group and
    // with -1 every process it may reach.
    ASSERT_GT(pid, 0);
    ::kill(pid_t(pid), SIGKILL);
    // SIGKILL leaves the extension no chance to clean up. The kernel drops the device once its
    // descriptor is closed, so its disappearance shows that the process is really gone.
    ASSERT_TRUE(waitUntil([] { return ::if_nametoindex("utun0") == 0; }, 10s));
    const std::string left = tunnelTable();
    // Routes through the device vanish with it, while policy rules are not tied to a device and
    // remain.
    EXPECT_EQ(left.find("dev utun"), std::string::npos) << left;
    EXPECT_NE(left.find("lookup 20306"), std::string::npos) << left;

    ASSERT_EQ(second.start(), VpnStatus::Connected) << second.serviceLog().toStdString();
    // Both clients use the same configuration, so equal text shows that the leftovers were
    // replaced and not added to, and that the name utun0 was free again.
    EXPECT_EQ(tunnelTable(), running);
    second.manager->connection()->stopTunnel();
    EXPECT_TRUE(waitUntil([&] { return second.statuses.back() == VpnStatus::Disconnected; }, 20s));
    EXPECT_EQ(commandOutput("ip rule show priority 5210; ip route show table 20306"), "");
}

}  // namespace
}  // namespace orvo::wayvane
