#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QtCore/QString>

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

namespace orvo {

// One proxy node of the configuration, with what a probe needs to reach it.
struct OutboundNode {
    std::string tag;
    std::string server;
    std::int64_t port = 0;
    std::optional<std::string> sni;
    std::vector<std::string> alpn;
    int index = 0;  // position among all outbounds, not only nodes

    // Nodes on the same server, port and server name share their probe results.
    std::string probeKey() const;
};

struct OutboundGroup {
    std::string tag;
    std::string type;  // "selector" or "urltest"
    std::vector<std::string> members;
};

// Raised only for an "alpn" list with a non-text element; callers that parse directly
// treat it as their own failure.
class OutboundParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Read-only view of the outbound graph of a proxy-core configuration.
class OutboundIndex {
public:
    std::vector<OutboundNode> nodes;
    std::map<std::string, OutboundNode> nodesByTag;
    std::vector<OutboundGroup> groups;  // file order
    std::map<std::string, std::size_t> groupIndexByTag;

    // Nothing when the configuration is refused for node selection.
    static std::optional<OutboundIndex> parse(const nlohmann::ordered_json &config);
    // Base64 of UTF-8 JSON text; every failure on the way gives nothing.
    static std::optional<OutboundIndex> fromEncoded(const QString &encoded);

    const OutboundGroup *group(const std::string &tag) const;

    // The distinct nodes reachable from the group, depth first in member order.
    std::vector<OutboundNode> nodesUnder(const std::string &entryTag,
                                         const std::function<bool(const std::string &)> &skipGroup = {}) const;
};

bool isNodeOutboundType(const std::string &type);
bool isGroupOutboundType(const std::string &type);

}  // namespace orvo
