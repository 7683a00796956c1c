/*
 * Turns a configuration document into lists and maps of its nodes and groups, and walks the groups
 * to find the nodes below one of them. Text goes through fromEncoded, which decodes it and hands
 * the document to parse; a parsed document can go to parse directly. Structural faults refuse the
 * whole document, while a node without a usable server or port is merely left out. Group members
 * are kept as plain tags and resolved only during the walk, so order in the document does not
 * matter and unknown tags drop out there.
 */
#include "app/vpn/outbound_index.h"

#include "app/service/core/outside_json.h"

#include <QtCore/QByteArray>

#include <nlohmann/json.hpp>

#include <regex>
#include <set>

namespace orvo {

using json = nlohmann::ordered_json;

namespace {

// An outbound whose type is neither here nor a group type is passed over, but it still needs a
// unique tag and still takes up a position.
const char *const kNodeTypes[] = {"anytls", "trojan", "vless", "vmess", "shadowsocks", "shadowtls", "http", "socks"};

bool isNonEmptyString(const json &obj, const char *key) {
    const auto it = obj.find(key);
    return it != obj.end() && it->is_string() && !it->get_ref<const std::string &>().empty();
}

bool isTrue(const json &obj, const char *key) {
    const auto it = obj.find(key);
    return it != obj.end() && it->is_boolean() && it->get<bool>();
}

bool isIpLiteral(const std::string &server) {
    if (server.find(':') != std::string::npos) return true;  // IPv6
    return !server.empty() && server.find_first_not_of("0123456789.") == std::string::npos;
}

// Gives the name for a TLS handshake, or nothing when TLS is off, unverified or has special trust
// settings. An explicit server_name wins even if the server is an address; otherwise the server
// itself serves as the name, unless it is an address.
std::optional<std::string> serverName(const json &outbound, const std::string &server) {
    const auto tls = outbound.find("tls");
    if (tls == outbound.end() || !tls->is_object() || !isTrue(*tls, "enabled")) return std::nullopt;
    if (isTrue(*tls, "insecure")) return std::nullopt;
    // Pinned or non-standard trust: a plain handshake with the name would not tell anything.
    for (const char *key : {"certificate", "certificate_path", "certificate_public_key_sha256", "reality", "ech"})
        if (tls->contains(key)) return std::nullopt;
    if (isNonEmptyString(*tls, "server_name")) return (*tls)["server_name"].get<std::string>();
    if (isIpLiteral(server)) return std::nullopt;
    return server;
}

// Accepts a list or a single text. Missing, empty and other kinds of value give an empty list, but
// a list with a non-text element throws, which ends the whole parse.
std::vector<std::string> alpnOf(const json &outbound) {
    const auto tls = outbound.find("tls");
    if (tls == outbound.end() || !tls->is_object()) return {};
    const auto alpn = tls->find("alpn");
    if (alpn == tls->end()) return {};
    if (alpn->is_array()) {
        std::vector<std::string> out;
        for (const auto &item : *alpn) {
            if (!item.is_string()) throw OutboundParseError("tls.alpn holds a value that is not text");
            out.push_back(item.get<std::string>());
        }
        return out;
    }
    if (alpn->is_string() && !alpn->get_ref<const std::string &>().empty()) return {alpn->get<std::string>()};
    return {};
}

}  // namespace

bool isNodeOutboundType(const std::string &type) {
    for (const char *t : kNodeTypes)
        if (type == t) return true;
    return false;
}

bool isGroupOutboundType(const std::string &type) { return type == "selector" || type == "urltest"; }

// The separators stay when there is no name, so server "s1" on port 443 gives "s1|443|".
std::string OutboundNode::probeKey() const { return server + "|" + std::to_string(port) + "|" + sni.value_or(""); }

std::optional<OutboundIndex> OutboundIndex::parse(const json &config) {
    if (!config.is_object()) return std::nullopt;
    const auto outbounds = config.find("outbounds");
    if (outbounds == config.end() || !outbounds->is_array()) return std::nullopt;

    OutboundIndex index;
    std::set<std::string> seen;
    int position = 0;
    for (const auto &outbound : *outbounds) {
        // Counted before any check can skip the entry, so the index stays the place in the full
        // array: a node after two groups gets 2.
        const int j = position++;
        if (!outbound.is_object() || !isNonEmptyString(outbound, "tag")) return std::nullopt;
        const auto type = outbound.find("type");
        if (type == outbound.end() || !type->is_string()) return std::nullopt;
        const std::string tag = outbound["tag"].get<std::string>();
        // Tags are how groups refer to their members, so a repeated tag would be ambiguous and
        // refuses the document, whatever the types involved.
        if (!seen.insert(tag).second) return std::nullopt;
        const std::string &kind = type->get_ref<const std::string &>();

        if (isGroupOutboundType(kind)) {
            const auto members = outbound.find("outbounds");
            if (members == outbound.end() || !members->is_array()) return std::nullopt;
            OutboundGroup group{tag, kind, {}};
            for (const auto &m : *members) {
                if (!m.is_string()) return std::nullopt;
                // Members are not looked up here, since they may be declared further down.
                group.members.push_back(m.get<std::string>());
            }
            index.groupIndexByTag[tag] = index.groups.size();
            index.groups.push_back(std::move(group));
        } else if (isNodeOutboundType(kind)) {
            // Skips this node only. Its tag stays in seen, and groups naming it simply lead to
            // nothing.
            const auto port = outbound.find("server_port");
            if (!isNonEmptyString(outbound, "server") || port == outbound.end() || !port->is_number_integer())
                continue;
            // Unsigned values above the signed range are no usable port either.
            if (port->is_number_unsigned() && port->get<std::uint64_t>() > std::uint64_t(INT64_MAX)) continue;
            const std::int64_t p = port->get<std::int64_t>();
            if (p <= 0) continue;
            OutboundNode node;
            node.tag = tag;
            node.server = outbound["server"].get<std::string>();
            node.port = p;
            node.sni = serverName(outbound, node.server);
            node.alpn = alpnOf(outbound);
            node.index = j;
            // The map gets its copy first, because the next line moves the node away.
            index.nodesByTag[tag] = node;
            index.nodes.push_back(std::move(node));
        }
    }
    return index;
}

std::optional<OutboundIndex> OutboundIndex::fromEncoded(const QString &encoded) {
    if (encoded.isEmpty()) return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(encoded.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    try {
        // Strict UTF-8, and the depth and size caps of every outside document.
        const json config = parseOutsideJson(decoded.decoded);
        if (!config.is_object()) return std::nullopt;
        return parse(config);
    } catch (const std::exception &) {
        // Also catches OutboundParseError from a direct parse, so here a faulty alpn list ends as
        // nothing.
        return std::nullopt;
    }
}

const OutboundGroup *OutboundIndex::group(const std::string &tag) const {
    const auto it = groupIndexByTag.find(tag);
    // The pointer leads into groups and holds only as long as that vector is unchanged.
    return it == groupIndexByTag.end() ? nullptr : &groups[it->second];
}

std::vector<OutboundNode> OutboundIndex::nodesUnder(const std::string &entryTag,
                                                    const std::function<bool(const std::string &)> &skipGroup) const {
    std::vector<OutboundNode> out;
    // The entry must be a group: the tag of a node, or an unknown one, gives an empty list.
    if (!group(entryTag)) return out;
    std::set<std::string> visitedGroups;
    std::set<std::string> collected;
    // Explicit stack so a deep or cyclic graph from the service cannot exhaust the call stack.
    std::vector<std::string> stack{entryTag};
    while (!stack.empty()) {
        const std::string tag = std::move(stack.back());
        stack.pop_back();
        if (const OutboundGroup *g = group(tag)) {
            // Marked before the skip test, so each group is expanded at most once and the
            // predicate is asked at most once per group, even in a cycle. The entry group can be
            // skipped as well, which leaves the list empty.
            if (!visitedGroups.insert(tag).second) continue;
            if (skipGroup && skipGroup(tag)) continue;
            // Pushed in reverse because the stack hands out the last one first: members A, B are
            // pushed as B, A, and A with everything below it comes out before B.
            for (auto it = g->members.rbegin(); it != g->members.rend(); ++it) stack.push_back(*it);
        } else if (const auto node = nodesByTag.find(tag); node != nodesByTag.end()) {
            // A node reachable through several groups keeps the place where it was first met.
            if (collected.insert(tag).second) out.push_back(node->second);
        }
    }
    return out;
}

}  // namespace orvo
