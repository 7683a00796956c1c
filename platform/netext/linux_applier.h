#pragma once

// Puts a tunnel's network settings in force on Linux: a TUN device named "utun<N>",
// its MTU and addresses, and its routes in a routing table of its own that an
// `ip rule` consults before the main table. Excluded destinations are throw routes in
// that table, so their look-up falls through to the main table (a throw route in the
// main table itself would make them unreachable). A default route becomes two half
// routes, which win over whatever default the system has without replacing it.
// Sockets carrying the bypass mark (the core's own connections to its servers) skip
// the tunnel: a rule just ahead of the tunnel's sends them to the main table.
//
// The extension runs as the user, so it keeps no state file that another user could
// not forge; which tunnel is alive comes from the kernel instead. A route of the
// tunnel's table through an existing device belongs to a running tunnel (the device
// and its routes end with the process that holds it), so a new tunnel refuses to
// start beside it; rules and throw routes without such a route are an ended
// process's leftovers and go.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/netext/network_settings.h"

namespace orvo::platform {

class LinuxDnsApplier;

namespace linuxnet {
struct RouteSpec;
struct RuleSpec;
}  // namespace linuxnet

class LinuxNetworkSettingsApplier : public NetworkSettingsApplier {
public:
    // The mark the core's own sockets carry (SO_MARK). A constant like the table and
    // the priorities: the extension runs with CAP_NET_ADMIN and takes no settings.
    static constexpr std::uint32_t kBypassMark = 0x4f56;
    // Why a start fails while another tunnel holds the table.
    static constexpr const char* kAnotherTunnelRunning = "another tunnel is running";

    struct Options {
        std::uint32_t routeTable = 0x4f52;   // a table nobody else is likely to use
        std::uint32_t rulePriority = 5210;   // ahead of the main table's 32766
        std::uint32_t bypassMark = kBypassMark;
        std::uint32_t bypassPriority = 5209;  // just ahead of the tunnel's rule
        // DNS for the tunnel's link; none: DNS settings are logged as not applied.
        std::shared_ptr<LinuxDnsApplier> dns;
        // Where the applier's own lines go; none: Qt's log.
        std::function<void(const std::string&)> log;
    };

    // DNS through the system resolver, lines to Qt's log.
    LinuxNetworkSettingsApplier();
    explicit LinuxNetworkSettingsApplier(Options options);
    ~LinuxNetworkSettingsApplier() override;

    NetworkSettingsResult apply(const TunnelNetworkSettings& settings) override;
    int fileDescriptor() const override { return fd_; }
    void remove() override;

    // Name of the device in force ("utun0", ...), or empty.
    const std::string& interfaceName() const { return ifname_; }
    // Linux has no system-wide HTTP proxy; the settings are kept for whoever asks.
    const std::optional<ProxySettings>& proxySettings() const { return proxy_; }

private:
    void log(const std::string& line) const;
    // Removes an ended tunnel's rules and throw routes; the reason to refuse the
    // start when a live tunnel holds the table, else empty.
    std::string removeLeftovers();

    Options options_;
    int fd_ = -1;
    int ifindex_ = 0;
    std::string ifname_;
    bool dnsApplied_ = false;
    std::vector<linuxnet::RouteSpec> throwRoutes_;
    std::vector<linuxnet::RuleSpec> rules_;
    std::optional<ProxySettings> proxy_;
};

}  // namespace orvo::platform
