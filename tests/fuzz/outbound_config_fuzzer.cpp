// libFuzzer entry for the configuration readers that see service-delivered documents:
// the outside-JSON parse, the outbound index (directly and through its encoded form)
// and the graph check. Besides crashes, leaks and undefined behaviour it stops on a
// broken promise between them (an accepted index whose graph check still reports
// malformed or duplicate outbounds, a node without a usable port, a walk that repeats).

#include "app/service/core/outside_json.h"
#include "app/vpn/config_graph_check.h"
#include "app/vpn/outbound_index.h"
#include "tests/fuzz/broken_promise.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <set>
#include <string>

using namespace orvo;
using json = nlohmann::ordered_json;

namespace {

using orvo::fuzz::expect;

bool startsWith(const std::string &text, const char *prefix) { return text.rfind(prefix, 0) == 0; }

void checkIndex(const OutboundIndex &index, const json &config) {
    const auto &outbounds = config.at("outbounds");
    expect(outbounds.is_array(), "accepted without an outbounds list");
    expect(index.nodesByTag.size() == index.nodes.size(), "nodes and nodesByTag disagree");
    expect(index.groupIndexByTag.size() == index.groups.size(), "groups and their tag map disagree");
    int previous = -1;
    for (const auto &node : index.nodes) {
        expect(!node.tag.empty() && !node.server.empty(), "node without tag or server");
        expect(node.port > 0, "node without a usable port");
        expect(node.index > previous && std::size_t(node.index) < outbounds.size(), "node position out of order");
        previous = node.index;
        expect(outbounds[std::size_t(node.index)].value("tag", std::string()) == node.tag, "node position wrong");
        expect(!node.sni || !node.sni->empty(), "empty server name instead of none");
        expect(startsWith(node.probeKey(), (node.server + "|").c_str()), "probe key does not start with the server");
        expect(!index.group(node.tag), "a tag is both node and group");
    }
    for (const auto &group : index.groups) {
        expect(index.group(group.tag) == &group, "group lookup does not find the group");
        const auto under = index.nodesUnder(group.tag);
        std::set<std::string> seen;
        for (const auto &node : under) {
            expect(seen.insert(node.tag).second, "nodesUnder repeats a node");
            expect(index.nodesByTag.count(node.tag) == 1, "nodesUnder answers an unknown node");
        }
        // Skipping every group but the entry leaves the entry's own node members.
        const auto direct = index.nodesUnder(group.tag, [&](const std::string &tag) { return tag != group.tag; });
        std::set<std::string> members(group.members.begin(), group.members.end());
        for (const auto &node : direct) expect(members.count(node.tag) == 1, "skipped group was descended");
        expect(direct.size() <= under.size(), "skipping groups found more nodes");
    }
    expect(index.nodesUnder(std::string("\x01not-a-tag")).empty(), "nodes under a tag that is no group");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    // The encoded entry point on arbitrary text: base64, UTF-8 and JSON failures alike.
    (void)OutboundIndex::fromEncoded(QString::fromLatin1(bytes));

    json config;
    try {
        config = parseOutsideJson(bytes);
    } catch (const FormatError &) {
        expect(!OutboundIndex::fromEncoded(QString::fromLatin1(bytes.toBase64())), "encoded form accepted bad JSON");
        return 0;
    }

    // Neither reader may throw anything but the one documented error.
    std::optional<OutboundIndex> index;
    bool alpnError = false;
    try {
        index = OutboundIndex::parse(config);
    } catch (const OutboundParseError &) {
        alpnError = true;
    }
    const auto issues = ConfigGraphCheck::issues(config);

    const auto encoded = OutboundIndex::fromEncoded(QString::fromLatin1(bytes.toBase64()));
    expect(encoded.has_value() == (index.has_value() && config.is_object()), "encoded and direct parse disagree");
    if (encoded) expect(encoded->nodes.size() == index->nodes.size(), "encoded and direct parse differ in nodes");

    for (const auto &issue : issues) expect(!issue.empty(), "empty issue text");
    if (issues.size() == 1 && issues.front() == "outbounds-missing")
        expect(!index && !alpnError, "index accepted what the check calls missing");
    if (index) {
        checkIndex(*index, config);
        for (const auto &issue : issues) {
            expect(issue != "outbounds-missing" && issue != "outbound-malformed" &&
                       !startsWith(issue, "duplicate-tag:"),
                   "accepted index but the check finds malformed or repeated outbounds");
        }
    }
    return 0;
}
