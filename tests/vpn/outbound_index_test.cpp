/*
 * Pins how a JSON proxy configuration is turned into an index of nodes and groups, and how faults
 * in its reference graph are reported. Small builders make outbound objects, which the tests wrap
 * under "outbounds" and hand to OutboundIndex::parse, or encode as base64 text for fromEncoded.
 * The index is strict and yields nothing for a duplicate tag, while ConfigGraphCheck::issues takes
 * the same input and returns a list of fault strings. Those strings are compared whole, so both
 * wording and order are part of the contract.
 */
#include "app/vpn/config_graph_check.h"
#include "app/vpn/outbound_index.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using json = nlohmann::ordered_json;
using namespace orvo;

namespace {

// The port is a json value rather than an int so that a case can pass 443.0 or 0 and keep the
// number's JSON type. A null tls leaves the key out entirely instead of writing "tls": null.
json vless(const std::string &tag, json tls = nullptr, json port = 443, const std::string &server = "a.example.test") {
    json o = {{"type", "vless"}, {"tag", tag}, {"server", server}, {"server_port", port}};
    if (!tls.is_null()) o["tls"] = tls;
    return o;
}

// Members are raw json, so a case can also pass a list holding non-text values, such as {1}.
json group(const std::string &tag, json members, const std::string &type = "selector") {
    return {{"type", type}, {"tag", tag}, {"outbounds", members}};
}

// Separates two outcomes: an unusable port drops only that outbound, while a broken tag, type or
// members list refuses the whole configuration.
TEST(OutboundIndex, NodesGroupsAndRefusals) {
    const json config = {{"outbounds",
                          {group("proxy", {"auto", "n1"}), group("auto", {"n1", "n2"}, "urltest"),
                           vless("n1", {{"enabled", true}}), {{"type", "direct"}, {"tag", "direct"}},
                           vless("n2", nullptr, 8443, "10.0.0.1"), vless("float-port", nullptr, 443.0),
                           vless("zero-port", nullptr, 0)}}};
    // Positions run from zero: proxy 0, auto 1, n1 2, direct 3, n2 4. The direct outbound becomes
    // neither a node nor a group but still takes a position, which is why the second node has
    // index 4.
    const auto index = OutboundIndex::parse(config);
    ASSERT_TRUE(index);
    ASSERT_EQ(index->nodes.size(), 2u);  // a fractional or zero port is no node, and refuses nothing
    EXPECT_EQ(index->nodes[0].tag, "n1");
    EXPECT_EQ(index->nodes[1].index, 4);  // counts every outbound
    // The key joins server, port and server name with bars. n1 has TLS enabled without a
    // server_name, so its host fills the third part; n2 has no TLS, so that part stays empty.
    EXPECT_EQ(index->nodes[0].probeKey(), "a.example.test|443|a.example.test");
    EXPECT_EQ(index->nodes[1].probeKey(), "10.0.0.1|8443|");
    ASSERT_EQ(index->groups.size(), 2u);
    EXPECT_EQ(index->groups[1].type, "urltest");

    struct Refused {
        const char *name;
        // Holds whatever goes under the "outbounds" key, so the value itself may be something
        // other than a list.
        json outbounds;
    };
    const Refused refused[] = {
        {"not a list", json::object()},
        {"empty tag", json::array({vless("")})},
        {"duplicate tag", json::array({vless("x"), vless("x")})},
        {"type not text", json::array({{{"tag", "x"}, {"type", 1}}})},
        {"element not an object", json::array({"x"})},
        {"group members not texts", json::array({group("g", {1})})},
        {"group without members list", json::array({{{"tag", "g"}, {"type", "selector"}}})},
    };
    for (const auto &r : refused) {
        SCOPED_TRACE(r.name);
        EXPECT_FALSE(OutboundIndex::parse(json{{"outbounds", r.outbounds}}));
    }
    EXPECT_FALSE(OutboundIndex::parse(json{{"route", json::object()}}));
}

TEST(OutboundIndex, ServerNameAndAlpnRules) {
    // An empty optional for sni means no server name applies, which is distinct from an empty
    // string.
    struct Case {
        const char *name;
        json tls;
        std::string server;
        std::optional<std::string> sni;
        std::vector<std::string> alpn;
    };
    // Only the server name depends on TLS being enabled: the disabled case still yields its ALPN.
    // A certificate key counts by presence, even with empty text. A single ALPN text becomes a
    // one-element list, and an empty one gives no elements.
    const Case cases[] = {
        {"no tls", nullptr, "h.test", std::nullopt, {}},
        {"disabled", {{"enabled", false}, {"alpn", "h2"}}, "h.test", std::nullopt, {"h2"}},
        {"host name is the server name", {{"enabled", true}}, "h.test", "h.test", {}},
        {"explicit server name", {{"enabled", true}, {"server_name", "sni.test"}}, "h.test", "sni.test", {}},
        {"insecure", {{"enabled", true}, {"insecure", true}}, "h.test", std::nullopt, {}},
        {"reality present, even disabled", {{"enabled", true}, {"reality", {{"enabled", false}}}}, "h.test", std::nullopt, {}},
        {"certificate present", {{"enabled", true}, {"certificate", ""}}, "h.test", std::nullopt, {}},
        {"ipv4 literal", {{"enabled", true}}, "192.0.2.1", std::nullopt, {}},
        {"ipv6 literal", {{"enabled", true}}, "2001:db8::1", std::nullopt, {}},
        {"alpn text", {{"enabled", true}, {"alpn", "h2"}}, "h.test", "h.test", {"h2"}},
        {"alpn empty text", {{"enabled", true}, {"alpn", ""}}, "h.test", "h.test", {}},
        {"alpn list", {{"enabled", true}, {"alpn", {"h2", "http/1.1"}}}, "h.test", "h.test", {"h2", "http/1.1"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto index = OutboundIndex::parse(json{{"outbounds", {vless("n", c.tls, 443, c.server)}}});
        // A failed ASSERT leaves the whole test, so later cases do not run; it is needed here
        // because the lines below dereference the index and its first node.
        ASSERT_TRUE(index);
        ASSERT_EQ(index->nodes.size(), 1u);
        EXPECT_EQ(index->nodes[0].sni, c.sni);
        EXPECT_EQ(index->nodes[0].alpn, c.alpn);
    }
    // A non-text ALPN element is an error for direct callers and nothing through the encoded form.
    const json bad = {{"outbounds", {vless("n", {{"enabled", true}, {"alpn", {"h2", 3}}})}}};
    EXPECT_THROW(OutboundIndex::parse(bad), OutboundParseError);
    const auto text = QString::fromStdString(bad.dump());
    EXPECT_FALSE(OutboundIndex::fromEncoded(QString::fromLatin1(text.toUtf8().toBase64())));
}

TEST(OutboundIndex, FromEncodedRefusesEveryBrokenLayer) {
    const json good = {{"outbounds", {vless("n")}}};
    const auto encode = [](const QByteArray &bytes) { return QString::fromLatin1(bytes.toBase64()); };
    // The intact configuration must pass first; otherwise the refusals below could come from the
    // encoding helper.
    EXPECT_TRUE(OutboundIndex::fromEncoded(encode(QByteArray::fromStdString(good.dump()))));
    EXPECT_FALSE(OutboundIndex::fromEncoded(QStringLiteral("not base64!")));
    // The byte 0xff can never occur in valid UTF-8, so this fails at the text layer although the
    // base64 is sound.
    EXPECT_FALSE(OutboundIndex::fromEncoded(encode("{\"outbounds\": [\xff]}")));
    EXPECT_FALSE(OutboundIndex::fromEncoded(encode("{\"outbounds\": [")));
    // Well-formed JSON, but the root is a list instead of an object.
    EXPECT_FALSE(OutboundIndex::fromEncoded(encode("[1, 2]")));
    EXPECT_FALSE(OutboundIndex::fromEncoded(QString()));
    // Nesting deeper than any real configuration is refused before anything walks it.
    const QByteArray deep = "{\"outbounds\": []," + QByteArray("\"x\":").repeated(1) + QByteArray("[").repeated(5000) +
                            QByteArray("]").repeated(5000) + "}";
    // The nesting sits under the unrelated key "x", beside an empty outbounds list, so the depth
    // limit has to cover the whole document.
    EXPECT_FALSE(OutboundIndex::fromEncoded(encode(deep)));
}

TEST(OutboundIndex, NodesUnderWalksDepthFirstOnceAndSurvivesCycles) {
    const json config = {{"outbounds",
                          {group("a", {"n3", "b", "n1", "direct", "ghost"}), group("b", {"n1", "n2", "a"}),
                           group("c", {"n2"}), group("d", {"c", "n3"}), vless("n1"), vless("n2"), vless("n3"),
                           {{"type", "direct"}, {"tag", "direct"}}}}};
    const auto index = OutboundIndex::parse(config);
    ASSERT_TRUE(index);
    const auto tags = [](const std::vector<OutboundNode> &nodes) {
        std::vector<std::string> out;
        for (const auto &n : nodes) out.push_back(n.tag);
        return out;
    };
    // Trace: n3 is taken, b is entered and gives n1 and n2, and its link back to a is not followed
    // again. The later n1 is already listed, direct is not a node, and ghost names nothing.
    EXPECT_EQ(tags(index->nodesUnder("a")), (std::vector<std::string>{"n3", "n1", "n2"}));
    // The predicate returns true for groups to skip. Without b, n2 is unreachable, while n1 still
    // arrives through a's own list.
    EXPECT_EQ(tags(index->nodesUnder("a", [](const std::string &g) { return g == "b"; })),
              (std::vector<std::string>{"n3", "n1"}));
    // A group's nodes come before its later siblings (breadth first would give n3, n2).
    EXPECT_EQ(tags(index->nodesUnder("d")), (std::vector<std::string>{"n2", "n3"}));
    // The starting tag must name a group; a node does not count as lying under itself.
    EXPECT_TRUE(index->nodesUnder("n1").empty());
    EXPECT_TRUE(index->nodesUnder("missing").empty());
}

TEST(ConfigGraphCheck, ReportsEachFaultInOrder) {
    struct Case {
        const char *name;
        json config;
        std::vector<std::string> issues;
    };
    const json n = vless("n");
    // Three copies of a tag give two reports, one per repeat. Within a group, member faults
    // precede the default fault, and a rule's own outbound is reported before its nested rules,
    // which come before the next sibling. Endpoint tags satisfy both group members and
    // route.final.
    const Case cases[] = {
        {"clean", {{"outbounds", {group("g", {"n"}), n}}}, {}},
        {"no outbounds", {{"route", json::object()}}, {"outbounds-missing"}},
        {"malformed and empty tag", {{"outbounds", {1, {{"tag", 2}}, {{"tag", ""}, {"type", "direct"}}}}},
         {"outbound-malformed", "outbound-malformed"}},
        {"duplicate tag reported per repeat", {{"outbounds", {n, n, n}}}, {"duplicate-tag:n", "duplicate-tag:n"}},
        {"group faults",
         {{"outbounds", {{{"type", "selector"}, {"tag", "g"}, {"outbounds", {"n", "n", "x"}}, {"default", "d"}}, n,
                         {{"type", "urltest"}, {"tag", "e"}}}}},
         {"duplicate-member:g", "missing-member:g->x", "default-not-a-member:g->d", "empty-group:e"}},
        {"missing detour", {{"outbounds", {{{"type", "direct"}, {"tag", "d"}, {"detour", "x"}}}}}, {"missing-detour:d->x"}},
        {"cycle reported once at the first group", {{"outbounds", {group("A", {"B"}), group("B", {"A"})}}}, {"cycle:A"}},
        {"endpoint tags are known",
         {{"outbounds", {group("g", {"wg"})}}, {"endpoints", {{{"tag", "wg"}}}}, {"route", {{"final", "wg"}}}},
         {}},
        {"dangling references in source order",
         {{"outbounds", {n}},
          {"route",
           {{"final", "gone"},
            {"rules",
             {{{"outbound", "r1"}, {"rules", {{{"outbound", "nested"}}}}}, {{"outbound", "sibling"}}, {{"outbound", "n"}}}},
            {"rule_set", {{{"download_detour", "dl"}}}}}},
          {"dns", {{"servers", {{{"detour", "s"}}}}, {"rules", {{{"outbound", "dr"}}}}}},
          {"inbounds", {{{"detour", "in"}}}},
          {"ntp", {{"detour", "t"}}}},
         {"dangling:route.final->gone", "dangling:route.rules.outbound->r1", "dangling:route.rules.outbound->nested",
          "dangling:route.rules.outbound->sibling", "dangling:route.rule_set.download_detour->dl", "dangling:dns.servers.detour->s",
          "dangling:dns.rules.outbound->dr", "dangling:inbounds.detour->in", "dangling:ntp.detour->t"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ConfigGraphCheck::issues(c.config), c.issues);
    }
}

}  // namespace
