/*
 * Talks route netlink to the kernel: requests are built as aligned byte buffers, sent over one
 * socket, and answered by an ack carrying an errno or by a dump of messages. Adding and deleting
 * share the helpers that encode a route or rule, so both describe it in the same terms. Each
 * request ends up in the dump method, which numbers it and waits for the answer with that number;
 * changes get there through transact. The listing methods decode the collected replies into the
 * same spec types. The socket and the sequence number are shared without a lock.
 */
#include "platform/netext/linux_netlink.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <linux/fib_rules.h>
#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvo::platform::linuxnet {

// Any family but AF_INET6 counts as 4 bytes, including the 0 of an address never filled in.
std::size_t IpAddress::size() const { return family == AF_INET6 ? 16 : 4; }

// Empty when the family is neither IPv4 nor IPv6, since inet_ntop then fails.
std::string IpAddress::toString() const {
    char text[INET6_ADDRSTRLEN] = {};
    if (!inet_ntop(family, bytes.data(), text, sizeof text)) return {};
    return text;
}

IpAddress IpAddress::masked(int prefix) const {
    IpAddress out = *this;
    const int bits = static_cast<int>(size()) * 8;
    for (int i = 0; i < bits; ++i) {
        if (i >= prefix) out.bytes[i / 8] &= static_cast<std::uint8_t>(~(0x80u >> (i % 8)));
    }
    return out;
}

// Writes `out` only on success, so a caller can try one family after the other on the same
// variable.
bool IpAddress::parse(int family, const std::string& text, IpAddress& out) {
    if (family != AF_INET && family != AF_INET6) return false;
    IpAddress parsed;
    parsed.family = family;
    if (inet_pton(family, text.c_str(), parsed.bytes.data()) != 1) return false;
    out = parsed;
    return true;
}

namespace {

// Builds one netlink message: header, fixed family header, then attributes.
class Message {
public:
    // Leaves the length at 0 until finish. Later appends may move the buffer, so a pointer into it
    // must not be kept across them.
    Message(std::uint16_t type, std::uint16_t flags) {
        buffer_.resize(NLMSG_HDRLEN);
        auto* header = reinterpret_cast<nlmsghdr*>(buffer_.data());
        header->nlmsg_type = type;
        header->nlmsg_flags = flags;
    }

    template <class T>
    void body(const T& value) { append(&value, sizeof value); }

    void attribute(std::uint16_t type, const void* data, std::size_t length) {
        rtattr attr{};
        // The length covers the 4-byte attribute header and the data but not the padding: a 4-byte
        // value gives 8, a 1-byte value gives 5 although it takes up 8 bytes.
        attr.rta_len = static_cast<unsigned short>(RTA_LENGTH(length));
        attr.rta_type = type;
        append(&attr, sizeof attr);
        append(data, length);
    }

    void u32(std::uint16_t type, std::uint32_t value) { attribute(type, &value, sizeof value); }

    // Call it last, as the total length is taken from the buffer now. The reference lives only as
    // long as the message.
    std::vector<char>& finish() {
        reinterpret_cast<nlmsghdr*>(buffer_.data())->nlmsg_len = static_cast<std::uint32_t>(buffer_.size());
        return buffer_;
    }

private:
    void append(const void* data, std::size_t length) {
        const std::size_t at = buffer_.size();
        // Pads with zeros to a multiple of 4, where the kernel looks for the next attribute.
        buffer_.resize(at + NLMSG_ALIGN(length), 0);
        std::memcpy(buffer_.data() + at, data, length);
    }

    std::vector<char> buffer_;
};

rtmsg routeHeader(const RouteSpec& route) {
    rtmsg header{};
    header.rtm_family = static_cast<unsigned char>(route.destination.family);
    header.rtm_dst_len = static_cast<unsigned char>(route.prefix);
    // The header has one byte for the table. A number such as 20306 (0x4f52) would be cut to 82, a
    // different table, so the header says unspecified and the RTA_TABLE attribute carries the full
    // number.
    header.rtm_table = route.table < 256 ? static_cast<unsigned char>(route.table) : static_cast<unsigned char>(RT_TABLE_UNSPEC);
    header.rtm_protocol = RTPROT_STATIC;
    header.rtm_type = route.isThrow ? RTN_THROW : RTN_UNICAST;
    // An IPv4 route straight to a device, with no gateway, has link scope.
    header.rtm_scope = (route.isThrow || route.destination.family == AF_INET6) ? RT_SCOPE_UNIVERSE
                                                                                : RT_SCOPE_LINK;
    return header;
}

void routeAttributes(Message& message, const RouteSpec& route) {
    message.attribute(RTA_DST, route.destination.bytes.data(), route.destination.size());
    message.u32(RTA_TABLE, route.table);
    // A throw route ends the look-up in its table and so has no device to name.
    if (!route.isThrow && route.ifindex > 0) message.u32(RTA_OIF, static_cast<std::uint32_t>(route.ifindex));
}

fib_rule_hdr ruleHeader(const RuleSpec& rule) {
    fib_rule_hdr header{};
    header.family = static_cast<unsigned char>(rule.family);
    // Same one-byte limit as for routes; FRA_TABLE carries the full number.
    header.table = rule.table < 256 ? static_cast<unsigned char>(rule.table) : static_cast<unsigned char>(RT_TABLE_UNSPEC);
    header.action = FR_ACT_TO_TBL;
    return header;
}

void ruleAttributes(Message& message, const RuleSpec& rule) {
    message.u32(FRA_TABLE, rule.table);
    message.u32(FRA_PRIORITY, rule.priority);
    // Leaving both attributes out makes the rule match every packet. With a mark, the all-ones
    // mask demands equality in all 32 bits: 0x14f56 does not match 0x4f56.
    if (rule.fwmark != 0) {
        message.u32(FRA_FWMARK, rule.fwmark);
        message.u32(FRA_FWMASK, 0xffffffffu);
    }
}

}  // namespace

// Never throws on a failed open: the reason stays in openError_, and later requests return it.
RtNetlink::RtNetlink() {
    fd_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd_ < 0) {
        openError_ = errno;
        return;
    }
    // The port id stays 0, which lets the kernel choose a unique one.
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        // Saved before close, which may overwrite errno.
        openError_ = errno;
        ::close(fd_);
        // Keeps the destructor from closing the same number again.
        fd_ = -1;
        return;
    }
    // Acks without a copy of the request keep every answer small.
    int on = 1;
    ::setsockopt(fd_, SOL_NETLINK, NETLINK_CAP_ACK, &on, sizeof on);
}

RtNetlink::~RtNetlink() {
    if (fd_ >= 0) ::close(fd_);
}

// For requests that change something: only the ack matters, so no replies are collected.
int RtNetlink::transact(std::vector<char>& message) {
    std::vector<std::vector<char>> unused;
    return dump(message, unused);
}

// Sends the message and reads until its ack or the end of its dump; replies of a
// dump are collected in `replies`.
int RtNetlink::dump(std::vector<char>& message, std::vector<std::vector<char>>& replies) {
    if (fd_ < 0) return openError_ ? openError_ : EBADF;
    auto* header = reinterpret_cast<nlmsghdr*>(message.data());
    header->nlmsg_seq = ++sequence_;
    // NLM_F_DUMP is two bits, and one of them has the same value as NLM_F_EXCL. Testing for any
    // common bit would take an exclusive add for a dump.
    const bool isDump = (header->nlmsg_flags & NLM_F_DUMP) == NLM_F_DUMP;
    // The kernel is silent about a successful change unless asked for an ack, and the loop below
    // would then wait forever.
    if (!isDump) header->nlmsg_flags |= NLM_F_ACK;

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    ssize_t sent;
    do {
        sent = ::sendto(fd_, message.data(), message.size(), 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) return errno;

    std::vector<char> buffer(64 * 1024);
    // A dump can span several datagrams, so reading goes on until its end marker or an error.
    for (;;) {
        ssize_t got;
        do {
            got = ::recv(fd_, buffer.data(), buffer.size(), 0);
        } while (got < 0 && errno == EINTR);
        if (got < 0) return errno;
        int remaining = static_cast<int>(got);
        for (auto* reply = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(reply, remaining);
             reply = NLMSG_NEXT(reply, remaining)) {
            if (reply->nlmsg_seq != sequence_) continue;  // a late answer to an earlier request
            if (reply->nlmsg_type == NLMSG_DONE) return 0;
            if (reply->nlmsg_type == NLMSG_ERROR) {
                if (reply->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) return EPROTO;
                const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(reply));
                // The kernel sends errno negated: -17 (EEXIST) is returned as 17.
                return -error->error;  // 0 is the ack of a request
            }
            if (isDump) {
                // Copied out because the next recv overwrites the buffer.
                const char* start = reinterpret_cast<const char*>(reply);
                replies.emplace_back(start, start + reply->nlmsg_len);
            }
        }
    }
}

int RtNetlink::setLinkUp(int ifindex, int mtu) {
    Message message(RTM_NEWLINK, NLM_F_REQUEST);
    ifinfomsg info{};
    info.ifi_family = AF_UNSPEC;
    info.ifi_index = ifindex;
    info.ifi_flags = IFF_UP;
    // Limits the change to the up flag; the device's other flags stay as they are.
    info.ifi_change = IFF_UP;
    message.body(info);
    if (mtu > 0) message.u32(IFLA_MTU, static_cast<std::uint32_t>(mtu));
    return transact(message.finish());
}

int RtNetlink::addAddress(int ifindex, const IpAddress& address, int prefix) {
    Message message(RTM_NEWADDR, NLM_F_REQUEST | NLM_F_CREATE | NLM_F_EXCL);
    ifaddrmsg info{};
    info.ifa_family = static_cast<unsigned char>(address.family);
    info.ifa_prefixlen = static_cast<unsigned char>(prefix);
    info.ifa_scope = RT_SCOPE_UNIVERSE;
    info.ifa_index = static_cast<std::uint32_t>(ifindex);
    // A tunnel has no neighbours to collide with; waiting for duplicate detection
    // would only leave the address unusable for a while.
    if (address.family == AF_INET6) info.ifa_flags = IFA_F_NODAD;
    message.body(info);
    // On a point-to-point link IFA_ADDRESS names the peer in IPv4; giving the local address twice
    // means there is none.
    message.attribute(IFA_LOCAL, address.bytes.data(), address.size());
    message.attribute(IFA_ADDRESS, address.bytes.data(), address.size());
    return transact(message.finish());
}

int RtNetlink::addRoute(const RouteSpec& route) {
    // Create with exclusive makes an existing equal route fail with EEXIST instead of being
    // replaced.
    Message message(RTM_NEWROUTE, NLM_F_REQUEST | NLM_F_CREATE | NLM_F_EXCL);
    message.body(routeHeader(route));
    routeAttributes(message, route);
    return transact(message.finish());
}

int RtNetlink::deleteRoute(const RouteSpec& route) {
    Message message(RTM_DELROUTE, NLM_F_REQUEST);
    rtmsg header = routeHeader(route);
    // Match a route whoever added it (a leftover may carry another protocol or scope).
    header.rtm_protocol = RTPROT_UNSPEC;
    // Here this value means any scope. Family, prefix, table and type still come from the spec.
    header.rtm_scope = RT_SCOPE_NOWHERE;
    message.body(header);
    routeAttributes(message, route);
    return transact(message.finish());
}

int RtNetlink::addRule(const RuleSpec& rule) {
    Message message(RTM_NEWRULE, NLM_F_REQUEST | NLM_F_CREATE | NLM_F_EXCL);
    message.body(ruleHeader(rule));
    ruleAttributes(message, rule);
    return transact(message.finish());
}

// The kernel compares what it is sent. A spec with fwmark 0 sends no mark, so family, table and
// priority do the picking.
int RtNetlink::deleteRule(const RuleSpec& rule) {
    Message message(RTM_DELRULE, NLM_F_REQUEST);
    message.body(ruleHeader(rule));
    ruleAttributes(message, rule);
    return transact(message.finish());
}

// The request names only the family; the table is picked out of the answer here.
std::vector<RouteSpec> RtNetlink::routesInTable(int family, std::uint32_t table, int* error) {
    Message message(RTM_GETROUTE, NLM_F_REQUEST | NLM_F_DUMP);
    rtmsg request{};
    request.rtm_family = static_cast<unsigned char>(family);
    message.body(request);
    std::vector<std::vector<char>> replies;
    const int result = dump(message.finish(), replies);
    // Set to 0 on success too, which tells an empty table from a failed dump.
    if (error) *error = result;
    std::vector<RouteSpec> routes;
    if (result != 0) return routes;
    for (auto& reply : replies) {
        auto* header = reinterpret_cast<nlmsghdr*>(reply.data());
        if (header->nlmsg_type != RTM_NEWROUTE) continue;
        auto* info = static_cast<rtmsg*>(NLMSG_DATA(header));
        RouteSpec route;
        route.destination.family = info->rtm_family;
        route.prefix = info->rtm_dst_len;
        // A first value from the one-byte field; RTA_TABLE replaces it below when present.
        route.table = info->rtm_table;
        route.isThrow = info->rtm_type == RTN_THROW;
        int length = static_cast<int>(RTM_PAYLOAD(header));
        for (auto* attr = RTM_RTA(info); RTA_OK(attr, length); attr = RTA_NEXT(attr, length)) {
            const std::size_t size = RTA_PAYLOAD(attr);
            if (attr->rta_type == RTA_TABLE && size >= 4) {
                std::memcpy(&route.table, RTA_DATA(attr), 4);
            } else if (attr->rta_type == RTA_OIF && size >= 4) {
                std::uint32_t index = 0;
                std::memcpy(&index, RTA_DATA(attr), 4);
                route.ifindex = static_cast<int>(index);
            } else if (attr->rta_type == RTA_DST && size <= route.destination.bytes.size()) {
                std::memcpy(route.destination.bytes.data(), RTA_DATA(attr), size);
            }
        }
        if (route.table == table && route.destination.family == family) routes.push_back(route);
    }
    return routes;
}

std::vector<RuleSpec> RtNetlink::rules(int family, int* error) {
    Message message(RTM_GETRULE, NLM_F_REQUEST | NLM_F_DUMP);
    fib_rule_hdr request{};
    request.family = static_cast<unsigned char>(family);
    message.body(request);
    std::vector<std::vector<char>> replies;
    const int result = dump(message.finish(), replies);
    if (error) *error = result;
    std::vector<RuleSpec> found;
    if (result != 0) return found;
    for (auto& reply : replies) {
        auto* header = reinterpret_cast<nlmsghdr*>(reply.data());
        if (header->nlmsg_type != RTM_NEWRULE) continue;
        auto* info = static_cast<fib_rule_hdr*>(NLMSG_DATA(header));
        // Rules with another action, such as blackhole, lead to no table.
        if (info->action != FR_ACT_TO_TBL) continue;
        RuleSpec rule;
        rule.family = info->family;
        rule.table = info->table;
        int length = static_cast<int>(header->nlmsg_len - NLMSG_LENGTH(sizeof *info));
        // Attributes begin after the rule header, rounded up to the netlink alignment.
        auto* attr = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(info) + NLMSG_ALIGN(sizeof *info));
        for (; RTA_OK(attr, length); attr = RTA_NEXT(attr, length)) {
            // Each attribute read here is 4 bytes wide; a shorter one would be read past its end.
            if (RTA_PAYLOAD(attr) < 4) continue;
            if (attr->rta_type == FRA_TABLE) std::memcpy(&rule.table, RTA_DATA(attr), 4);
            if (attr->rta_type == FRA_PRIORITY) std::memcpy(&rule.priority, RTA_DATA(attr), 4);
            if (attr->rta_type == FRA_FWMARK) std::memcpy(&rule.fwmark, RTA_DATA(attr), 4);
        }
        // A rule sent without a priority attribute keeps 0, and one without a mark counts as
        // matching every packet.
        found.push_back(rule);
    }
    return found;
}

}  // namespace orvo::platform::linuxnet
