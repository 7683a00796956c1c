#pragma once

// A small route-netlink client: just the link, address, route and rule requests the
// tunnel needs, so no command-line tool is ever run to shape the routing.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace orvo::platform::linuxnet {

// An address of either family in network byte order; only the first 4 bytes count
// for AF_INET.
struct IpAddress {
    int family = 0;  // AF_INET or AF_INET6
    std::array<std::uint8_t, 16> bytes{};

    std::size_t size() const;
    std::string toString() const;
    // Clears every bit past `prefix`, giving the network of a destination.
    IpAddress masked(int prefix) const;
    bool operator==(const IpAddress&) const = default;

    // Parses a textual address of the given family; false when it is not one.
    static bool parse(int family, const std::string& text, IpAddress& out);
};

struct RouteSpec {
    IpAddress destination;
    int prefix = 0;
    std::uint32_t table = 0;
    bool isThrow = false;  // lookup goes on with the next rule
    int ifindex = 0;       // the device of a unicast route; 0 for a throw route

    bool operator==(const RouteSpec&) const = default;
};

struct RuleSpec {
    int family = 0;
    std::uint32_t table = 0;
    std::uint32_t priority = 0;
    std::uint32_t fwmark = 0;  // 0: the rule matches every packet; else only packets with this mark

    bool operator==(const RuleSpec&) const = default;
};

// One route-netlink socket. Every call sends one request and waits for its answer;
// results are 0 or a positive errno. Not for use from two threads at once.
class RtNetlink {
public:
    RtNetlink();
    ~RtNetlink();
    RtNetlink(const RtNetlink&) = delete;
    RtNetlink& operator=(const RtNetlink&) = delete;

    // 0 when the socket opened, else why it did not.
    int openError() const { return openError_; }

    // Sets the MTU (when above 0) and brings the link up.
    int setLinkUp(int ifindex, int mtu);
    int addAddress(int ifindex, const IpAddress& address, int prefix);
    int addRoute(const RouteSpec& route);
    int deleteRoute(const RouteSpec& route);
    int addRule(const RuleSpec& rule);
    int deleteRule(const RuleSpec& rule);

    // Every route of `family` in `table`, and every rule of `family` that sends
    // lookups to a table; errors give an empty list and set `error` when given.
    std::vector<RouteSpec> routesInTable(int family, std::uint32_t table, int* error = nullptr);
    std::vector<RuleSpec> rules(int family, int* error = nullptr);

private:
    int transact(std::vector<char>& message);
    int dump(std::vector<char>& message, std::vector<std::vector<char>>& replies);

    int fd_ = -1;
    int openError_ = 0;
    std::uint32_t sequence_ = 0;
};

}  // namespace orvo::platform::linuxnet
