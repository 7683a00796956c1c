/*
 * Checks how tunnel options given as JSON become the network settings that are applied to a
 * device. The main table runs small JSON texts through the builder and compares the whole result
 * with settings put together by hand, starting from the ones that empty options give. The other
 * tests take the steps one at a time: prefix to mask, list entry to address and prefix, the log
 * line for a skipped entry, and the summary line. The parser judges only the form of an entry, and
 * the builder then checks range and address family.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "wayvane/tunnel_settings_builder.h"

namespace orvo::wayvane {
namespace {

using nlohmann::ordered_json;
using platform::DnsSettings;
using platform::IPv4Route;
using platform::IPv4Settings;
using platform::IPv6Route;
using platform::IPv6Settings;
using platform::ProxyServer;
using platform::ProxySettings;
using platform::TunnelNetworkSettings;

const std::vector<IPv4Route> kV4Excluded = {{"17.0.0.0", "255.0.0.0"}, {"224.0.0.0", "240.0.0.0"}};
// The IPv6 multicast range; IPv6 routes keep their prefix as a number and need no mask.
const std::vector<IPv6Route> kV6Excluded = {{"ff00::", 8}};

// The result for options that set nothing: a fixed remote address, an MTU of 1500, and no address
// families, DNS or proxy. Cases start here and add what they are about, and since whole settings
// are compared, an unexpected extra part fails the case too.
TunnelNetworkSettings bare(int mtu = 1500) {
    TunnelNetworkSettings settings;
    settings.tunnelRemoteAddress = "127.0.0.1";
    settings.mtu = mtu;
    return settings;
}

TEST(TunnelSettingsBuilder, OptionsBecomeSettings) {
    struct Case {
        const char* name;
        // Kept as JSON text because the type of a value decides the outcome: 1400 and "1400" are
        // different inputs.
        const char* options;
        std::function<TunnelNetworkSettings()> expected;
    };
    // A value of the wrong type is treated as missing and never converted, so the rows with an
    // unusable MTU expect 1500. In the 32-bit row 4294967296 is 2 to the power 32, which would
    // turn into 0 if it were simply cut to 32 bits.
    const std::vector<Case> cases = {
        {"empty object: MTU only", "{}", [] { return bare(); }},
        {"addresses without autoRoute count for nothing",
         R"({"inet4Address":["172.19.0.1/30"],"inet6Address":["fdfe::1/126"],"dnsServerAddress":"1.1.1.1"})",
         [] { return bare(); }},
        {"autoRoute with no address list: no IPv4 or IPv6",
         R"({"autoRoute":true})", [] { return bare(); }},
        {"autoRoute with an empty and an unusable list",
         R"({"autoRoute":true,"inet4Address":[],"inet6Address":["fdfe::1"]})", [] { return bare(); }},
        {"one address and no routes: the default route, fixed exclusions",
         R"({"autoRoute":true,"mtu":9000,"inet4Address":["172.19.0.1/30"],"inet6Address":["fdfe:dcba:9876::1/126"]})",
         [] {
             auto s = bare(9000);
             s.ipv4Settings = IPv4Settings{{"172.19.0.1"}, {"255.255.255.252"}, {IPv4Route::defaultRoute()},
                                           kV4Excluded};
             // The same steps for IPv6, except that the prefix 126 is passed on as it is.
             s.ipv6Settings = IPv6Settings{{"fdfe:dcba:9876::1"}, {126}, {IPv6Route::defaultRoute()}, kV6Excluded};
             return s;
         }},
        {"IPv4 and IPv6 decided apart; route lists in order",
         R"({"autoRoute":true,"inet4Address":["10.0.0.2/24","10.1.0.2/16"],
             "inet4RouteAddress":["10.8.0.0/16","192.168.0.0/24"],"inet6Address":"not a list"})",
         [] {
             auto s = bare();
             s.ipv4Settings = IPv4Settings{{"10.0.0.2", "10.1.0.2"},
                                           {"255.255.255.0", "255.255.0.0"},
                                           {{"10.8.0.0", "255.255.0.0"}, {"192.168.0.0", "255.255.255.0"}},
                                           kV4Excluded};
             return s;
         }},
        {"IPv6 routes",
         R"({"autoRoute":true,"inet6Address":["fd00::2/64"],"inet6RouteAddress":["2001:db8::/32"]})",
         [] {
             auto s = bare();
             s.ipv6Settings = IPv6Settings{{"fd00::2"}, {64}, {{"2001:db8::", 32}}, kV6Excluded};
             return s;
         }},
        {"a list with one non-text element counts as absent",
         R"({"autoRoute":true,"inet4Address":["10.0.0.2/24"],"inet4RouteAddress":["10.8.0.0/16",7]})",
         [] {
             auto s = bare();
             s.ipv4Settings = IPv4Settings{{"10.0.0.2"}, {"255.255.255.0"}, {IPv4Route::defaultRoute()}, kV4Excluded};
             return s;
         }},
        {"DNS server with autoRoute: every look-up goes to it",
         R"({"autoRoute":true,"dnsServerAddress":"172.19.0.2"})",
         [] {
             auto s = bare();
             // DNS depends on autoRoute alone: no address is given here, and both families stay
             // unset.
             s.dnsSettings = DnsSettings{{"172.19.0.2"}, {""}, true};
             return s;
         }},
        {"empty DNS server", R"({"autoRoute":true,"dnsServerAddress":""})", [] { return bare(); }},
        {"DNS server of the wrong type", R"({"autoRoute":true,"dnsServerAddress":["1.1.1.1"]})",
         [] { return bare(); }},
        {"autoRoute as a text is not true", R"({"autoRoute":"true","dnsServerAddress":"1.1.1.1"})",
         [] { return bare(); }},
        {"proxy with no server and no port",
         R"({"httpProxyEnabled":true})",
         [] {
             auto s = bare();
             // The proxy does not need autoRoute. A missing server does not switch it off either,
             // and a missing port becomes 0.
             s.proxySettings = ProxySettings{true, ProxyServer{"", 0}, true, ProxyServer{"", 0}};
             return s;
         }},
        {"proxy server serves both protocols",
         R"({"httpProxyEnabled":true,"httpProxyServer":"127.0.0.1","httpProxyServerPort":8118})",
         [] {
             auto s = bare();
             s.proxySettings =
                 ProxySettings{true, ProxyServer{"127.0.0.1", 8118}, true, ProxyServer{"127.0.0.1", 8118}};
             return s;
         }},
        {"proxy off keeps its fields out",
         R"({"httpProxyEnabled":false,"httpProxyServer":"127.0.0.1","httpProxyServerPort":8118})",
         [] { return bare(); }},
        {"MTU as a quoted number", R"({"mtu":"1400"})", [] { return bare(); }},
        {"MTU with a fraction", R"({"mtu":1400.5})", [] { return bare(); }},
        {"MTU beyond 32 bits", R"({"mtu":4294967296})", [] { return bare(); }},
        {"port as a text",
         R"({"httpProxyEnabled":true,"httpProxyServer":"p","httpProxyServerPort":"8118"})",
         [] {
             auto s = bare();
             // The quoted port is dropped and reads as 0, while the server beside it is kept.
             s.proxySettings = ProxySettings{true, ProxyServer{"p", 0}, true, ProxyServer{"p", 0}};
             return s;
         }},
    };
    for (const Case& c : cases) {
        // Names the row in a failure message, as the rows share one assertion.
        SCOPED_TRACE(c.name);
        const auto options = ordered_json::parse(c.options);
        EXPECT_EQ(buildTunnelNetworkSettings(options), c.expected());
    }
}

TEST(TunnelSettingsBuilder, Ipv4MaskKeepsItsShiftArithmetic) {
    // INT64_MIN is here because 32 minus that value does not fit in 64 signed bits, and the result
    // must still be 0.0.0.0.
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {0, "0.0.0.0"},          {1, "128.0.0.0"},   {8, "255.0.0.0"},         {24, "255.255.255.0"},
        {30, "255.255.255.252"}, {31, "255.255.255.254"}, {32, "255.255.255.255"}, {33, "127.255.255.255"},
        {40, "0.255.255.255"},   {63, "0.0.0.1"},    {64, "0.0.0.0"},          {1000, "0.0.0.0"},
        {-1, "0.0.0.0"},         {INT64_MIN, "0.0.0.0"},
    };
    for (const auto& [prefix, mask] : cases) EXPECT_EQ(ipv4Mask(prefix), mask) << "prefix " << prefix;
}

TEST(TunnelSettingsBuilder, AddressEntriesParse) {
    struct Case {
        const char* entry;
        // No value means that the entry is left out, so its list comes back empty.
        std::optional<AddressEntry> parsed;
    };
    const std::vector<Case> cases = {
        {"10.0.0.1/24", AddressEntry{"10.0.0.1", 24}},
        {"10.0.0.1//24", AddressEntry{"10.0.0.1", 24}},   // doubled slash
        {"/10.0.0.1/24", AddressEntry{"10.0.0.1", 24}},   // leading slash
        {"10.0.0.1/24/", AddressEntry{"10.0.0.1", 24}},   // trailing slash
        {"fd00::1/+64", AddressEntry{"fd00::1", 64}},     // sign accepted
        {"anything/-3", AddressEntry{"anything", -3}},    // the address part is not looked at here
        {"10.0.0.1", std::nullopt},                       // no slash
        {"10.0.0.1/24/5", std::nullopt},                  // third piece
        {"10.0.0.1/abc", std::nullopt},
        {"10.0.0.1/ 24", std::nullopt},
        {"10.0.0.1/24 ", std::nullopt},
        {"10.0.0.1/+", std::nullopt},
        {"10.0.0.1/99999999999999999999", std::nullopt},  // does not fit
        {"", std::nullopt},
        {"/", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        // The inner braces make a one-element array, and the outer ones an object with that array
        // under the key.
        const auto options = ordered_json{{"inet4Address", {c.entry}}};
        const auto parsed = parseAddressList(options, "inet4Address");
        if (c.parsed) {
            EXPECT_EQ(parsed, std::vector<AddressEntry>{*c.parsed});
        } else {
            EXPECT_TRUE(parsed.empty());
        }
    }
    // Entries keep their order; absent keys and non-lists give nothing.
    EXPECT_EQ(parseAddressList(ordered_json{{"k", {"b/2", "x", "a/1"}}}, "k"),
              (std::vector<AddressEntry>{{"b", 2}, {"a", 1}}));
    EXPECT_TRUE(parseAddressList(ordered_json::object(), "k").empty());
    EXPECT_TRUE(parseAddressList(ordered_json{{"k", "a/1"}}, "k").empty());
}

TEST(TunnelSettingsBuilder, EntriesThatWouldMisrouteAreSkippedWithALine) {
    std::vector<std::string> lines;
    // Most entries break one rule: 33 and 129 lie just past the longest prefixes, 32 and 128, and
    // fd00::1/24 has a usable prefix but the wrong family.
    const auto options = ordered_json::parse(R"({
        "autoRoute": true,
        "inet4Address": ["10.0.0.2/33", "not-an-address/24", "fd00::1/24", "10.0.0.3/-1", "10.0.0.2/24"],
        "inet4RouteAddress": ["10.8.0.0/64"],
        "inet6Address": ["fd00::2/129", "10.0.0.9/64"],
        "inet6RouteAddress": ["2001:db8::/32"]
    })");
    const auto settings = buildTunnelNetworkSettings(options, [&](const std::string& l) { lines.push_back(l); });

    // Only the sound IPv4 address is left; its one route was out of range, so the
    // settings fall back to the default route rather than a mask of 0.0.0.0 on 10.8.0.0.
    ASSERT_TRUE(settings.ipv4Settings.has_value());
    EXPECT_EQ(*settings.ipv4Settings,
              (IPv4Settings{{"10.0.0.2"}, {"255.255.255.0"}, {IPv4Route::defaultRoute()}, kV4Excluded}));
    // No IPv6 address was usable: no IPv6 settings, and its routes are not read.
    EXPECT_FALSE(settings.ipv6Settings.has_value());

    // Lines come in the order of reading: IPv4 addresses, IPv4 routes, then IPv6 addresses. The
    // lists are compared whole, so a missing, extra or moved line fails.
    const std::vector<std::string> expected = {
        R"(setUpTunnel: skipped inet4Address entry "10.0.0.2/33": prefix out of range)",
        R"(setUpTunnel: skipped inet4Address entry "not-an-address/24": not an IPv4 address)",
        R"(setUpTunnel: skipped inet4Address entry "fd00::1/24": not an IPv4 address)",
        R"(setUpTunnel: skipped inet4Address entry "10.0.0.3/-1": prefix out of range)",
        R"(setUpTunnel: skipped inet4RouteAddress entry "10.8.0.0/64": prefix out of range)",
        R"(setUpTunnel: skipped inet6Address entry "fd00::2/129": prefix out of range)",
        R"(setUpTunnel: skipped inet6Address entry "10.0.0.9/64": not an IPv6 address)",
    };
    EXPECT_EQ(lines, expected);
}

TEST(TunnelSettingsBuilder, TheApplyingLineNamesMtuFamiliesAndServers) {
    // With no options the line still shows the default MTU, and an empty server list prints as
    // bare brackets.
    EXPECT_EQ(describeTunnelSettings(buildTunnelNetworkSettings(ordered_json::object())),
              "setUpTunnel: applying network settings (mtu=1500, v4=false, v6=false, dns=[])");
    const auto options = ordered_json::parse(
        R"({"autoRoute":true,"mtu":9000,"dnsServerAddress":"172.19.0.2","inet6Address":["fd00::2/64"]})");
    // The family flags tell whether settings exist for that family: an IPv6 address alone gives
    // v6=true and leaves v4=false, even with autoRoute on.
    EXPECT_EQ(describeTunnelSettings(buildTunnelNetworkSettings(options)),
              R"(setUpTunnel: applying network settings (mtu=9000, v4=false, v6=true, dns=["172.19.0.2"]))");
    // Built by hand because the options accept a single text as DNS server, so two servers cannot
    // come from the builder.
    auto twoServers = bare();
    twoServers.dnsSettings = DnsSettings{{"1.1.1.1", "8.8.8.8"}, {""}, true};
    EXPECT_EQ(describeTunnelSettings(twoServers),
              R"(setUpTunnel: applying network settings (mtu=1500, v4=false, v6=false, dns=["1.1.1.1", "8.8.8.8"]))");
}

}  // namespace
}  // namespace orvo::wayvane
