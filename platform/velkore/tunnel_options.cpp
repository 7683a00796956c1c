/*
 * Builds the JSON document of tunnel settings from a parsed configuration, or reports an error
 * when it has no usable tun inbound. Addresses and routes are gathered as text lists, split by
 * address family where a field may mix both, and joined with the entries of the family-specific
 * fields. The DNS server is computed from the first IPv4 address, so that list must be complete,
 * fallback included, before the lookup. Nothing is kept between calls.
 */
#include "platform/velkore/tunnel_options.h"

#include <arpa/inet.h>

#include <cstdint>
#include <vector>

namespace velkore {

namespace {

// A text, or a list of texts, as a list; anything else as nothing.
std::vector<std::string> textList(const Json &object, const char *key) {
    std::vector<std::string> out;
    auto it = object.find(key);
    if (it == object.end()) return out;
    if (it->is_string()) {
        out.push_back(it->get<std::string>());
    } else if (it->is_array()) {
        for (const auto &item : *it)
            if (item.is_string()) out.push_back(item.get<std::string>());
    }
    return out;
}

bool isIPv6Entry(const std::string &entry) { return entry.find(':') != std::string::npos; }

// The tunnel's DNS server: the host after the tunnel's own first IPv4 address.
std::optional<std::string> dnsServerFor(const std::string &entry) {
    // Without a '/', find gives npos and substr keeps the whole entry, so a bare address is
    // accepted too.
    std::string address = entry.substr(0, entry.find('/'));
    in_addr parsed{};
    if (inet_pton(AF_INET, address.c_str(), &parsed) != 1) return std::nullopt;
    parsed.s_addr = htonl(ntohl(parsed.s_addr) + 1);
    char text[INET_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET, &parsed, text, sizeof text)) return std::nullopt;
    return std::string(text);
}

}  // namespace

std::optional<Json> tunnelOptionsFrom(const Json &configuration, std::string &error) {
    const Json *tun = nullptr;
    auto inbounds = configuration.find("inbounds");
    if (inbounds != configuration.end() && inbounds->is_array()) {
        for (const auto &inbound : *inbounds) {
            // A missing type reads as null, which compares unequal to "tun", so such an inbound is
            // passed over.
            if (inbound.is_object() && inbound.value("type", Json()) == "tun") {
                tun = &inbound;
                break;
            }
        }
    }
    if (!tun) {
        error = "configuration has no tun inbound";
        return std::nullopt;
    }

    std::vector<std::string> inet4, inet6, route4, route6;
    auto sortInto = [](const std::vector<std::string> &entries, std::vector<std::string> &v4,
                       std::vector<std::string> &v6) {
        for (const auto &entry : entries) (isIPv6Entry(entry) ? v6 : v4).push_back(entry);
    };
    sortInto(textList(*tun, "address"), inet4, inet6);
    for (const auto &e : textList(*tun, "inet4_address")) inet4.push_back(e);
    for (const auto &e : textList(*tun, "inet6_address")) inet6.push_back(e);
    sortInto(textList(*tun, "route_address"), route4, route6);
    for (const auto &e : textList(*tun, "inet4_route_address")) route4.push_back(e);
    for (const auto &e : textList(*tun, "inet6_route_address")) route6.push_back(e);
    // The default is used only when both families are empty. A tunnel with just IPv6 addresses
    // stays that way and gets no dnsServerAddress.
    if (inet4.empty() && inet6.empty()) inet4.push_back("172.19.0.1/30");

    Json options = Json::object();
    auto mtu = tun->find("mtu");
    // An mtu that is absent or not an integer, such as "1500" in quotes, gives 9000.
    options["mtu"] = mtu != tun->end() && mtu->is_number_integer() ? mtu->get<std::int64_t>() : 9000;
    bool autoRoute = boolField(*tun, "auto_route", false);
    options["autoRoute"] = autoRoute;
    if (autoRoute && !inet4.empty()) {
        if (auto dns = dnsServerFor(inet4.front())) options["dnsServerAddress"] = *dns;
    }
    // An empty list leaves its key out, so a reader has to take a missing key as no entries.
    if (!inet4.empty()) options["inet4Address"] = inet4;
    if (!inet6.empty()) options["inet6Address"] = inet6;
    if (!route4.empty()) options["inet4RouteAddress"] = route4;
    if (!route6.empty()) options["inet6RouteAddress"] = route6;

    bool proxyEnabled = false;
    auto platform = tun->find("platform");
    if (platform != tun->end() && platform->is_object()) {
        auto proxy = platform->find("http_proxy");
        if (proxy != platform->end() && proxy->is_object() && boolField(*proxy, "enabled", false)) {
            proxyEnabled = true;
            options["httpProxyEnabled"] = true;
            auto server = proxy->find("server");
            options["httpProxyServer"] = server != proxy->end() && server->is_string() ? server->get<std::string>() : "";
            auto port = proxy->find("server_port");
            options["httpProxyServerPort"] = port != proxy->end() && port->is_number_integer() ? port->get<std::int64_t>() : 0;
        }
    }
    // This key is written in both cases, while the server and port keys exist only for an enabled
    // proxy.
    if (!proxyEnabled) options["httpProxyEnabled"] = false;
    return options;
}

}  // namespace velkore
