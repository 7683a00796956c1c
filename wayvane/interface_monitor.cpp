/*
 * Reports the machine's current network path from rtnetlink, on one thread per monitor.
 * Notifications only say that something changed: each burst of them leads to a fresh dump of all
 * links and routes over a separate socket, which pathFrom boils down to an ordered interface list.
 * A path equal to the last one reported is not delivered again. The thread and the monitor object
 * share a State with the handler, the cancel flag and a wake-up descriptor, so the thread may
 * outlive the object when a handler cancels its own monitor.
 */
#include "wayvane/interface_monitor.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>

namespace orvo::wayvane {

// Held by shared pointer from both the monitor and its thread, so a detached thread still finds
// the flag and the descriptor valid after the monitor is gone.
struct InterfaceMonitor::State {
    // Held for the length of a handler call; cancel() from another thread takes it too, and so
    // waits for a running report.
    std::mutex delivering;
    std::atomic<bool> cancelled{false};
    // An eventfd that ends the endless poll in run(). Nothing reads it back, so once written it
    // stays readable.
    int wakeFd = -1;
    Handler handler;

    // Closing is left to the last owner, so neither side can poll or write a descriptor number
    // that has since been reused.
    ~State() {
        if (wakeFd >= 0) ::close(wakeFd);
    }
};

namespace {

constexpr const char *kOwnTunnelPrefix = "utun";

class Socket {
public:
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor twice.
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// Sends one dump request and hands every answer message to `take`.
template <typename Take>
bool dump(int fd, std::uint16_t type, const void *body, std::size_t bodySize, std::uint32_t sequence, Take take) {
    // The body follows the 16-byte header directly, where NLMSG_DATA points. It must fit 64 bytes;
    // an ifinfomsg takes 16, so nlmsg_len becomes 32 and only those 32 bytes are sent.
    struct {
        nlmsghdr header;
        char body[64];
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(bodySize);
    request.header.nlmsg_type = type;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = sequence;
    std::memcpy(NLMSG_DATA(&request.header), body, bodySize);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel) < 0)
        return false;

    alignas(nlmsghdr) char buffer[32768];
    // A dump may span many datagrams, so reading goes on until NLMSG_DONE, an error, or the
    // socket's receive timeout, which makes recv fail.
    for (;;) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        int left = static_cast<int>(n);
        for (auto *message = reinterpret_cast<nlmsghdr *>(buffer); NLMSG_OK(message, left);
             message = NLMSG_NEXT(message, left)) {
            // Late answers to an earlier dump on the same socket carry another number and must not
            // mix into this one.
            if (message->nlmsg_seq != sequence) continue;
            // NLM_F_DUMP_INTR is the kernel's mark that the table changed during the dump; the
            // rows may then not fit together, so the dump counts as failed.
            if (message->nlmsg_type == NLMSG_DONE) return (message->nlmsg_flags & NLM_F_DUMP_INTR) == 0;
            if (message->nlmsg_type == NLMSG_ERROR) return false;
            take(message);
        }
    }
}

struct Snapshot {
    std::vector<InterfaceMonitor::Link> links;
    std::vector<InterfaceMonitor::Route> routes;
};

void readLink(nlmsghdr *message, std::vector<InterfaceMonitor::Link> &links) {
    if (message->nlmsg_type != RTM_NEWLINK || message->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) return;
    auto *info = static_cast<ifinfomsg *>(NLMSG_DATA(message));
    InterfaceMonitor::Link link;
    link.index = info->ifi_index;
    // IFF_UP is the administrative state, IFF_RUNNING the operational one: an enabled Ethernet
    // port with its cable pulled is up but not running, and counts as down here.
    link.isUp = (info->ifi_flags & IFF_UP) && (info->ifi_flags & IFF_RUNNING);
    int length = static_cast<int>(IFLA_PAYLOAD(message));
    for (auto *attribute = IFLA_RTA(info); RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
        // The payload includes the terminating zero: "eth0" arrives as 5 bytes and strnlen keeps
        // 4, without reading past the attribute.
        if (attribute->rta_type == IFLA_IFNAME)
            link.name = std::string(static_cast<const char *>(RTA_DATA(attribute)),
                                    strnlen(static_cast<const char *>(RTA_DATA(attribute)), RTA_PAYLOAD(attribute)));
    }
    links.push_back(std::move(link));
}

void readRoute(nlmsghdr *message, std::vector<InterfaceMonitor::Route> &routes) {
    if (message->nlmsg_type != RTM_NEWROUTE || message->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) return;
    auto *info = static_cast<rtmsg *>(NLMSG_DATA(message));
    if (info->rtm_flags & RTM_F_CLONED) return;
    InterfaceMonitor::Route route;
    route.family = info->rtm_family;
    // This header field has only 8 bits; the RTA_TABLE attribute below carries the full number and
    // replaces it when present.
    route.table = info->rtm_table;
    route.destinationLength = info->rtm_dst_len;
    route.type = info->rtm_type;
    int length = static_cast<int>(RTM_PAYLOAD(message));
    for (auto *attribute = RTM_RTA(info); RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
        switch (attribute->rta_type) {
        case RTA_TABLE:
            if (RTA_PAYLOAD(attribute) >= sizeof(std::uint32_t))
                std::memcpy(&route.table, RTA_DATA(attribute), sizeof(std::uint32_t));
            break;
        case RTA_OIF:
            if (RTA_PAYLOAD(attribute) >= sizeof(int)) {
                int index = 0;
                std::memcpy(&index, RTA_DATA(attribute), sizeof index);
                route.interfaces.push_back(index);
            }
            break;
        // A route without this attribute keeps metric 0 and so sorts ahead of those with a higher
        // one.
        case RTA_PRIORITY:
            if (RTA_PAYLOAD(attribute) >= sizeof(std::uint32_t))
                std::memcpy(&route.metric, RTA_DATA(attribute), sizeof(std::uint32_t));
            break;
        case RTA_MULTIPATH: {
            auto *hop = static_cast<rtnexthop *>(RTA_DATA(attribute));
            int left = static_cast<int>(RTA_PAYLOAD(attribute));
            // Each hop must cover its own header and fit in what is left; a length of 0 would
            // otherwise loop forever, and one too long would read past the attribute.
            while (left >= static_cast<int>(sizeof(rtnexthop)) && hop->rtnh_len >= sizeof(rtnexthop) &&
                   hop->rtnh_len <= left) {
                route.interfaces.push_back(hop->rtnh_ifindex);
                left -= RTNH_ALIGN(hop->rtnh_len);
                hop = RTNH_NEXT(hop);
            }
            break;
        }
        default:
            break;
        }
    }
    routes.push_back(std::move(route));
}

// Reads both tables on a socket of its own, so dump answers and change notifications do not mix.
// Gives nothing after three failed rounds.
std::optional<Snapshot> readSnapshot() {
    Socket socket(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (socket.fd() < 0) return std::nullopt;
    timeval limit{5, 0};
    ::setsockopt(socket.fd(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    // A dump that a change interrupted is read again.
    for (int round = 0; round < 3; ++round) {
        // New in each round, so rows from a broken-off dump are dropped.
        Snapshot snapshot;
        ifinfomsg linkRequest{};
        linkRequest.ifi_family = AF_UNSPEC;
        rtmsg routeRequest{};
        routeRequest.rtm_family = AF_UNSPEC;
        // Rounds 0, 1 and 2 use the sequence numbers 1 and 2, 3 and 4, 5 and 6, so no two dumps
        // share one.
        bool complete =
            dump(socket.fd(), RTM_GETLINK, &linkRequest, sizeof linkRequest, 2 * round + 1,
                 [&](nlmsghdr *m) { readLink(m, snapshot.links); }) &&
            dump(socket.fd(), RTM_GETROUTE, &routeRequest, sizeof routeRequest, 2 * round + 2,
                 [&](nlmsghdr *m) { readRoute(m, snapshot.routes); });
        if (complete) return snapshot;
    }
    return std::nullopt;
}

void deliver(InterfaceMonitor::State &state, const NetworkPath &path) {
    std::lock_guard lock(state.delivering);
    // Checked under the lock: once cancel() on another thread has set the flag, no handler call
    // can begin.
    if (state.cancelled) return;
    try {
        state.handler(path);
    } catch (...) {
        // A report that fails is lost; the next change reports again.
    }
}

void run(const std::shared_ptr<InterfaceMonitor::State> &state) {
    // Subscribe before the first snapshot, so no change between the two is missed.
    Socket events(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE));
    if (events.fd() < 0) return;
    sockaddr_nl groups{};
    groups.nl_family = AF_NETLINK;
    groups.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    if (::bind(events.fd(), reinterpret_cast<sockaddr *>(&groups), sizeof groups) != 0) return;

    // Empty until the first report, so that one is delivered even when the path is unsatisfied.
    std::optional<NetworkPath> last;
    auto report = [&] {
        auto snapshot = readSnapshot();
        if (!snapshot) return;
        NetworkPath path = InterfaceMonitor::pathFrom(snapshot->links, snapshot->routes);
        if (last && *last == path) return;
        last = path;
        deliver(*state, path);
    };

    report();
    alignas(nlmsghdr) char buffer[32768];
    while (!state->cancelled) {
        pollfd fds[2] = {{state->wakeFd, POLLIN, 0}, {events.fd(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (state->cancelled) return;
        // Only the wake-up descriptor fired, so the loop condition decides.
        if (fds[1].revents == 0) continue;
        // Take the whole burst of changes, then look once. An overflow (ENOBUFS)
        // lost some messages; the fresh snapshot covers them.
        for (;;) {
            ssize_t n = ::recv(events.fd(), buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == ENOBUFS) continue;
            if (n <= 0) break;
        }
        report();
    }
}

}  // namespace

NetworkPath InterfaceMonitor::pathFrom(const std::vector<Link> &links, const std::vector<Route> &routes) {
    std::vector<const Route *> defaults;
    for (const auto &route : routes) {
        if (route.table == RT_TABLE_MAIN && route.destinationLength == 0 && route.type == RTN_UNICAST &&
            (route.family == AF_INET || route.family == AF_INET6))
            defaults.push_back(&route);
    }
    // Lower metric first, IPv4 before IPv6 at equal metric, otherwise dump order. Defaults of eth0
    // at 100 and wlan0 at 600 give eth0, then wlan0.
    std::stable_sort(defaults.begin(), defaults.end(), [](const Route *a, const Route *b) {
        if (a->metric != b->metric) return a->metric < b->metric;
        return a->family == AF_INET && b->family != AF_INET;
    });

    NetworkPath path;
    for (const Route *route : defaults) {
        for (int index : route->interfaces) {
            auto link = std::find_if(links.begin(), links.end(), [&](const Link &l) { return l.index == index; });
            if (link == links.end() || !link->isUp || link->name.rfind(kOwnTunnelPrefix, 0) == 0) continue;
            // An interface with both an IPv4 and an IPv6 default route is listed once, at its
            // better place.
            bool seen = std::any_of(path.availableInterfaces.begin(), path.availableInterfaces.end(),
                                    [&](const NetworkPath::Interface &i) { return i.index == index; });
            if (!seen) path.availableInterfaces.push_back({link->name, index});
        }
    }
    path.status = path.availableInterfaces.empty() ? NetworkPath::Status::unsatisfied : NetworkPath::Status::satisfied;
    return path;
}

InterfaceMonitor::~InterfaceMonitor() { cancel(); }

void InterfaceMonitor::start(Handler handler) {
    // The state stays set after cancel(), so a cancelled monitor cannot be started again either.
    if (state_) return;  // a monitor runs once
    state_ = std::make_shared<State>();
    state_->handler = std::move(handler);
    state_->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state_->wakeFd < 0) return;
    // Its first report waits until the thread is recorded here, so a report that
    // cancels this monitor finds its own thread.
    std::lock_guard lock(state_->delivering);
    thread_ = std::thread([state = state_] { run(state); });
}

void InterfaceMonitor::cancel() {
    if (!state_) return;
    if (!thread_.joinable()) {
        // Never started, already joined, or let go from inside a report (this may be
        // that report's thread again, still holding the delivery lock).
        state_->cancelled = true;
        return;
    }
    if (thread_.get_id() == std::this_thread::get_id()) {
        // Called from inside a report: the thread ends once the report returns and
        // keeps its own share of the state until then.
        state_->cancelled = true;
        std::uint64_t one = 1;
        (void)!::write(state_->wakeFd, &one, sizeof one);
        // A thread cannot join itself, and a thread object still joinable at destruction would
        // terminate the process.
        thread_.detach();
        return;
    }
    {
        // Waits for a running report, so after cancel() returns the handler is not called again.
        std::lock_guard lock(state_->delivering);
        state_->cancelled = true;
    }
    std::uint64_t one = 1;
    (void)!::write(state_->wakeFd, &one, sizeof one);
    thread_.join();
}

}  // namespace orvo::wayvane
