/*
 * Reads the core's JSON options and builds the network settings from them, plus the log line that
 * sums them up. buildTunnelNetworkSettings leads: with "autoRoute" true it adds DNS and lets the
 * IPv4 and IPv6 builders fill addresses and routes. Address lists pass through parseAddressList,
 * which checks only their form, then usableEntries, which checks address and prefix for the
 * family, so the builders see prefixes within range. TunnelOptions holds only a reference, so the
 * document must outlive it.
 */
#include "wayvane/tunnel_settings_builder.h"

#include <arpa/inet.h>
#include <limits>
#include <nlohmann/json.hpp>

namespace orvo::wayvane {

using nlohmann::ordered_json;

namespace {

// A decimal integer with an optional sign and nothing else; none on overflow.
std::optional<std::int64_t> parseDecimal(const std::string& text) {
    std::size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    // Catches an empty text and a lone sign, neither of which has a digit.
    if (at == text.size()) return std::nullopt;
    std::uint64_t value = 0;
    const std::uint64_t limit = negative ? std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1
                                         : std::uint64_t(std::numeric_limits<std::int64_t>::max());
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c < '0' || c > '9') return std::nullopt;
        const unsigned digit = unsigned(c - '0');
        // Tested before multiplying, so value can't wrap. At 922337203685477580 a further 7 is
        // accepted for a positive number, since (limit - 7) / 10 is that same value; an 8 lowers
        // the bound to 922337203685477579 and is refused.
        if (value > (limit - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    // The magnitude 2^63 has no positive int64 form to negate, so the minimum is returned
    // directly.
    if (negative) return value == std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1
                             ? std::numeric_limits<std::int64_t>::min()
                             : -std::int64_t(value);
    return std::int64_t(value);
}

std::string entryText(const AddressEntry& entry) { return entry.address + "/" + std::to_string(entry.prefix); }

// The entries of `key` that really are addresses of `family` with a prefix the
// family allows; the rest would become wrong masks or an accidental default route.
std::vector<AddressEntry> usableEntries(const ordered_json& options, const char* key, int family,
                                        const TunnelLog& log) {
    const int maxPrefix = family == AF_INET ? 32 : 128;
    std::vector<AddressEntry> usable;
    for (AddressEntry& entry : parseAddressList(options, key)) {
        // Room for an IPv6 address; only inet_pton's verdict is used, not the bytes.
        unsigned char bytes[16];
        const char* why = nullptr;
        if (inet_pton(family, entry.address.c_str(), bytes) != 1) {
            why = family == AF_INET ? "not an IPv4 address" : "not an IPv6 address";
        } else if (entry.prefix < 0 || entry.prefix > maxPrefix) {
            why = "prefix out of range";
        }
        if (why) {
            if (log) log(std::string("setUpTunnel: skipped ") + key + " entry \"" + entryText(entry) + "\": " + why);
            continue;
        }
        usable.push_back(std::move(entry));
    }
    return usable;
}

}  // namespace

// The pointer leads into the document, not into this reader, so it stays good after a temporary
// TunnelOptions is gone.
const ordered_json* TunnelOptions::member(const char* key) const {
    if (!document_.is_object()) return nullptr;
    const auto found = document_.find(key);
    return found == document_.end() ? nullptr : &*found;
}

std::optional<int> TunnelOptions::integer(const char* key) const {
    const ordered_json* value = member(key);
    if (!value || !value->is_number_integer()) return std::nullopt;
    // Checked as unsigned, because a value above 2^63 - 1 read as int64 could turn negative and
    // pass the range test. 4294967296 gives none instead of being cut to 0.
    if (value->is_number_unsigned()) {
        const auto v = value->get<std::uint64_t>();
        if (v > std::uint64_t(std::numeric_limits<int>::max())) return std::nullopt;
        return int(v);
    }
    const auto v = value->get<std::int64_t>();
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return std::nullopt;
    return int(v);
}

bool TunnelOptions::isTrue(const char* key) const {
    const ordered_json* value = member(key);
    return value && value->is_boolean() && value->get<bool>();
}

std::optional<std::string> TunnelOptions::text(const char* key) const {
    const ordered_json* value = member(key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::vector<AddressEntry> parseAddressList(const ordered_json& options, const char* key) {
    std::vector<AddressEntry> entries;
    const ordered_json* list = TunnelOptions(options).member(key);
    if (!list || !list->is_array()) return entries;
    for (const auto& element : *list) {
        if (!element.is_string()) return {};
    }
    for (const auto& element : *list) {
        const auto& text = element.get_ref<const std::string&>();
        std::vector<std::string> pieces;
        std::size_t start = 0;
        while (start <= text.size()) {
            const std::size_t slash = text.find('/', start);
            const std::size_t end = slash == std::string::npos ? text.size() : slash;
            if (end > start) pieces.push_back(text.substr(start, end - start));
            if (slash == std::string::npos) break;
            start = slash + 1;
        }
        if (pieces.size() != 2) continue;
        if (const auto prefix = parseDecimal(pieces[1])) entries.push_back({pieces[0], *prefix});
    }
    return entries;
}

// Prefix 0 must miss the first branch, since shifting 32 bits by 32 is undefined; the mask stays
// 0.0.0.0. Prefix 20 shifts by 12 to 0xFFFFF000, which is 255.255.240.0. buildIPv4Settings passes
// only 0 to 32.
std::string ipv4Mask(std::int64_t prefix) {
    std::uint32_t mask = 0;
    if (prefix >= 1 && prefix <= 32) {
        mask = 0xFFFFFFFFu << (32 - prefix);
    } else if (prefix >= 33 && prefix <= 63) {
        mask = 0xFFFFFFFFu >> (prefix - 32);
    }
    return std::to_string(mask >> 24) + "." + std::to_string((mask >> 16) & 0xFF) + "." +
           std::to_string((mask >> 8) & 0xFF) + "." + std::to_string(mask & 0xFF);
}

std::optional<platform::IPv4Settings> buildIPv4Settings(const ordered_json& options, const TunnelLog& log) {
    const auto addresses = usableEntries(options, "inet4Address", AF_INET, log);
    // Without a usable address the family is left out altogether, and its route list isn't read.
    if (addresses.empty()) return std::nullopt;
    platform::IPv4Settings settings;
    for (const auto& entry : addresses) {
        // addresses and subnetMasks run in step: the same index in both belongs to one entry.
        settings.addresses.push_back(entry.address);
        settings.subnetMasks.push_back(ipv4Mask(entry.prefix));
    }
    for (const auto& entry : usableEntries(options, "inet4RouteAddress", AF_INET, log)) {
        settings.includedRoutes.push_back({entry.address, ipv4Mask(entry.prefix)});
    }
    // Also reached when routes were listed but each of them was skipped.
    if (settings.includedRoutes.empty()) settings.includedRoutes.push_back(platform::IPv4Route::defaultRoute());
    settings.excludedRoutes = {{"17.0.0.0", "255.0.0.0"}, {"224.0.0.0", "240.0.0.0"}};
    return settings;
}

std::optional<platform::IPv6Settings> buildIPv6Settings(const ordered_json& options, const TunnelLog& log) {
    const auto addresses = usableEntries(options, "inet6Address", AF_INET6, log);
    if (addresses.empty()) return std::nullopt;
    platform::IPv6Settings settings;
    for (const auto& entry : addresses) {
        settings.addresses.push_back(entry.address);
        // The cast loses nothing, as usableEntries lets through only 0 to 128.
        settings.networkPrefixLengths.push_back(int(entry.prefix));
    }
    for (const auto& entry : usableEntries(options, "inet6RouteAddress", AF_INET6, log)) {
        settings.includedRoutes.push_back({entry.address, int(entry.prefix)});
    }
    if (settings.includedRoutes.empty()) settings.includedRoutes.push_back(platform::IPv6Route::defaultRoute());
    // ff00::/8 is the whole IPv6 multicast range.
    settings.excludedRoutes = {{"ff00::", 8}};
    return settings;
}

platform::TunnelNetworkSettings buildTunnelNetworkSettings(const ordered_json& options, const TunnelLog& log) {
    const TunnelOptions read(options);
    platform::TunnelNetworkSettings settings;
    settings.tunnelRemoteAddress = "127.0.0.1";
    settings.mtu = read.integer("mtu").value_or(1500);
    // Without autoRoute the settings carry no DNS server, addresses or routes, only the remote
    // address, the mtu and perhaps a proxy.
    if (read.isTrue("autoRoute")) {
        const auto server = read.text("dnsServerAddress");
        if (server && !server->empty()) {
            settings.dnsSettings = platform::DnsSettings{{*server}, {""}, true};
        }
        settings.ipv4Settings = buildIPv4Settings(options, log);
        settings.ipv6Settings = buildIPv6Settings(options, log);
    }
    // Independent of autoRoute. The same server value fills both proxy slots.
    if (read.isTrue("httpProxyEnabled")) {
        const platform::ProxyServer server{read.text("httpProxyServer").value_or(""),
                                           read.integer("httpProxyServerPort").value_or(0)};
        settings.proxySettings = platform::ProxySettings{true, server, true, server};
    }
    return settings;
}

std::string describeTunnelSettings(const platform::TunnelNetworkSettings& settings) {
    std::string servers;
    if (settings.dnsSettings) {
        for (const auto& server : settings.dnsSettings->servers) {
            servers += (servers.empty() ? "\"" : ", \"") + server + "\"";
        }
    }
    return "setUpTunnel: applying network settings (mtu=" + std::to_string(settings.mtu.value_or(1500)) +
           ", v4=" + (settings.ipv4Settings ? "true" : "false") + ", v6=" +
           (settings.ipv6Settings ? "true" : "false") + ", dns=[" + servers + "])";
}

}  // namespace orvo::wayvane
