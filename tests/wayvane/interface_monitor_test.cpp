// The Linux interface monitor: which interface the default route leaves through,
// from a table of links and routes and, inside a network namespace of the test's
// own, from the kernel's live routing table.

#include "wayvane/interface_monitor.h"
#include "wayvane/service_platform_interface.h"

#include "tests/wayvane/core_test_helpers.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/if_tun.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <atomic>
#include <cstring>
#include <mutex>

namespace orvo::wayvane {
namespace {

using Link = InterfaceMonitor::Link;
using Route = InterfaceMonitor::Route;
using Status = NetworkPath::Status;
using test::eventually;

// The zero after the table is the destination prefix length, which is what makes this a default
// route. Several interfaces in one route stand for multipath next hops.
Route defaultRoute(int family, std::vector<int> interfaces, std::uint32_t metric = 0) {
    return Route{family, RT_TABLE_MAIN, 0, RTN_UNICAST, metric, std::move(interfaces)};
}

TEST(InterfaceMonitorPath, FollowsTheDefaultRoutesOfTheMainTable) {
    // The names matter: utun0 is treated as our own tunnel, while wg0 counts as somebody else's
    // VPN. The flag says whether the link is up, and index 99, used below, is deliberately absent.
    const std::vector<Link> links = {
        {1, "lo", true}, {2, "eth0", true}, {3, "wlan0", true}, {4, "utun0", true}, {5, "eth1", false}, {6, "wg0", true},
    };
    // In the metric case wlan0 at 100 comes first, eth0 follows through its IPv6 route at 100, and
    // eth0's IPv4 route at 600 adds nothing because the interface is already listed. The multipath
    // case lists 4, 3, 2 and expects 3, 2: the tunnel drops out and the hop order is kept, not
    // sorted by index. In the last case each route fails the filter by its prefix length, table or
    // type.
    const struct {
        const char *name;
        std::vector<Route> routes;
        NetworkPath path;
    } cases[] = {
        {"no routes", {}, {Status::unsatisfied, {}}},
        {"one default route", {defaultRoute(AF_INET, {2})}, {Status::satisfied, {{"eth0", 2}}}},
        {"best metric first, each interface once",
         {defaultRoute(AF_INET, {2}, 600), defaultRoute(AF_INET, {3}, 100), defaultRoute(AF_INET6, {2}, 100)},
         {Status::satisfied, {{"wlan0", 3}, {"eth0", 2}}}},
        {"IPv4 before IPv6 at the same metric",
         {defaultRoute(AF_INET6, {3}, 100), defaultRoute(AF_INET, {2}, 100)},
         {Status::satisfied, {{"eth0", 2}, {"wlan0", 3}}}},
        {"our own tunnel is left out", {defaultRoute(AF_INET, {4}, 0)}, {Status::unsatisfied, {}}},
        {"another VPN counts", {defaultRoute(AF_INET, {6}, 50), defaultRoute(AF_INET, {2}, 100)},
         {Status::satisfied, {{"wg0", 6}, {"eth0", 2}}}},
        {"a link that is down is left out", {defaultRoute(AF_INET, {5})}, {Status::unsatisfied, {}}},
        {"an unknown link is left out", {defaultRoute(AF_INET, {99})}, {Status::unsatisfied, {}}},
        {"multipath next hops", {defaultRoute(AF_INET, {4, 3, 2})}, {Status::satisfied, {{"wlan0", 3}, {"eth0", 2}}}},
        {"only default routes of the main table",
         {Route{AF_INET, RT_TABLE_MAIN, 8, RTN_UNICAST, 0, {2}}, Route{AF_INET, 100, 0, RTN_UNICAST, 0, {3}},
          Route{AF_INET, RT_TABLE_MAIN, 0, RTN_UNREACHABLE, 0, {}}, Route{AF_INET, RT_TABLE_LOCAL, 0, RTN_LOCAL, 0, {1}}},
         {Status::unsatisfied, {}}},
    };
    for (const auto &c : cases) EXPECT_EQ(InterfaceMonitor::pathFrom(links, c.routes), c.path) << c.name;
}

// A report may drop the very monitor that delivers it (the core stops the monitor,
// or the last holder of the object lets go, on the monitor's own thread).
TEST(InterfaceMonitorLive, MonitorDroppedFromInsideItsReportEndsCleanly) {
    std::atomic<bool> dropped{false};
    auto monitor = std::make_unique<InterfaceMonitor>();
    std::mutex mutex;
    // Held until start has returned. Otherwise the first report could destroy the monitor while
    // this thread is still inside its start method.
    std::unique_lock starting(mutex);
    monitor->start([&](const NetworkPath &) {
        std::lock_guard lock(mutex);
        // A further report after the drop would find the pointer already empty.
        if (!monitor) return;
        monitor->cancel();
        // Destroys the monitor from within its own callback, so its shutdown cannot simply wait
        // for the thread it is running on.
        monitor.reset();
        dropped = true;
    });
    starting.unlock();
    EXPECT_TRUE(eventually([&] { return dropped.load(); }));
    // The flag is set while the callback still holds the mutex, so taking it here waits for the
    // callback to let go before the pointer is read.
    std::lock_guard lock(mutex);
    EXPECT_EQ(monitor, nullptr);
}

// --- live routing tables, inside a network namespace of the test's own -------------

// Runs `body` on a thread of its own in a fresh network namespace (threads it starts
// share it). Answers why that was impossible, or nothing.
std::string inOwnNetworkNamespace(const std::function<void()> &body) {
    std::string why;
    std::thread runner([&] {
        // unshare moves just the calling thread, which is why a separate one is used: the test
        // runner's own thread keeps its original network. The call needs privileges that ordinary
        // users often lack.
        if (::unshare(CLONE_NEWNET) != 0) {
            why = std::string("cannot make a network namespace: ") + std::strerror(errno);
            return;
        }
        body();
    });
    // The join also makes it safe to read the reason, which the other thread writes.
    runner.join();
    return why;
}

void skipOrFail(const std::string &why) {
    const char *ci = std::getenv("CI");
    // With CI set to exactly "true" a missing namespace is a failure, so the live tests cannot
    // quietly stop running there. FAIL and GTEST_SKIP return from this helper alone, so callers
    // make it their last step.
    if (ci && std::string(ci) == "true") FAIL() << why;
    GTEST_SKIP() << why;
}

// A TUN link that stays while the object lives, up and running.
class TestLink {
public:
    // Must run on a thread inside the test's namespace, since the link is created in the network
    // of the caller. The checks are EXPECT because a constructor cannot use the fatal ASSERT
    // forms.
    explicit TestLink(const char *name) {
        ::mkdir("/dev/net", 0755);
        ::mknod("/dev/net/tun", S_IFCHR | 0666, makedev(10, 200));  // when missing
        fd_ = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
        ifreq request{};
        // The request starts zeroed and at most IFNAMSIZ - 1 bytes are copied, so the name stays
        // terminated.
        std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
        request.ifr_flags = IFF_TUN | IFF_NO_PI;
        EXPECT_EQ(::ioctl(fd_, TUNSETIFF, &request), 0) << std::strerror(errno);
        // Interface flags are changed through an ordinary socket, not the TUN descriptor; no
        // traffic goes through it.
        int control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // Reads the current flags into the same request, replacing the TUN mode bits, so that
        // adding IFF_UP leaves the link's other flags as they were.
        EXPECT_EQ(::ioctl(control, SIOCGIFFLAGS, &request), 0);
        request.ifr_flags |= IFF_UP;
        EXPECT_EQ(::ioctl(control, SIOCSIFFLAGS, &request), 0) << std::strerror(errno);
        ::close(control);
        index_ = static_cast<int>(::if_nametoindex(name));
        EXPECT_GT(index_, 0);
    }
    // The link is not persistent: closing its descriptor removes it, and its routes go with it.
    ~TestLink() { ::close(fd_); }
    int index() const { return index_; }

private:
    int fd_ = -1;
    int index_ = 0;
};

// Adds or removes an IPv4 default route through a link, as `ip route` would.
bool changeDefaultRoute(std::uint16_t type, int interfaceIndex, std::uint32_t metric) {
    int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    struct {
        nlmsghdr header;
        rtmsg route;
        // Room for the two attributes added below. Each takes 8 bytes, so the message grows from
        // 28 to 36 and then 44.
        char attributes[64];
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    request.header.nlmsg_type = type;
    // The acknowledgement flag makes the kernel answer on success too, which the recv below relies
    // on. CREATE with EXCL makes adding a route that already exists an error.
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK | (type == RTM_NEWROUTE ? NLM_F_CREATE | NLM_F_EXCL : 0);
    request.route.rtm_family = AF_INET;
    request.route.rtm_table = RT_TABLE_MAIN;
    request.route.rtm_protocol = RTPROT_BOOT;
    request.route.rtm_scope = RT_SCOPE_LINK;
    request.route.rtm_type = RTN_UNICAST;
    auto add = [&](unsigned short kind, const void *data, std::size_t size) {
        // Each attribute starts at the aligned end of the message so far, and the length is then
        // moved past it. The header length must be set before the first call.
        auto *attribute = reinterpret_cast<rtattr *>(reinterpret_cast<char *>(&request) + NLMSG_ALIGN(request.header.nlmsg_len));
        attribute->rta_type = kind;
        attribute->rta_len = RTA_LENGTH(size);
        std::memcpy(RTA_DATA(attribute), data, size);
        request.header.nlmsg_len = NLMSG_ALIGN(request.header.nlmsg_len) + RTA_ALIGN(attribute->rta_len);
    };
    add(RTA_OIF, &interfaceIndex, sizeof interfaceIndex);
    add(RTA_PRIORITY, &metric, sizeof metric);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    bool ok = ::sendto(fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel) > 0;
    char answer[1024];
    ssize_t n = ok ? ::recv(fd, answer, sizeof answer, 0) : -1;
    auto *reply = reinterpret_cast<nlmsghdr *>(answer);
    // Netlink acknowledges with an error message whose code is 0; a refusal carries a negative
    // code and gives false here.
    ok = n > 0 && reply->nlmsg_type == NLMSG_ERROR && static_cast<nlmsgerr *>(NLMSG_DATA(reply))->error == 0;
    ::close(fd);
    return ok;
}

// Filled on the monitor's thread and read by the test, hence the lock in each method and the
// results returned by value.
struct PathLog {
    std::mutex mutex;
    std::vector<NetworkPath> paths;
    void add(const NetworkPath &path) {
        std::lock_guard lock(mutex);
        paths.push_back(path);
    }
    std::size_t size() {
        std::lock_guard lock(mutex);
        return paths.size();
    }
    std::optional<NetworkPath> last() {
        std::lock_guard lock(mutex);
        // Before the first report there is no path, and an empty optional compares unequal to any
        // expected one, so polling simply goes on.
        if (paths.empty()) return std::nullopt;
        return paths.back();
    }
};

TEST(InterfaceMonitorLive, ReportsTheDefaultRouteAsItChanges) {
    std::string why = inOwnNetworkNamespace([] {
        TestLink wan("wan0"), tunnel("utun5"), backup("wan1");
        ASSERT_TRUE(changeDefaultRoute(RTM_NEWROUTE, wan.index(), 100));
        // The tunnel has the best metric of all, so it would lead every report if it were not left
        // out.
        ASSERT_TRUE(changeDefaultRoute(RTM_NEWROUTE, tunnel.index(), 10));

        // Declared before the monitor so that it is destroyed after it and the callback does not
        // outlive its log.
        PathLog log;
        InterfaceMonitor monitor;
        monitor.start([&](const NetworkPath &path) { log.add(path); });
        // Polls the latest path instead of counting reports, so intermediate ones are harmless.
        auto reaches = [&](const NetworkPath &expected) {
            return eventually([&] { return log.last() == expected; });
        };
        EXPECT_TRUE(reaches({Status::satisfied, {{"wan0", wan.index()}}}));

        ASSERT_TRUE(changeDefaultRoute(RTM_NEWROUTE, backup.index(), 50));
        EXPECT_TRUE(reaches({Status::satisfied, {{"wan1", backup.index()}, {"wan0", wan.index()}}}));
        ASSERT_TRUE(changeDefaultRoute(RTM_DELROUTE, backup.index(), 50));
        ASSERT_TRUE(changeDefaultRoute(RTM_DELROUTE, wan.index(), 100));
        // The tunnel's default route is still in the table here, and on its own it must not count
        // as a connection.
        EXPECT_TRUE(reaches({Status::unsatisfied, {}}));

        monitor.cancel();
        std::size_t reports = log.size();
        ASSERT_TRUE(changeDefaultRoute(RTM_NEWROUTE, wan.index(), 100));
        // Absence cannot be polled for, so the test gives a stray report 100 ms to show up after
        // the route change.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(log.size(), reports);
    });
    if (!why.empty()) skipOrFail(why);
}

TEST(InterfaceMonitorLive, CoreHearsTheDefaultInterfaceThroughTheCallbacks) {
    std::string why = inOwnNetworkNamespace([] {
        TestLink wan("eth7");
        ASSERT_TRUE(changeDefaultRoute(RTM_NEWROUTE, wan.index(), 0));

        std::mutex mutex;
        std::vector<std::tuple<std::int64_t, std::string, std::int32_t, bool, bool>> updates;
        ServicePlatformInterface::Dependencies deps;  // the real monitor
        deps.updateDefaultInterface = [&](std::int64_t id, const std::string &name, std::int32_t index, bool e, bool c) {
            std::lock_guard lock(mutex);
            updates.emplace_back(id, name, index, e, c);
        };
        auto object = ServicePlatformInterface::create({}, deps);
        auto last = [&] {
            std::lock_guard lock(mutex);
            // The placeholder differs from both expected tuples, so neither wait can succeed
            // before a real update arrives.
            return updates.empty() ? std::make_tuple(std::int64_t{0}, std::string("-"), 0, true, true) : updates.back();
        };
        EXPECT_EQ(object->table()->startInterfaceMonitor(7), 0);
        // The id given at the start, 7, has to come back with each update.
        EXPECT_TRUE(eventually([&] { return last() == std::make_tuple(std::int64_t{7}, std::string("eth7"), wan.index(), false, false); }));
        ASSERT_TRUE(changeDefaultRoute(RTM_DELROUTE, wan.index(), 0));
        // Losing the default route is reported as an empty name with index -1, not by silence.
        EXPECT_TRUE(eventually([&] { return last() == std::make_tuple(std::int64_t{7}, std::string(""), -1, false, false); }));
        EXPECT_EQ(object->table()->stopInterfaceMonitor(7), 0);
        EXPECT_FALSE(object->isMonitoring());
    });
    if (!why.empty()) skipOrFail(why);
}

}  // namespace
}  // namespace orvo::wayvane
