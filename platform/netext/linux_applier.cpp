/*
 * Gives a tunnel its network settings on Linux and takes them away again. apply() first clears
 * what an earlier run left, parses the settings into a Plan, and only then creates the TUN device
 * and adds addresses, routes and policy rules over route netlink. What closing the device does not
 * undo, the rules and the throw routes, is recorded in rules_ and throwRoutes_ as it is added, so
 * remove() can undo a half-finished apply as well as a whole one. DNS comes after that and does
 * not decide whether apply() succeeds; a proxy is only recorded.
 */
#include "platform/netext/linux_applier.h"

#include <QtCore/QDebug>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <set>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <tuple>
#include <unistd.h>

#include "platform/netext/linux_dns.h"
#include "platform/netext/linux_netlink.h"

namespace orvo::platform {

using linuxnet::IpAddress;
using linuxnet::RouteSpec;
using linuxnet::RtNetlink;
using linuxnet::RuleSpec;

namespace {

// Permission errors get a hint, as a missing capability is the usual reason for them here.
std::string describeErrno(int error) {
    std::string text = std::strerror(error);
    if (error == EPERM || error == EACCES) text += " (the tunnel needs CAP_NET_ADMIN)";
    return text;
}

// A prefix length from a dotted-quad mask; none when the text is no mask or its ones
// are not contiguous (no route or address could carry it).
std::optional<int> prefixOfMask(const std::string& mask) {
    IpAddress parsed;
    if (!IpAddress::parse(AF_INET, mask, parsed)) return std::nullopt;
    const std::uint32_t bits = (std::uint32_t(parsed.bytes[0]) << 24) | (std::uint32_t(parsed.bytes[1]) << 16) |
                               (std::uint32_t(parsed.bytes[2]) << 8) | std::uint32_t(parsed.bytes[3]);
    int prefix = 0;
    while (prefix < 32 && (bits & (0x80000000u >> prefix))) ++prefix;
    if (prefix < 32 && (bits << prefix) != 0) return std::nullopt;
    return prefix;
}

struct PlannedAddress {
    IpAddress address;
    int prefix = 0;
};

// The settings in parsed form, made before the system is touched. `families` holds one entry for
// each IP version that has settings, even without routes, and decides which versions get policy
// rules.
struct Plan {
    std::vector<PlannedAddress> addresses;
    std::vector<RouteSpec> included;
    std::vector<RouteSpec> excluded;
    std::vector<int> families;
};

using RouteKey = std::tuple<int, std::array<std::uint8_t, 16>, int>;
// Leaves out the table, the device and the throw flag, so an excluded and an included route to the
// same destination get the same key.
RouteKey keyOf(const RouteSpec& route) {
    return {route.destination.family, route.destination.bytes, route.prefix};
}

// Adds one route to the plan; an everything-route becomes the two halves of the
// address space, so the system's own default stays and still serves what is excluded.
void planRoute(std::vector<RouteSpec>& into, const IpAddress& destination, int prefix, std::uint32_t table,
               bool isThrow) {
    if (prefix == 0 && !isThrow) {
        IpAddress lower{};
        lower.family = destination.family;
        IpAddress upper = lower;
        upper.bytes[0] = 0x80;
        into.push_back({lower, 1, table, false, 0});
        into.push_back({upper, 1, table, false, 0});
        return;
    }
    into.push_back({destination.masked(prefix), prefix, table, isThrow, 0});
}

// Returns an empty string on success, otherwise the reason. The plan may be partly filled after a
// failure, so the caller must drop it.
std::string planIPv4(const IPv4Settings& v4, std::uint32_t table, Plan& plan) {
    // Addresses and masks are paired by index, so unequal lengths have to stop here, before the
    // loop reads past the shorter list.
    if (v4.subnetMasks.size() != v4.addresses.size()) return "IPv4 addresses and subnet masks do not pair up";
    for (std::size_t i = 0; i < v4.addresses.size(); ++i) {
        IpAddress address;
        if (!IpAddress::parse(AF_INET, v4.addresses[i], address)) {
            return "\"" + v4.addresses[i] + "\" is not an IPv4 address";
        }
        const auto prefix = prefixOfMask(v4.subnetMasks[i]);
        if (!prefix) return "\"" + v4.subnetMasks[i] + "\" is not a subnet mask";
        plan.addresses.push_back({address, *prefix});
    }
    for (const auto* routes : {&v4.includedRoutes, &v4.excludedRoutes}) {
        // Both lists get the same checks; comparing the pointer tells which one is being read.
        const bool isThrow = routes == &v4.excludedRoutes;
        for (const IPv4Route& route : *routes) {
            IpAddress destination;
            if (!IpAddress::parse(AF_INET, route.destinationAddress, destination)) {
                return "route destination \"" + route.destinationAddress + "\" is not an IPv4 address";
            }
            const auto prefix = prefixOfMask(route.subnetMask);
            if (!prefix) return "\"" + route.subnetMask + "\" is not a subnet mask";
            planRoute(isThrow ? plan.excluded : plan.included, destination, *prefix, table, isThrow);
        }
    }
    plan.families.push_back(AF_INET);
    return {};
}

// Follows the same contract as planIPv4, with prefix lengths given as numbers, so a range check of
// 0 to 128 takes the place of the mask test.
std::string planIPv6(const IPv6Settings& v6, std::uint32_t table, Plan& plan) {
    if (v6.networkPrefixLengths.size() != v6.addresses.size()) {
        return "IPv6 addresses and prefix lengths do not pair up";
    }
    const auto badPrefix = [](int prefix) { return prefix < 0 || prefix > 128; };
    for (std::size_t i = 0; i < v6.addresses.size(); ++i) {
        IpAddress address;
        if (!IpAddress::parse(AF_INET6, v6.addresses[i], address)) {
            return "\"" + v6.addresses[i] + "\" is not an IPv6 address";
        }
        const int prefix = v6.networkPrefixLengths[i];
        if (badPrefix(prefix)) return "IPv6 prefix length " + std::to_string(prefix) + " is out of range";
        plan.addresses.push_back({address, prefix});
    }
    for (const auto* routes : {&v6.includedRoutes, &v6.excludedRoutes}) {
        const bool isThrow = routes == &v6.excludedRoutes;
        for (const IPv6Route& route : *routes) {
            IpAddress destination;
            if (!IpAddress::parse(AF_INET6, route.destinationAddress, destination)) {
                return "route destination \"" + route.destinationAddress + "\" is not an IPv6 address";
            }
            if (badPrefix(route.networkPrefixLength)) {
                return "IPv6 prefix length " + std::to_string(route.networkPrefixLength) + " is out of range";
            }
            planRoute(isThrow ? plan.excluded : plan.included, destination, route.networkPrefixLength, table,
                      isThrow);
        }
    }
    plan.families.push_back(AF_INET6);
    return {};
}

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) out += (out.empty() ? "" : ", ") + item;
    return out;
}

}  // namespace

namespace {
// Only the default constructor brings the resolver. Options passed in with `dns` left null make
// apply() log that DNS was not applied.
LinuxNetworkSettingsApplier::Options withSystemResolver() {
    LinuxNetworkSettingsApplier::Options options;
    options.dns = std::make_shared<ResolvedDnsApplier>();
    return options;
}
}  // namespace

LinuxNetworkSettingsApplier::LinuxNetworkSettingsApplier() : LinuxNetworkSettingsApplier(withSystemResolver()) {}

LinuxNetworkSettingsApplier::LinuxNetworkSettingsApplier(Options options) : options_(std::move(options)) {}

// Closes the device and withdraws the rules, so the tunnel's settings last no longer than this
// object.
LinuxNetworkSettingsApplier::~LinuxNetworkSettingsApplier() { remove(); }

void LinuxNetworkSettingsApplier::log(const std::string& line) const {
    if (options_.log) {
        options_.log(line);
    } else {
        qInfo().noquote() << "[NetworkSettings]" << QString::fromStdString(line);
    }
}

NetworkSettingsResult LinuxNetworkSettingsApplier::apply(const TunnelNetworkSettings& settings) {
    // Each apply replaces the whole picture, as a retry of the tunnel's start expects.
    remove();
    // Has to follow remove(): while this object's own device was up, its routes in the table would
    // look like another running tunnel.
    if (const std::string busy = removeLeftovers(); !busy.empty()) return NetworkSettingsResult::failure(busy);

    // The first problem found is kept and the later steps are skipped. Nothing has been created
    // yet, so a plain failure is enough, but the previous tunnel is already down by now.
    Plan plan;
    std::string problem;
    if (settings.mtu && *settings.mtu <= 0) problem = "MTU " + std::to_string(*settings.mtu) + " is not valid";
    if (problem.empty() && settings.ipv4Settings) problem = planIPv4(*settings.ipv4Settings, options_.routeTable, plan);
    if (problem.empty() && settings.ipv6Settings) problem = planIPv6(*settings.ipv6Settings, options_.routeTable, plan);
    if (!problem.empty()) return NetworkSettingsResult::failure(problem);

    // From here on each failing step leaves through this, which undoes whatever was recorded so
    // far. The message is put together before the call, while ifname_ is still set; remove()
    // clears it.
    const auto fail = [this](const std::string& why) {
        remove();
        return NetworkSettingsResult::failure(why);
    };

    // O_CLOEXEC keeps the descriptor out of programs this process starts. An inherited copy would
    // hold the device up after remove() closed this one.
    fd_ = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (fd_ < 0) return fail("cannot open /dev/net/tun: " + describeErrno(errno));
    ifreq request{};
    // IFF_TUN carries IP packets without Ethernet frames, and IFF_NO_PI drops the four-byte header
    // the kernel would otherwise put before each packet.
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    // The kernel replaces %d with the first free number and writes the final name back into the
    // request, which is why the name is read from there below. Copying at most IFNAMSIZ - 1 bytes
    // into the zeroed struct keeps the terminator.
    std::strncpy(request.ifr_name, "utun%d", IFNAMSIZ - 1);
    if (::ioctl(fd_, TUNSETIFF, &request) != 0) return fail("cannot create a TUN device: " + describeErrno(errno));
    ifname_.assign(request.ifr_name, strnlen(request.ifr_name, IFNAMSIZ));
    ifindex_ = static_cast<int>(::if_nametoindex(ifname_.c_str()));
    if (ifindex_ <= 0) return fail("TUN device " + ifname_ + " has no index: " + describeErrno(errno));

    RtNetlink netlink;
    if (netlink.openError()) return fail("cannot open route netlink: " + describeErrno(netlink.openError()));
    // The link goes up before any route is added, since the kernel refuses routes through a device
    // that is down. An MTU of 0 can only mean that none was given, as the check above rejects it
    // in the settings.
    if (const int error = netlink.setLinkUp(ifindex_, settings.mtu.value_or(0))) {
        return fail("cannot bring " + ifname_ + " up with MTU " + std::to_string(settings.mtu.value_or(0)) + ": " +
                    describeErrno(error));
    }
    for (const PlannedAddress& planned : plan.addresses) {
        if (const int error = netlink.addAddress(ifindex_, planned.address, planned.prefix)) {
            return fail("cannot add address " + planned.address.toString() + "/" + std::to_string(planned.prefix) +
                        " to " + ifname_ + ": " + describeErrno(error));
        }
    }
    // Excluded destinations first: on an exact tie with an included route the
    // exclusion wins, and a route listed twice is added once.
    std::set<RouteKey> taken;
    std::size_t routeCount = 0;
    for (RouteSpec route : plan.excluded) {
        if (!taken.insert(keyOf(route)).second) continue;
        if (const int error = netlink.addRoute(route)) {
            return fail("cannot exclude " + route.destination.toString() + "/" + std::to_string(route.prefix) + ": " +
                        describeErrno(error));
        }
        // A throw route belongs to no tunnel device and would outlive it, so it is noted for
        // remove(). The included routes below need no such note.
        throwRoutes_.push_back(route);
    }
    for (RouteSpec route : plan.included) {
        if (!taken.insert(keyOf(route)).second) continue;
        // The plan was made before the device existed, so its routes carry index 0 until now.
        route.ifindex = ifindex_;
        if (const int error = netlink.addRoute(route)) {
            return fail("cannot route " + route.destination.toString() + "/" + std::to_string(route.prefix) +
                        " through " + ifname_ + ": " + describeErrno(error));
        }
        ++routeCount;
    }
    // The bypass comes before the tunnel's rule, so the core's own connections never
    // enter the tunnel.
    for (int family : plan.families) {
        // Sockets carrying the mark look in the main table. The kernel tries rules in ascending
        // order of priority, so bypassPriority has to be a smaller number than rulePriority for
        // this one to be reached first.
        const RuleSpec bypass{family, RT_TABLE_MAIN, options_.bypassPriority, options_.bypassMark};
        if (const int error = netlink.addRule(bypass)) {
            return fail("cannot add the routing rule for marked sockets: " + describeErrno(error));
        }
        // Noted one at a time, so if the second family fails, remove() still deletes the first
        // one's rule.
        rules_.push_back(bypass);
    }
    // The rule comes last, so traffic turns to the tunnel only once its table is whole.
    for (int family : plan.families) {
        // No mark is given here, and removeLeftovers() relies on that to recognise the rule by
        // fwmark 0.
        const RuleSpec rule{family, options_.routeTable, options_.rulePriority};
        if (const int error = netlink.addRule(rule)) {
            return fail("cannot add the routing rule for table " + std::to_string(options_.routeTable) + ": " +
                        describeErrno(error));
        }
        rules_.push_back(rule);
    }

    // The route count is of routes added, so one included everything-route shows as 2 and a
    // duplicate as none.
    log(ifname_ + " up (mtu " + (settings.mtu ? std::to_string(*settings.mtu) : std::string("default")) + "): " +
        std::to_string(plan.addresses.size()) + " address(es), " + std::to_string(routeCount) + " route(s) and " +
        std::to_string(throwRoutes_.size()) + " excluded route(s) in table " + std::to_string(options_.routeTable));

    if (settings.dnsSettings) {
        const std::string servers = joined(settings.dnsSettings->servers);
        // An empty string means success. A failure is only logged and the tunnel stays up;
        // dnsApplied_ stays false, so remove() does not revert what was never set.
        const std::string why = options_.dns ? options_.dns->apply(ifindex_, ifname_, *settings.dnsSettings)
                                             : std::string("no system resolver configured");
        if (why.empty()) {
            dnsApplied_ = true;
            log("DNS for " + ifname_ + " set to [" + servers + "]");
        } else {
            log("DNS for " + ifname_ + " not applied ([" + servers + "]): " + why);
        }
    }
    if (settings.proxySettings) {
        proxy_ = settings.proxySettings;
        // The HTTP server is the one logged when both are set; the HTTPS server is named only in
        // its absence.
        const auto& server = proxy_->httpServer ? proxy_->httpServer : proxy_->httpsServer;
        log("HTTP proxy " + (server ? server->address + ":" + std::to_string(server->port) : std::string("(none)")) +
            " recorded; Linux has no system-wide proxy setting to apply it to");
    }
    // fd_ stays set and is closed by remove(), so a caller must not close this descriptor itself,
    // and must stop using it before the next apply() or the destructor.
    return NetworkSettingsResult::success(fd_);
}

// May be called at any time and more than once: with no device, rules or throw routes it returns
// at once. The rules and throw routes are tested as well as the descriptor because they do not
// depend on it.
void LinuxNetworkSettingsApplier::remove() {
    if (fd_ < 0 && rules_.empty() && throwRoutes_.empty()) return;
    // DNS is reverted while the device still exists and ifindex_ still names it.
    if (dnsApplied_ && options_.dns) options_.dns->revert(ifindex_);
    dnsApplied_ = false;
    if (!rules_.empty() || !throwRoutes_.empty()) {
        RtNetlink netlink;
        // Rules go before throw routes, so look-ups leave the table first. The other way round, an
        // excluded destination could for a moment match a wider included route and enter the
        // tunnel.
        for (const RuleSpec& rule : rules_) netlink.deleteRule(rule);
        for (const RouteSpec& route : throwRoutes_) netlink.deleteRoute(route);
    }
    rules_.clear();
    throwRoutes_.clear();
    // The kernel takes the device down with its last descriptor, and its addresses
    // and routes with it.
    if (fd_ >= 0) ::close(fd_);
    // Marks that there is no device, so a second remove() does not close a number the system may
    // have given to another file.
    fd_ = -1;
    ifindex_ = 0;
    ifname_.clear();
    proxy_.reset();
}

// A process that ended without remove() leaves its rules and throw routes behind
// (the device and its own routes go with the process). They do no harm, since a
// table of throw routes only sends look-ups on, but a new tunnel starts clean. A
// route through a device that still exists means its tunnel still runs: then
// nothing is touched.
std::string LinuxNetworkSettingsApplier::removeLeftovers() {
    // An empty result lets apply() go on. That includes a netlink socket that does not open, as
    // apply() opens its own later and reports the error.
    RtNetlink netlink;
    if (netlink.openError()) return {};
    // Both families are read before anything is deleted, so a live tunnel found in either one
    // leaves the other untouched too.
    std::vector<RouteSpec> routes;
    for (int family : {AF_INET, AF_INET6}) {
        int error = 0;
        const auto found = netlink.routesInTable(family, options_.routeTable, &error);
        // A table that cannot be read is left alone; a live tunnel's routes then stop
        // the new one when it adds its own.
        if (error) return {};
        routes.insert(routes.end(), found.begin(), found.end());
    }
    for (const RouteSpec& route : routes) {
        // if_indextoname gives null for an index without a device, so a route whose device has
        // gone does not count as a running tunnel.
        char name[IF_NAMESIZE] = {};
        // IPv6 throw routes hang on lo, so only routes to a device count.
        if (route.isThrow || route.ifindex <= 0 || !::if_indextoname(static_cast<unsigned>(route.ifindex), name)) {
            continue;
        }
        log("table " + std::to_string(options_.routeTable) + " routes " + route.destination.toString() + "/" +
            std::to_string(route.prefix) + " through " + name + ": " + kAnotherTunnelRunning);
        return kAnotherTunnelRunning;
    }
    for (int family : {AF_INET, AF_INET6}) {
        for (const RuleSpec& rule : netlink.rules(family)) {
            // Table, priority and mark must all equal what apply() would set with these options; a
            // rule that differs in one of them stays.
            const bool tunnelRule = rule.table == options_.routeTable && rule.priority == options_.rulePriority &&
                                    rule.fwmark == 0;
            const bool bypassRule = rule.table == RT_TABLE_MAIN && rule.priority == options_.bypassPriority &&
                                    rule.fwmark == options_.bypassMark;
            if (tunnelRule || bypassRule) netlink.deleteRule(rule);
        }
    }
    // Deletes each route that was read, whoever added it, so options_.routeTable has to be a table
    // kept for the tunnel alone.
    for (const RouteSpec& route : routes) netlink.deleteRoute(route);
    return {};
}

}  // namespace orvo::platform
