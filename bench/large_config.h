#pragma once

// The configuration of a large account, shared by the benchmarks that prepare it and
// that connect with it: about 1.6 MB of JSON text.

#include <nlohmann/json.hpp>

#include <string>

namespace orvo::bench {

inline constexpr int kLargeConfigOutbounds = 5000;
inline constexpr int kLargeConfigRuleSets = 200;

// A configuration of the size a large account gets: nodes with their transport and TLS
// settings, the zone and domestic-split selectors, one urltest group per zone, and
// remote rule sets routed by.
inline nlohmann::ordered_json makeLargeConfigDocument() {
    using ojson = nlohmann::ordered_json;
    ojson outbounds = ojson::array();
    ojson proxyMembers = ojson::array({"auto"});
    ojson zoneMembers[10];
    for (int i = 0; i < kLargeConfigOutbounds; ++i) {
        const std::string tag = "node-" + std::to_string(i);
        outbounds.push_back({{"type", "vless"},
                             {"tag", tag},
                             {"server", "n" + std::to_string(i) + ".nodes.test"},
                             {"server_port", 443},
                             {"uuid", "00000000-0000-4000-8000-" + std::to_string(100000000000LL + i)},
                             {"flow", "xtls-rprx-vision"},
                             {"tls", {{"enabled", true}, {"server_name", "n.nodes.test"}, {"utls", {{"enabled", true}, {"fingerprint", "chrome"}}}}},
                             {"multiplex", {{"enabled", false}, {"padding", false}}}});
        zoneMembers[i % 10].push_back(tag);
    }
    for (int z = 0; z < 10; ++z) {
        const std::string zone = "Z" + std::to_string(z);
        outbounds.push_back({{"type", "urltest"}, {"tag", zone}, {"outbounds", zoneMembers[z]}, {"interval", "3m"}, {"tolerance", 50}});
        proxyMembers.push_back(zone);
    }
    outbounds.push_back({{"type", "selector"}, {"tag", "Proxy"}, {"outbounds", proxyMembers}});
    outbounds.push_back({{"type", "selector"}, {"tag", "DomesticSplit"}, {"outbounds", {"Proxy", "direct-out"}}});
    outbounds.push_back({{"type", "direct"}, {"tag", "direct-out"}});

    ojson ruleSets = ojson::array();
    ojson rules = ojson::array();
    for (int i = 0; i < kLargeConfigRuleSets; ++i) {
        const std::string tag = "set-" + std::to_string(i);
        ruleSets.push_back({{"tag", tag},
                            {"type", "remote"},
                            {"format", "binary"},
                            {"url", "https://rules.test/sets/" + tag + ".srs"},
                            {"download_detour", "direct-out"},
                            {"update_interval", "1d"}});
        rules.push_back({{"rule_set", tag}, {"outbound", i % 2 ? "DomesticSplit" : "Proxy"}});
    }
    return {{"log", {{"level", "warn"}}},
            {"dns", {{"servers", ojson::array({{{"tag", "remote"}, {"address", "tls://1.1.1.1"}}})}}},
            {"outbounds", outbounds},
            {"route", {{"rules", rules}, {"rule_set", ruleSets}, {"final", "Proxy"}}}};
}

}  // namespace orvo::bench
