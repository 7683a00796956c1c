// Makes TUN devices: ctest runs this binary only inside a network namespace of its
// own (tools/run_in_netns.sh), and every test refuses to run anywhere else.

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

#include "platform/netext/linux_applier.h"
#include "platform/netext/linux_dns.h"
#include "wayvane/tunnel_setup.h"

namespace orvo::wayvane {
namespace {

// The provider as the extension will have it: settings go to the Linux applier on a
// platform thread of its own, and the packet flow does not tell its descriptor.
class ApplierHost : public TunnelSettingsHost {
public:
    ApplierHost()
        : applier(platform::LinuxNetworkSettingsApplier::Options{0x4f52, 5210, nullptr, [](const std::string&) {}}) {}
    ~ApplierHost() override {
        if (worker.joinable()) worker.join();
    }

    void setTunnelNetworkSettings(const platform::TunnelNetworkSettings& settings, Completion completion) override {
        if (worker.joinable()) worker.join();
        worker = std::thread([this, settings, completion] {
            const auto result = applier.apply(settings);
            completion(result.ok() ? std::nullopt : std::optional<std::string>(result.error));
        });
    }
    std::optional<int> packetFlowFileDescriptor() override { return std::nullopt; }
    void writeLog(const std::string& message) override { lines.push_back(message); }

    platform::LinuxNetworkSettingsApplier applier;
    std::thread worker;
    std::vector<std::string> lines;
};

// A TUN device of another name, held open by the test.
int openTun(const char* pattern) {
    const int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (fd < 0) return -1;
    ifreq request{};
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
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
        if (!here.has_value() || *here) {
            GTEST_FAIL() << "refusing to make devices on the host: run this binary through tools/run_in_netns.sh";
        }
    }
};

TEST_F(TunnelSetUpInNamespace, TheScanFindsOnlyTheUtunDevice) {
    EXPECT_EQ(findTunnelFileDescriptor(), -1);
    // Other TUN devices and other kinds of descriptor come first and are passed over.
    const int other = openTun("orvoother%d");
    ASSERT_GE(other, 0);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    EXPECT_EQ(findTunnelFileDescriptor(), -1);

    platform::LinuxNetworkSettingsApplier applier(
        platform::LinuxNetworkSettingsApplier::Options{0x4f52, 5210, nullptr, [](const std::string&) {}});
    platform::TunnelNetworkSettings settings;
    settings.mtu = 1500;
    const auto result = applier.apply(settings);
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_GT(result.fd, other);
    EXPECT_EQ(findTunnelFileDescriptor(), result.fd);

    applier.remove();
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
    EXPECT_EQ(fd, host->applier.fileDescriptor());
    EXPECT_EQ(host->lines.back(), "setUpTunnel: scanned fd=" + std::to_string(fd));
    const std::string name = host->applier.interfaceName();
    EXPECT_EQ(name.rfind("utun", 0), 0u);
    EXPECT_EQ(static_cast<int>(::if_nametoindex(name.c_str())) > 0, true);

    // A second attempt replaces the first device rather than adding another.
    const int again = setUp.setUpTunnel(R"({"autoRoute": true, "inet4Address": ["10.7.0.1/24"]})");
    ASSERT_GE(again, 0);
    EXPECT_EQ(again, host->applier.fileDescriptor());
    EXPECT_EQ(::if_nametoindex("utun1"), 0u);
}

}  // namespace
}  // namespace orvo::wayvane
