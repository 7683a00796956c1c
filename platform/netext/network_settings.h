#pragma once

// The network settings a packet-tunnel provider asks the system to put in force for
// its tunnel, and the interface of whatever applies them (the Linux applier, or a
// recording one in tests). Plain data on purpose: the provider base, the extension
// and the appliers all include this, so it stays free of Qt and JSON.

#include <optional>
#include <string>
#include <vector>

namespace orvo::platform {

struct DnsSettings {
    std::vector<std::string> servers;
    // A list holding one empty domain sends every look-up to `servers`.
    std::vector<std::string> matchDomains;
    bool matchDomainsNoSearch = false;

    bool operator==(const DnsSettings&) const = default;
};

struct IPv4Route {
    std::string destinationAddress;  // dotted quad
    std::string subnetMask;          // dotted quad

    // 0.0.0.0 with mask 0.0.0.0: everything.
    static IPv4Route defaultRoute() { return {"0.0.0.0", "0.0.0.0"}; }
    bool operator==(const IPv4Route&) const = default;
};

struct IPv4Settings {
    std::vector<std::string> addresses;    // dotted quads
    std::vector<std::string> subnetMasks;  // one per address, same order
    std::vector<IPv4Route> includedRoutes;
    std::vector<IPv4Route> excludedRoutes;

    bool operator==(const IPv4Settings&) const = default;
};

struct IPv6Route {
    std::string destinationAddress;
    int networkPrefixLength = 0;

    // :: with prefix length 0: everything.
    static IPv6Route defaultRoute() { return {"::", 0}; }
    bool operator==(const IPv6Route&) const = default;
};

struct IPv6Settings {
    std::vector<std::string> addresses;
    std::vector<int> networkPrefixLengths;  // one per address, same order
    std::vector<IPv6Route> includedRoutes;
    std::vector<IPv6Route> excludedRoutes;

    bool operator==(const IPv6Settings&) const = default;
};

struct ProxyServer {
    std::string address;
    int port = 0;

    bool operator==(const ProxyServer&) const = default;
};

struct ProxySettings {
    bool httpEnabled = false;
    std::optional<ProxyServer> httpServer;
    bool httpsEnabled = false;
    std::optional<ProxyServer> httpsServer;

    bool operator==(const ProxySettings&) const = default;
};

struct TunnelNetworkSettings {
    std::string tunnelRemoteAddress;
    std::optional<int> mtu;  // none: the device's own default
    std::optional<DnsSettings> dnsSettings;
    std::optional<IPv4Settings> ipv4Settings;
    std::optional<IPv6Settings> ipv6Settings;
    std::optional<ProxySettings> proxySettings;

    bool operator==(const TunnelNetworkSettings&) const = default;
};

// Outcome of an apply: the tunnel's descriptor, or why there is none.
struct NetworkSettingsResult {
    int fd = -1;
    std::string error;  // empty on success; a readable reason otherwise

    bool ok() const { return error.empty() && fd >= 0; }
    static NetworkSettingsResult success(int fd) { return {fd, {}}; }
    static NetworkSettingsResult failure(std::string why) { return {-1, std::move(why)}; }
};

// Puts network settings in force for one tunnel. Calls block until the system has
// done the work and may come from any thread, but never two at once on one applier.
class NetworkSettingsApplier {
public:
    virtual ~NetworkSettingsApplier() = default;

    // Puts `settings` in force, replacing whatever an earlier apply did. On success the
    // descriptor is the tunnel's packet descriptor; it stays owned by the applier (users
    // never close it) and stays valid until the next apply or remove().
    virtual NetworkSettingsResult apply(const TunnelNetworkSettings& settings) = 0;

    // The descriptor of the tunnel currently in force, or -1.
    virtual int fileDescriptor() const = 0;

    // Takes everything applied back out and closes the descriptor. Safe to call twice.
    virtual void remove() = 0;
};

}  // namespace orvo::platform
