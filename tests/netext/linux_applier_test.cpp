// These tests make TUN devices, routes and rules. ctest runs this binary only inside
// a network namespace of its own (tools/run_in_netns.sh); the first test refuses to
// go on anywhere else, so a stray run can never touch the host's routing.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <linux/capability.h>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <csignal>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/netext/linux_applier.h"
#include "platform/netext/linux_dns.h"

namespace orvo::platform {
namespace {

// The test hands these to the applier in options() and reads the same table and priority back
// through the ip tool. Both sides must use the same values, or the helpers below would find
// nothing and the checks for empty tables would pass for the wrong reason.
constexpr std::uint32_t kTable = 0x4f52;
constexpr std::uint32_t kPriority = 5210;

// The status is what pclose returns: 0 for success, and -1 also when the command could not be
// started. Other values are wait statuses, not plain exit codes.
struct Command {
    int status = -1;
    std::string output;
};

// Reads to the end of the output before pclose waits, so a command that prints more than the pipe
// holds cannot block.
Command run(const std::string& command) {
    Command result;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    std::array<char, 4096> buffer{};
    std::size_t got;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.output.append(buffer.data(), got);
    result.status = ::pclose(pipe);
    return result;
}

// A failing command or empty output counts as an empty list, so a routing table that does not
// exist reads as one without routes. Text that is not JSON gives a discarded value instead of an
// exception.
nlohmann::json ipJson(const std::string& arguments) {
    const Command command = run("ip -j " + arguments);
    if (command.status != 0 || command.output.empty()) return nlohmann::json::array();
    return nlohmann::json::parse(command.output, nullptr, false);
}

// "dst" of each route in our table, with " throw" or " dev <name>" after it.
std::set<std::string> tableRoutes(const char* family) {
    // A set makes the comparison independent of the order in which the routes are listed.
    std::set<std::string> out;
    for (const auto& route : ipJson(std::string(family) + " route show table " + std::to_string(kTable))) {
        std::string line = route.value("dst", "?");
        if (route.value("type", "") == "throw") {
            line += " throw";  // the kernel hangs IPv6 throw routes on lo; that says nothing
        } else if (route.contains("dev")) {
            line += " dev " + route["dev"].get<std::string>();
        }
        out.insert(line);
    }
    return out;
}

int ourRules(const char* family) {
    int count = 0;
    for (const auto& rule : ipJson(std::string(family) + " rule show")) {
        // The table is compared as decimal text, as ip prints a number without a name: 0x4f52
        // reads "20306". Counting, rather than looking for one, also catches a rule installed
        // twice.
        if (rule.value("priority", 0u) == kPriority && rule.value("table", "") == std::to_string(kTable)) ++count;
    }
    return count;
}

// Rules that send marked sockets to the main table, ahead of the tunnel's rule.
int bypassRules(const char* family) {
    int count = 0;
    for (const auto& rule : ipJson(std::string(family) + " rule show")) {
        // The kernel tries lower priorities first, so 5209 is consulted before the tunnel's 5210.
        // The mark is printed as hexadecimal text and compared as such.
        if (rule.value("priority", 0u) == kPriority - 1 && rule.value("fwmark", "") == "0x4f56" &&
            rule.value("table", "") == "main") {
            ++count;
        }
    }
    return count;
}

std::vector<std::string> utunDevices() {
    std::vector<std::string> names;
    for (const auto& link : ipJson("link show")) {
        const std::string name = link.value("ifname", "");
        // Matches only at position 0, so a name that merely contains "utun" is not counted.
        if (name.rfind("utun", 0) == 0) names.push_back(name);
    }
    return names;
}

// Takes the place of the system resolver and keeps what it was asked. An empty refusal means
// success; any other text is returned as the reason for a failure. Refused calls are recorded in
// applied too.
class RecordingDnsApplier : public LinuxDnsApplier {
public:
    std::string apply(int ifindex, const std::string& ifname, const DnsSettings& dns) override {
        std::lock_guard lock(mutex);
        applied.push_back({ifindex, ifname, dns});
        return refusal;
    }
    void revert(int ifindex) override {
        std::lock_guard lock(mutex);
        reverted.push_back(ifindex);
    }

    struct Call {
        int ifindex;
        std::string ifname;
        DnsSettings dns;
    };
    std::mutex mutex;
    std::vector<Call> applied;
    std::vector<int> reverted;
    std::string refusal;
};

// The common starting point: addresses, routes and exclusions for both families, DNS and a proxy.
// Tests change their own copy, so a failure can be traced to the one value that differs.
TunnelNetworkSettings fullSettings() {
    TunnelNetworkSettings settings;
    settings.tunnelRemoteAddress = "127.0.0.1";
    settings.mtu = 1400;
    settings.dnsSettings = DnsSettings{{"172.19.0.2"}, {""}, true};
    settings.ipv4Settings = IPv4Settings{{"172.19.0.1"}, {"255.255.255.252"}, {IPv4Route::defaultRoute()},
                                         {{"17.0.0.0", "255.0.0.0"}, {"224.0.0.0", "240.0.0.0"}}};
    settings.ipv6Settings = IPv6Settings{{"fdfe:dcba:9876::1"}, {126}, {IPv6Route::defaultRoute()}, {{"ff00::", 8}}};
    settings.proxySettings = ProxySettings{true, ProxyServer{"127.0.0.1", 8118}, true, ProxyServer{"127.0.0.1", 8118}};
    return settings;
}

// Gives each test a fresh applier with a recording resolver and a list of its log lines.
// Everything hangs on the namespace check in SetUp, since the tests change the routing of whatever
// namespace they run in.
class LinuxApplierTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto here = inInitialNetworkNamespace();
        // An unknown answer counts as not isolated: the tests go on only when the namespace is
        // known to differ from the initial one.
        isolated = here.has_value() && !*here;
        if (!isolated) {
            // A fatal failure in SetUp keeps the test body from running. TearDown still runs,
            // which is why it looks at isolated before it touches a device.
            GTEST_FAIL() << "refusing to shape the host's network: run this binary through tools/run_in_netns.sh";
        }
        dns = std::make_shared<RecordingDnsApplier>();
        applier = std::make_unique<LinuxNetworkSettingsApplier>(options());
    }
    void TearDown() override {
        applier.reset();
        if (isolated) run("ip link del orvohost0");
    }

    // The log callback writes into this fixture, so an applier made from these options must not
    // outlive it. dns has to be set before this is called.
    LinuxNetworkSettingsApplier::Options options() {
        return {.routeTable = kTable,
                .rulePriority = kPriority,
                .dns = dns,
                .log = [this](const std::string& line) { lines.push_back(line); }};
    }

    bool isolated = false;
    std::shared_ptr<RecordingDnsApplier> dns;
    std::unique_ptr<LinuxNetworkSettingsApplier> applier;
    std::vector<std::string> lines;
};

TEST_F(LinuxApplierTest, AppliesTheWholePictureAndTakesItAllBackOut) {
    // A stand-in for the machine's own uplink, so the main table has a default route
    // that excluded destinations can fall through to.
    ASSERT_EQ(run("ip tuntap add dev orvohost0 mode tun && ip link set orvohost0 up && "
                  "ip addr add 192.0.2.10/24 dev orvohost0 && ip route add default dev orvohost0")
                  .status,
              0);

    const NetworkSettingsResult result = applier->apply(fullSettings());
    ASSERT_TRUE(result.ok()) << result.error;
    // The result names the descriptor the applier itself holds, not a second one, so it is no
    // longer usable after remove().
    EXPECT_EQ(result.fd, applier->fileDescriptor());
    const std::string name = applier->interfaceName();
    EXPECT_EQ(name.rfind("utun", 0), 0u) << name;

    const auto link = ipJson("link show dev " + name);
    ASSERT_EQ(link.size(), 1u);
    EXPECT_EQ(link[0].value("mtu", 0), 1400);
    const auto flags = link[0].value("flags", nlohmann::json::array());
    EXPECT_NE(std::find(flags.begin(), flags.end(), "UP"), flags.end());

    std::set<std::string> addresses;
    // value() returns a copy, so the loop does not depend on the temporary JSON it was taken from.
    for (const auto& info : ipJson("addr show dev " + name)[0].value("addr_info", nlohmann::json::array())) {
        addresses.insert(info.value("local", "") + "/" + std::to_string(info.value("prefixlen", -1)));
    }
    EXPECT_TRUE(addresses.count("172.19.0.1/30"));
    EXPECT_TRUE(addresses.count("fdfe:dcba:9876::1/126"));

    EXPECT_EQ(tableRoutes("-4"), (std::set<std::string>{"0.0.0.0/1 dev " + name, "128.0.0.0/1 dev " + name,
                                                        "17.0.0.0/8 throw", "224.0.0.0/4 throw"}));
    // The same split for IPv6: ::/1 and 8000::/1 differ only in the first bit.
    EXPECT_EQ(tableRoutes("-6"),
              (std::set<std::string>{"::/1 dev " + name, "8000::/1 dev " + name, "ff00::/8 throw"}));
    EXPECT_EQ(ourRules("-4"), 1);
    EXPECT_EQ(ourRules("-6"), 1);
    EXPECT_EQ(bypassRules("-4"), 1);
    EXPECT_EQ(bypassRules("-6"), 1);

    // What the kernel now does with traffic: the tunnel takes it, except what is
    // excluded and what the core marked as its own.
    EXPECT_EQ(ipJson("route get 1.1.1.1")[0].value("dev", ""), name);
    EXPECT_EQ(ipJson("route get 17.1.2.3")[0].value("dev", ""), "orvohost0");
    // The same address as above, but the mark matches the bypass rule, which sends the lookup to
    // the main table before the tunnel's rule is reached.
    EXPECT_EQ(ipJson("route get 1.1.1.1 mark 0x4f56")[0].value("dev", ""), "orvohost0");
    EXPECT_EQ(ipJson("-6 route get 2001:db8::1")[0].value("dev", ""), name);

    ASSERT_EQ(dns->applied.size(), 1u);
    EXPECT_EQ(dns->applied[0].ifname, name);
    EXPECT_EQ(dns->applied[0].dns.servers, std::vector<std::string>{"172.19.0.2"});
    // The proxy is kept for whoever asks the applier, and the log line says no more than that it
    // was recorded.
    ASSERT_TRUE(applier->proxySettings().has_value());
    EXPECT_EQ(applier->proxySettings()->httpServer->port, 8118);
    const bool proxyLogged = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("HTTP proxy 127.0.0.1:8118 recorded") != std::string::npos;
    });
    EXPECT_TRUE(proxyLogged);

    // Taken before the removal, to check that the resolver is told to forget the same interface it
    // was told about.
    const int ifindex = dns->applied[0].ifindex;
    applier->remove();
    EXPECT_EQ(applier->fileDescriptor(), -1);
    EXPECT_TRUE(utunDevices().empty());
    // Throw routes do not lead through the tunnel's device, so they do not vanish with it; an
    // empty table shows that they were deleted too.
    EXPECT_TRUE(tableRoutes("-4").empty());
    EXPECT_TRUE(tableRoutes("-6").empty());
    EXPECT_EQ(ourRules("-4"), 0);
    EXPECT_EQ(ourRules("-6"), 0);
    EXPECT_EQ(bypassRules("-4") + bypassRules("-6"), 0);
    EXPECT_EQ(dns->reverted, std::vector<int>{ifindex});
    EXPECT_EQ(ipJson("route get 1.1.1.1")[0].value("dev", ""), "orvohost0");
}

TEST_F(LinuxApplierTest, IncludedRoutesGoToTheirNetworksAndExclusionsWinTies) {
    TunnelNetworkSettings settings;
    settings.mtu = 1500;
    // Host bits in a destination are dropped; a route listed twice is added once; a
    // destination both included and excluded stays excluded.
    settings.ipv4Settings = IPv4Settings{{"10.66.0.2"},
                                         {"255.255.255.0"},
                                         {{"10.8.3.4", "255.255.0.0"}, {"10.8.0.0", "255.255.0.0"},
                                          {"17.0.0.0", "255.0.0.0"}},
                                         {{"17.0.0.0", "255.0.0.0"}}};
    // No exclusions here, so the IPv6 table must hold a single route and no throw entry.
    settings.ipv6Settings = IPv6Settings{{"fd00:66::2"}, {64}, {{"2001:db8::", 32}}, {}};
    const auto result = applier->apply(settings);
    ASSERT_TRUE(result.ok()) << result.error;
    const std::string name = applier->interfaceName();
    EXPECT_EQ(tableRoutes("-4"), (std::set<std::string>{"10.8.0.0/16 dev " + name, "17.0.0.0/8 throw"}));
    EXPECT_EQ(tableRoutes("-6"), (std::set<std::string>{"2001:db8::/32 dev " + name}));
    // No DNS or proxy settings: nothing asked of the resolver, nothing recorded.
    EXPECT_TRUE(dns->applied.empty());
    EXPECT_FALSE(applier->proxySettings().has_value());
}

TEST_F(LinuxApplierTest, BadSettingsFailWithAReasonAndLeaveNothingBehind) {
    // spoil breaks one thing in otherwise good settings, and reason is a piece of the error text
    // expected for it. This ties each failure to its own cause and not just to any failure.
    struct Case {
        const char* name;
        std::function<void(TunnelNetworkSettings&)> spoil;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"mask with a hole", [](auto& s) { s.ipv4Settings->subnetMasks[0] = "255.0.255.0"; }, "not a subnet mask"},
        {"address out of range", [](auto& s) { s.ipv4Settings->addresses[0] = "10.0.0.300"; }, "not an IPv4 address"},
        {"masks missing", [](auto& s) { s.ipv4Settings->subnetMasks.clear(); }, "do not pair up"},
        {"route to a name", [](auto& s) { s.ipv4Settings->includedRoutes[0].destinationAddress = "example"; },
         "not an IPv4 address"},
        {"IPv6 prefix too long", [](auto& s) { s.ipv6Settings->networkPrefixLengths[0] = 129; }, "out of range"},
        {"IPv6 address of the wrong family", [](auto& s) { s.ipv6Settings->addresses[0] = "10.0.0.1"; },
         "not an IPv6 address"},
        {"zero MTU", [](auto& s) { s.mtu = 0; }, "MTU 0"},
        // The kernel's refusal, after the device exists: everything is rolled back.
        {"MTU above what a TUN device takes", [](auto& s) { s.mtu = 70000; }, "MTU 70000"},
        {"address the kernel cannot add twice", [](auto& s) {
             s.ipv4Settings->addresses.push_back("172.19.0.1");
             s.ipv4Settings->subnetMasks.push_back("255.255.255.252");
         }, "cannot add address 172.19.0.1/30"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, while the applier stays the same: a failed apply must also
        // leave it fit for the next one.
        TunnelNetworkSettings settings = fullSettings();
        c.spoil(settings);
        const auto result = applier->apply(settings);
        EXPECT_FALSE(result.ok());
        EXPECT_EQ(result.fd, -1);
        EXPECT_NE(result.error.find(c.reason), std::string::npos) << result.error;
        // These checks matter most for the cases the kernel refuses, since by then a device exists
        // and has to be taken away again.
        EXPECT_TRUE(utunDevices().empty());
        EXPECT_TRUE(tableRoutes("-4").empty());
        EXPECT_EQ(ourRules("-4") + ourRules("-6"), 0);
        EXPECT_EQ(bypassRules("-4") + bypassRules("-6"), 0);
        EXPECT_EQ(applier->fileDescriptor(), -1);
    }
    // Even the cases that fail after the device was made did not get as far as the resolver.
    EXPECT_TRUE(dns->applied.empty());
}

TEST_F(LinuxApplierTest, ANewApplyReplacesTheLastAndClearsWhatAnEndedProcessLeft) {
    // What a process that ended without cleaning up leaves: its rules and throw routes.
    ASSERT_EQ(run("ip rule add priority " + std::to_string(kPriority) + " table " + std::to_string(kTable) +
                  " && ip rule add priority " + std::to_string(kPriority - 1) + " fwmark 0x4f56 lookup main" +
                  " && ip route add throw 198.51.100.0/24 table " + std::to_string(kTable))
                  .status,
              0);
    // The leftovers have the very table, priorities and mark the applier uses. One rule of each
    // kind afterwards means the old ones were neither kept beside the new ones nor a reason to
    // fail.
    ASSERT_TRUE(applier->apply(fullSettings()).ok());
    const int firstFd = applier->fileDescriptor();
    EXPECT_EQ(ourRules("-4"), 1);
    EXPECT_EQ(bypassRules("-4"), 1);
    EXPECT_EQ(tableRoutes("-4").count("198.51.100.0/24 throw"), 0u);

    TunnelNetworkSettings second = fullSettings();
    second.mtu = 1280;
    second.ipv4Settings->includedRoutes = {{"10.9.0.0", "255.255.0.0"}};
    // Applied without a remove() in between, so the applier has to take down the first tunnel
    // itself.
    const auto result = applier->apply(second);
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(utunDevices().size(), 1u);
    EXPECT_EQ(ourRules("-4"), 1);
    EXPECT_EQ(bypassRules("-4"), 1);
    // The halves of the old default route must be gone; only the new network and the unchanged
    // exclusions remain.
    EXPECT_EQ(tableRoutes("-4"), (std::set<std::string>{"10.9.0.0/16 dev " + applier->interfaceName(),
                                                        "17.0.0.0/8 throw", "224.0.0.0/4 throw"}));
    EXPECT_EQ(ipJson("link show dev " + applier->interfaceName())[0].value("mtu", 0), 1280);
    // The first descriptor was closed with its device (it may be reused by the second).
    if (result.fd != firstFd) {
        // F_GETFD fails on a number that is no longer open.
        EXPECT_EQ(::fcntl(firstFd, F_GETFD), -1);
    }
}

TEST_F(LinuxApplierTest, ASecondTunnelIsRefusedWhileTheFirstRuns) {
    ASSERT_TRUE(applier->apply(fullSettings()).ok());
    const std::string first = applier->interfaceName();
    // Taken before the second attempt, so that the comparison at the end covers each route and not
    // just the number of them.
    const auto routes4 = tableRoutes("-4");
    const auto routes6 = tableRoutes("-6");

    std::vector<std::string> secondLines;
    // Same table and priority as the running tunnel, so both want the same place. Only the log is
    // replaced, to keep the two appliers' lines apart.
    auto secondOptions = options();
    secondOptions.log = [&](const std::string& line) { secondLines.push_back(line); };
    LinuxNetworkSettingsApplier second(secondOptions);
    const auto result = second.apply(fullSettings());
    EXPECT_FALSE(result.ok());
    // Here the table still leads through a live device. In the tests where old rules are cleared
    // away, no such device is left.
    EXPECT_EQ(result.error, "another tunnel is running");
    EXPECT_EQ(second.fileDescriptor(), -1);
    const bool named = std::any_of(secondLines.begin(), secondLines.end(), [&](const std::string& line) {
        // The log names the device of the running tunnel, so a user can find out which one is in
        // the way.
        return line.find(" through " + first + ": another tunnel is running") != std::string::npos;
    });
    EXPECT_TRUE(named);

    // The running tunnel keeps all it had, and still takes the traffic.
    EXPECT_EQ(utunDevices(), std::vector<std::string>{first});
    EXPECT_EQ(tableRoutes("-4"), routes4);
    EXPECT_EQ(tableRoutes("-6"), routes6);
    // One rule for each family, so the sum is 2.
    EXPECT_EQ(ourRules("-4") + ourRules("-6"), 2);
    EXPECT_EQ(bypassRules("-4") + bypassRules("-6"), 2);
    EXPECT_EQ(ipJson("route get 1.1.1.1")[0].value("dev", ""), first);
}

TEST_F(LinuxApplierTest, AKilledTunnelsLeftoversGoAtTheNextStart) {
    // A tunnel in a child process that is killed without any chance to clean up.
    int ready[2];
    // The pipe tells the parent when the child's tunnel is up and whether the apply succeeded.
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        // The child makes its own applier and gives it no resolver, so the apply has to cope with
        // DNS settings and a null dns.
        LinuxNetworkSettingsApplier doomed(LinuxNetworkSettingsApplier::Options{
            .routeTable = kTable, .rulePriority = kPriority, .dns = nullptr, .log = [](const std::string&) {}});
        const char state = doomed.apply(fullSettings()).ok() ? 'y' : 'n';
        (void)!::write(ready[1], &state, 1);
        // pause() returns after a handled signal, hence the loop. The child must not leave this
        // block, or it would go on running the tests as a second process.
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char state = 0;
    // The parent has closed its own write end, so if the child dies early this read returns 0
    // instead of waiting for ever.
    ASSERT_EQ(::read(ready[0], &state, 1), 1);
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    // Waiting for the child makes sure its descriptors are closed before the devices are listed.
    // The state is checked only afterwards, so a failed apply does not leave a child behind.
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    ASSERT_EQ(state, 'y');
    // The device and its routes went with the process; the rules and throw routes stayed.
    EXPECT_TRUE(utunDevices().empty());
    EXPECT_EQ(tableRoutes("-4"), (std::set<std::string>{"17.0.0.0/8 throw", "224.0.0.0/4 throw"}));
    EXPECT_EQ(ourRules("-4"), 1);
    EXPECT_EQ(bypassRules("-4"), 1);

    TunnelNetworkSettings next = fullSettings();
    next.ipv4Settings->excludedRoutes = {{"198.51.100.0", "255.255.255.0"}};
    const auto result = applier->apply(next);
    ASSERT_TRUE(result.ok()) << result.error;
    const std::string name = applier->interfaceName();
    EXPECT_EQ(tableRoutes("-4"), (std::set<std::string>{"0.0.0.0/1 dev " + name, "128.0.0.0/1 dev " + name,
                                                        "198.51.100.0/24 throw"}));
    EXPECT_EQ(ourRules("-4"), 1);
    EXPECT_EQ(ourRules("-6"), 1);
    EXPECT_EQ(bypassRules("-4"), 1);
    EXPECT_EQ(bypassRules("-6"), 1);
}

TEST_F(LinuxApplierTest, DnsTheResolverRefusesIsLoggedAndTheTunnelStillRuns) {
    // Set before the apply, because the recording resolver returns this text from the call made
    // during it.
    dns->refusal = "system resolver not reachable";
    const auto result = applier->apply(fullSettings());
    // A resolver that refuses is no reason to fail the tunnel; the refusal only reaches the log.
    ASSERT_TRUE(result.ok()) << result.error;
    const bool logged = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("not applied") != std::string::npos &&
               line.find("system resolver not reachable") != std::string::npos;
    });
    EXPECT_TRUE(logged);
    applier->remove();
    EXPECT_TRUE(dns->reverted.empty());  // nothing was applied, so nothing to revert
}

TEST_F(LinuxApplierTest, TheSystemResolverIsNotAskedFromOutsideTheInitialNamespace) {
    // The real resolver applier, on a bus address nobody listens at: the namespace
    // check must stop it before it tries to connect.
    auto resolved = std::make_shared<ResolvedDnsApplier>(
        ResolvedDnsApplier::Options{"unix:path=/nonexistent/orvo-bus", inInitialNetworkNamespace});
    // The text tells the two failures apart: a connection attempt to the missing bus would give
    // another reason. No device with this index is needed, as the check comes first.
    EXPECT_NE(resolved->apply(1, "utun0", DnsSettings{{"10.0.0.1"}, {""}, true}).find("initial network namespace"),
              std::string::npos);
}

TEST_F(LinuxApplierTest, WithoutNetAdminTheApplyFailsClearly) {
    // Written by the worker and read after join(), so it needs no lock.
    NetworkSettingsResult result;
    // Capabilities belong to a thread: drop CAP_NET_ADMIN in a thread of its own.
    std::thread worker([&] {
        // A pid of 0 means the calling thread.
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        // Capabilities are set as a whole, so the current sets are read first and only one bit of
        // them is changed.
        ASSERT_EQ(::syscall(SYS_capget, &header, data), 0);
        // Version 3 spreads the bits over two 32-bit words: the division picks the word and the
        // remainder the bit, which for number 12 is word 0, bit 12. Clearing the effective set is
        // enough, since that is the one the kernel checks.
        data[CAP_NET_ADMIN / 32].effective &= ~(1u << (CAP_NET_ADMIN % 32));
        ASSERT_EQ(::syscall(SYS_capset, &header, data), 0);
        // Has to run on this thread. The main thread keeps its capability, which TearDown still
        // needs.
        result = applier->apply(fullSettings());
    });
    worker.join();
    EXPECT_FALSE(result.ok());
    EXPECT_NE(result.error.find("CAP_NET_ADMIN"), std::string::npos) << result.error;
    EXPECT_TRUE(utunDevices().empty());
}

}  // namespace
}  // namespace orvo::platform
