// Makes TUN devices: ctest runs this binary only inside a network namespace of its
// own (tools/run_in_netns.sh), and every test refuses to run anywhere else.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

#include "platform/netext/linux_applier.h"
#include "platform/netext/linux_dns.h"
#include "wayvane/service_platform_interface.h"
#include "wayvane/tunnel_setup.h"

#include <QtCore/QStringList>

#include <arpa/inet.h>
#include <nlohmann/json.hpp>

namespace orvo::wayvane {
namespace {

// The provider as the extension will have it: settings go to the Linux applier on a
// platform thread of its own, and the packet flow does not tell its descriptor.
class ApplierHost : public TunnelSettingsHost {
public:
    ApplierHost()
        : applier(platform::LinuxNetworkSettingsApplier::Options{.dns = nullptr, .log = [](const std::string&) {}}) {}
    // The worker uses the applier and the completion, so it must end before the members go;
    // destroying a std::thread that is still joinable would also terminate the program.
    ~ApplierHost() override {
        if (worker.joinable()) worker.join();
    }

    // Waits for the previous worker first, since assigning over a joinable thread terminates the
    // program and the applier should see one call at a time. The settings and the completion are
    // captured by value because this method returns before the worker is done. The completion runs
    // on the worker, so it must not call this method again: the thread would be joining itself.
    void setTunnelNetworkSettings(const platform::TunnelNetworkSettings& settings, Completion completion) override {
        if (worker.joinable()) worker.join();
        worker = std::thread([this, settings, completion] {
            const auto result = applier.apply(settings);
            completion(result.ok() ? std::nullopt : std::optional<std::string>(result.error));
        });
    }
    // Giving no descriptor makes the set-up code fall back on scanning the process's open
    // descriptors.
    std::optional<int> packetFlowFileDescriptor() override { return std::nullopt; }
    void writeLog(const std::string& message) override { lines.push_back(message); }

    platform::LinuxNetworkSettingsApplier applier;
    std::thread worker;
    std::vector<std::string> lines;
};

// A TUN device of another name, held open by the test.
int openTun(const char* pattern) {
    // The caller owns the returned descriptor. The device is not made persistent, so it exists
    // only until that descriptor is closed.
    const int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (fd < 0) return -1;
    ifreq request{};
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    // One byte less than the field is copied, so the zeroed request keeps its terminator. A %d in
    // the pattern is replaced by the kernel with a free number.
    std::strncpy(request.ifr_name, pattern, IFNAMSIZ - 1);
    if (::ioctl(fd, TUNSETIFF, &request) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

class TunnelSetUpInNamespace : public ::testing::Test {
protected:
    void SetUp() override {
        const auto here = platform::inInitialNetworkNamespace();
        // No answer counts as the host. A fatal failure in SetUp also keeps the test body from
        // running, so no device is made.
        if (!here.has_value() || *here) {
            GTEST_FAIL() << "refusing to make devices on the host: run this binary through tools/run_in_netns.sh";
        }
    }
};

TEST_F(TunnelSetUpInNamespace, TheScanFindsOnlyTheUtunDevice) {
    // A utun descriptor left open by an earlier test in this process would already show here.
    EXPECT_EQ(findTunnelFileDescriptor(), -1);
    // Other TUN devices and other kinds of descriptor come first and are passed over.
    const int other = openTun("orvoother%d");
    ASSERT_GE(other, 0);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    EXPECT_EQ(findTunnelFileDescriptor(), -1);

    platform::LinuxNetworkSettingsApplier applier(
        platform::LinuxNetworkSettingsApplier::Options{.dns = nullptr, .log = [](const std::string&) {}});
    platform::TunnelNetworkSettings settings;
    settings.mtu = 1500;
    const auto result = applier.apply(settings);
    ASSERT_TRUE(result.ok()) << result.error;
    // The kernel hands out the lowest free number, so the devices opened earlier sit below this
    // one, and a scan from the bottom meets them first.
    EXPECT_GT(result.fd, other);
    EXPECT_EQ(findTunnelFileDescriptor(), result.fd);

    applier.remove();
    // The other TUN device and the pipe are still open, so this also shows that the scan does not
    // settle for one of them.
    EXPECT_EQ(findTunnelFileDescriptor(), -1);
    ::close(other);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}

TEST_F(TunnelSetUpInNamespace, TunnelOptionsBecomeALiveDeviceWhoseDescriptorIsFound) {
    auto host = std::make_shared<ApplierHost>();
    TunnelSetUp setUp(host, TunnelSetUp::Options{std::chrono::seconds(10), [](const std::string&) {}});
    const int fd = setUp.setUpTunnel(R"({
        "mtu": 1420, "autoRoute": true, "dnsServerAddress": "172.19.0.2",
        "inet4Address": ["172.19.0.1/30"], "inet6Address": ["fdfe:dcba:9876::1/126"]
    })");
    ASSERT_GE(fd, 0) << (host->lines.empty() ? "" : host->lines.back());
    // It is the applier's own descriptor and not a duplicate, so closing it here would take it
    // away from the applier.
    EXPECT_EQ(fd, host->applier.fileDescriptor());
    // Proves that the descriptor came from the scan and not from the host.
    EXPECT_EQ(host->lines.back(), "setUpTunnel: scanned fd=" + std::to_string(fd));
    const std::string name = host->applier.interfaceName();
    EXPECT_EQ(name.rfind("utun", 0), 0u);
    EXPECT_EQ(static_cast<int>(::if_nametoindex(name.c_str())) > 0, true);

    // A second attempt replaces the first device rather than adding another.
    const int again = setUp.setUpTunnel(R"({"autoRoute": true, "inet4Address": ["10.7.0.1/24"]})");
    ASSERT_GE(again, 0);
    EXPECT_EQ(again, host->applier.fileDescriptor());
    // If the first device were still there, the new one would have had to take the next name,
    // utun1.
    EXPECT_EQ(::if_nametoindex("utun1"), 0u);
}

std::string commandOutput(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen((command + " 2>&1").c_str(), "r")) {
        char buffer[4096];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
        // The mark in front keeps a command that fails without printing from passing a comparison
        // with empty output.
        if (::pclose(pipe) != 0) out.insert(0, "failed: ");
    }
    return out;
}

// The device `ip route get` names for a look-up.
std::string routeDevice(const std::string& lookup) {
    // Exceptions are turned off, so an error message from ip parses to a discarded value, which is
    // no array, and the result is an empty name.
    const auto routes = nlohmann::json::parse(commandOutput("ip -j route get " + lookup), nullptr, false);
    return routes.is_array() && !routes.empty() ? routes[0].value("dev", "") : "";
}

// The local address the kernel picks for a datagram socket connected to `address`.
std::string sourceAddressOf(int fd, const char* address) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(53);
    ::inet_pton(AF_INET, address, &peer.sin_addr);
    // Connecting a datagram socket sends nothing; it makes the kernel choose a route and fix the
    // source address. On failure the error text is returned, so it shows up in the failed
    // comparison.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) return std::strerror(errno);
    sockaddr_in local{};
    socklen_t length = sizeof local;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text);
    return text;
}

class SilentProvider : public PlatformProvider {
public:
    void writeLog(const QString& message) override { lines.append(message); }
    QStringList lines;
};

TEST_F(TunnelSetUpInNamespace, SocketsTheCoreMarksBypassTheTunnelWhileItRuns) {
    // The machine's own uplink, whose default route the main table keeps.
    ASSERT_EQ(commandOutput("ip tuntap add dev orvohost0 mode tun && ip link set orvohost0 up && "
                            "ip addr add 192.0.2.10/24 dev orvohost0 && ip route add default dev orvohost0"),
              "");
    platform::LinuxNetworkSettingsApplier applier(
        platform::LinuxNetworkSettingsApplier::Options{.dns = nullptr, .log = [](const std::string&) {}});
    platform::TunnelNetworkSettings settings;
    settings.ipv4Settings = platform::IPv4Settings{{"172.19.0.1"}, {"255.255.255.252"},
                                                   {platform::IPv4Route::defaultRoute()}, {}};
    const auto result = applier.apply(settings);
    ASSERT_TRUE(result.ok()) << result.error;
    const std::string tunnel = applier.interfaceName();

    auto provider = std::make_shared<SilentProvider>();
    auto object = ServicePlatformInterface::create(provider, {});
    // The two sockets are made alike, so the call below is the one difference between them.
    const int marked = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int plain = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(marked, 0);
    ASSERT_GE(plain, 0);
    // This must come before the socket is connected, because the route and the source address are
    // chosen at that moment.
    ASSERT_EQ(object->table()->autoDetectInterfaceControl(marked), 0) << provider->lines.join('\n').toStdString();

    EXPECT_EQ(sourceAddressOf(marked, "198.51.100.7"), "192.0.2.10");
    EXPECT_EQ(sourceAddressOf(plain, "198.51.100.7"), "172.19.0.1");
    // Asks the kernel directly, without a socket, which ties the result to the mark value itself.
    EXPECT_EQ(routeDevice("198.51.100.7 mark 0x4f56"), "orvohost0");
    EXPECT_EQ(routeDevice("198.51.100.7"), tunnel);

    applier.remove();
    // Removal has to take the rule for marked packets with it, and unmarked look-ups return to the
    // uplink.
    EXPECT_EQ(commandOutput("ip rule show fwmark 0x4f56"), "");
    EXPECT_EQ(routeDevice("198.51.100.7"), "orvohost0");
    ::close(marked);
    ::close(plain);
    // A device made with ip tuntap is persistent and would otherwise stay for later tests in this
    // namespace.
    commandOutput("ip link del orvohost0");
}

}  // namespace
}  // namespace orvo::wayvane
