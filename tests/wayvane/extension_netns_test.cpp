// The real extension executable, with the Linux applier, run through the VPN
// services. It makes a TUN device and routes: ctest runs this binary only inside a
// network namespace of its own (tools/run_in_netns.sh), and it refuses to run
// anywhere else.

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

namespace orvo::wayvane {
namespace {

using namespace std::chrono_literals;
using platform::VpnStatus;
using orvo::test::waitUntil;

const QString kProvider = QStringLiteral("com.hestral.orvovpn.direct.wayvane");

QStringList serviceLog(const QString &container) {
    QFile file(container + QStringLiteral("/debug.log"));
    QStringList texts;
    if (!file.open(QIODevice::ReadOnly)) return texts;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const int at = line.indexOf("] [");
        if (at >= 0) texts.append(QString::fromUtf8(line.mid(at + 6)));
    }
    return texts;
}

TEST(ExtensionInNamespace, TheExtensionPutsItsTunnelUpAndTakesItDownWithTheStop) {
    const auto initial = platform::inInitialNetworkNamespace();
    if (!initial.has_value() || *initial)
        GTEST_FAIL() << "refusing to make devices on the host: run this binary through tools/run_in_netns.sh";
    ASSERT_EQ(::if_nametoindex("utun0"), 0u);

    test::TempDir dir;
    platform::VpnServices services(dir.filePath(QStringLiteral("vpn.json")));
    services.setApprover([](const QString &, std::function<void(bool)> decide) { decide(true); });
    services.setProviderExecutable(kProvider, QStringLiteral(ORVO_WAYVANE_EXECUTABLE));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(platform::kAppGroupRootVariable), dir.filePath(QStringLiteral("groups")));
    env.insert(QString::fromLatin1(platform::kTimeScaleVariable), QStringLiteral("0.01"));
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
    QObject::connect(connection, &platform::TunnelConnection::statusChanged,
                     [&](VpnStatus status) { statuses.push_back(status); });
    const auto reached = [&](VpnStatus status) {
        return waitUntil([&] { return !statuses.empty() && statuses.back() == status; }, 20s);
    };

    const QString config = QStringLiteral(
        R"({"inbounds":[{"type":"tun","address":["172.19.0.1/30"],"auto_route":true,"mtu":1400}],)"
        R"("outbounds":[{"type":"direct"}]})");
    ASSERT_FALSE(connection->startTunnel(QVariantMap{{QStringLiteral("config"), config}}));
    ASSERT_TRUE(reached(VpnStatus::Connected));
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
    EXPECT_TRUE(waitUntil([&] { return pid <= 0 || ::kill(pid_t(pid), 0) != 0; }));
    EXPECT_TRUE(waitUntil([] { return ::if_nametoindex("utun0") == 0; }));
    EXPECT_TRUE(serviceLog(container).contains(
        QStringLiteral("System extension mode: exiting the extension process with the session")));
}

}  // namespace
}  // namespace orvo::wayvane
