/*
 * Checks how network kinds are derived from a directory laid out like /sys/class/net, and when a
 * change of that list is signalled. The helpers write fake interfaces into a temporary directory,
 * and SysfsConnectivityMonitor is pointed at it in place of the real path. The first test compares
 * the derived list for several interface sets. The second drives a LinkChangeListener through a
 * socket pair and counts kindsChanged signals. The last opens a real route socket.
 */
#include "app/service/transport/connectivity_monitor.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_dir.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace orvo {
namespace {

using K = ConnectionKind;

// One interface as the kernel shows it under /sys/class/net.
struct FakeInterface {
    const char *name;
    const char *flags = "0x1003";  // up, broadcast, multicast
    const char *type = "1";
    const char *operstate = "up";
    const char *carrier = "1";
    const char *devtype = nullptr;        // DEVTYPE= in uevent
    QList<const char *> extras = {};      // entries that mark a kind: "device", "wireless", "tun_flags"
};

// ASSERT_TRUE returns from the enclosing function, so helpers that use it must return void. A
// failure is recorded, but the caller carries on. The added newline matches how sysfs ends its
// text values.
void writeFile(const QString &path, const QByteArray &text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(text + '\n');
}

void addInterface(const QString &root, const FakeInterface &i) {
    const QString dir = root + QLatin1Char('/') + QLatin1String(i.name);
    ASSERT_TRUE(QDir().mkpath(dir));
    writeFile(dir + QStringLiteral("/flags"), i.flags);
    writeFile(dir + QStringLiteral("/type"), i.type);
    writeFile(dir + QStringLiteral("/operstate"), i.operstate);
    writeFile(dir + QStringLiteral("/carrier"), i.carrier);
    writeFile(dir + QStringLiteral("/uevent"),
              QByteArray("INTERFACE=") + i.name + (i.devtype ? QByteArray("\nDEVTYPE=") + i.devtype : QByteArray()));
    for (const char *extra : i.extras) ASSERT_TRUE(QDir().mkpath(dir + QLatin1Char('/') + QLatin1String(extra)));
}

TEST(ConnectivityMonitorTest, KindsFromTheInterfacesTheKernelShows) {
    // The flags decide up or down by their lowest bit: 0x1003 has it set, 0x1002 does not. enp5s0
    // is up by its flags yet has carrier 0 and operstate down, so it must not count either.
    const FakeInterface lo{"lo", "0x9", "772", "unknown"};
    const FakeInterface wired{"enp3s0", "0x1003", "1", "up", "1", nullptr, {"device"}};
    const FakeInterface wiredDown{"enp4s0", "0x1002", "1", "down", "0", nullptr, {"device"}};
    const FakeInterface wiredNoCarrier{"enp5s0", "0x1003", "1", "down", "0", nullptr, {"device"}};
    const FakeInterface wifi{"wlp2s0", "0x1003", "1", "up", "1", "wlan", {"device", "phy80211"}};
    const FakeInterface wifiDormant{"wlp9s0", "0x1003", "1", "dormant", "1", "wlan", {"device"}};
    const FakeInterface tun{"tun0", "0x1091", "65534", "unknown", "1", nullptr, {"tun_flags"}};
    const FakeInterface wg{"wg0", "0x91", "65534", "unknown", "1", "wireguard"};
    const FakeInterface ppp{"ppp0", "0x1091", "512", "unknown", "1"};
    const FakeInterface bridge{"docker0", "0x1003", "1", "up", "1", "bridge"};
    const FakeInterface veth{"veth1a2b", "0x1003", "1", "up", "1"};
    const FakeInterface bnep{"bnep0", "0x1003", "1", "up", "1", "bluetooth", {"device"}};
    const FakeInterface wwan{"wwan0", "0x1091", "65534", "up", "1", "wwan", {"device"}};

    struct Case {
        const char *why;
        QList<FakeInterface> interfaces;
        QList<K> kinds;
    };
    const QList<Case> cases = {
        {"loopback alone is no network", {lo}, {K::none}},
        {"nothing at all", {}, {K::none}},
        {"a wired link with hardware", {lo, wired}, {K::ethernet}},
        {"down or without carrier", {lo, wiredDown, wiredNoCarrier, wifiDormant}, {K::none}},
        {"wifi before ethernet before vpn, each once", {tun, wired, wifi, wg, ppp}, {K::wifi, K::ethernet, K::vpn}},
        {"a tunnel over no other network", {tun}, {K::vpn}},
        {"software devices are other", {bridge, veth}, {K::other}},
        {"bluetooth and mobile devices", {bnep, wwan}, {K::mobile, K::bluetooth}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        // A fresh directory per case keeps interfaces of the previous case out of the list.
        test::TempDir root;
        for (const auto &i : c.interfaces) addInterface(root.path(), i);
        SysfsConnectivityMonitor monitor(root.path());
        const ConnectivityQuery q = monitor.currentKinds();
        EXPECT_TRUE(q.ok()) << q.error.toStdString();
        EXPECT_EQ(q.kinds, c.kinds);
    }

    // A directory that cannot be read is an error, unlike an empty one, which is a valid answer of
    // K::none.
    SysfsConnectivityMonitor missing(QStringLiteral("/nonexistent/orvo/class/net"));
    EXPECT_FALSE(missing.currentKinds().ok());
}

TEST(ConnectivityMonitorTest, ChangesAreReportedOnlyWhenTheListDiffers) {
    test::TempDir root;
    // The wired interface exists before the monitor is built, and the test expects no signal for
    // it: it belongs to the starting list.
    addInterface(root.path(), {"enp3s0", "0x1003", "1", "up", "1", nullptr, {"device"}});
    SysfsConnectivityMonitor monitor(root.path());
    QList<QList<K>> heard;
    QObject::connect(&monitor, &ConnectivityMonitor::kindsChanged, [&](const QList<K> &k) { heard.append(k); });

    // A change announced by the kernel is looked at through the listener; a socket
    // pair stands in for the route-netlink socket.
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
    monitor.listenTo(std::make_unique<LinkChangeListener>(fds[0]));
    auto announce = [&](int messages) {
        for (int i = 0; i < messages; ++i) ASSERT_EQ(::send(fds[1], "x", 1, 0), 1);
    };

    announce(3);  // nothing changed: nothing reported
    // The condition is never true, so this waits the full 100ms and gives a wrong signal time to
    // arrive.
    test::waitUntil([] { return false; }, 100ms);
    EXPECT_TRUE(heard.isEmpty());

    // The files come first and the messages after, because a message carries no detail and only
    // prompts a new look at the directory.
    addInterface(root.path(), {"tun0", "0x1091", "65534", "unknown", "1", nullptr, {"tun_flags"}});
    announce(5);  // a burst is looked at, and reported once
    ASSERT_TRUE(test::waitUntil([&] { return !heard.isEmpty(); }, 2s));
    test::waitUntil([] { return false; }, 100ms);
    ASSERT_EQ(heard.size(), 1);
    EXPECT_EQ(heard[0], (QList<K>{K::ethernet, K::vpn}));

    QDir(root.filePath(QStringLiteral("enp3s0"))).removeRecursively();
    QDir(root.filePath(QStringLiteral("tun0"))).removeRecursively();
    // No message is sent here. The first rescan reports the loss of both interfaces, the second
    // finds the same list and stays silent, hence two signals in total.
    monitor.rescan();
    monitor.rescan();
    ASSERT_EQ(heard.size(), 2);
    EXPECT_EQ(heard[1], QList<K>{K::none});
    ::close(fds[1]);
}

TEST(ConnectivityMonitorTest, TheRouteSocketOpens) {
    // Joining the multicast groups needs no privilege; nothing is sent.
    QString error;
    const int fd = LinkChangeListener::openRouteSocket(&error);
    ASSERT_GE(fd, 0) << error.toStdString();
    // The listener takes over the descriptor, so the test does not close it.
    LinkChangeListener listener(fd);
}

}  // namespace
}  // namespace orvo
