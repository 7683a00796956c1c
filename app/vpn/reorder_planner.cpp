/*
 * Turns probe verdicts into a new member order for urltest groups, in two steps.
 * ReorderPlanner::plan ranks the nodes below an entry group and records which tags go first, which
 * go last and which groups are locked. applyReorder then looks those tags up in the configuration
 * it is given, sorts each urltest group by them and writes the result into a copy. The copy is
 * handed out only after a comparison with the input; the input document itself is never changed.
 */
#include "app/vpn/reorder_planner.h"

#include "app/vpn/config_graph_check.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <numeric>
#include <optional>
#include <tuple>

namespace orvo {

using json = nlohmann::ordered_json;

namespace {

// Stands for "no promoted node": a missing latency, a member group without a promoted node.
constexpr std::int64_t kNoPosition = std::int64_t(1) << 30;

// Lower is better: 0 answered, 1 not probed, 2 failed. An unknown node thus stands ahead of one
// known to have failed.
int candidateRank(const std::optional<NodeLatency> &verdict) {
    if (!verdict) return 1;
    return verdict->ok ? 0 : 2;
}

// Verdicts are keyed by probeKey() and not by tag, so nodes with an equal key share one verdict.
std::optional<NodeLatency> verdictOf(const OutboundNode &node, const std::map<std::string, NodeLatency> &verdicts) {
    const auto it = verdicts.find(node.probeKey());
    if (it == verdicts.end()) return std::nullopt;
    return it->second;
}

ReorderPlan refused(const char *reason, int stage) {
    ReorderPlan plan;
    plan.reason = QString::fromLatin1(reason);
    plan.stage = stage;
    return plan;
}

// The best (smallest) promoted position anywhere below a member group, depth first.
// Results are kept per group for one application; a group met again while its own
// members are being followed counts as holding nothing. Iterative, so a long chain of
// groups from the service cannot exhaust the call stack.
class BestPosition {
public:
    BestPosition(const OutboundIndex &index, const std::map<std::string, std::int64_t> &positions,
                 const std::set<std::string> &locked)
        : index_(index), positions_(positions), locked_(locked) {}

    // Each frame on the stack is a group whose members are partly read. A finished group hands its
    // best to the frame below it, and the last one to finish gives the result.
    std::int64_t of(const std::string &tag) {
        if (const auto known = settled(tag)) return *known;
        std::vector<Frame> stack;
        enter(stack, tag);
        std::int64_t result = kNoPosition;
        while (!stack.empty()) {
            Frame &top = stack.back();
            // Not null: a tag gets a frame only after settled() found a group for it.
            const OutboundGroup *group = index_.group(top.tag);
            if (top.next < group->members.size()) {
                // The index moves on before a descent, so the walk resumes at the following
                // member. `member` lives in the index and not in the frame, so it survives the
                // growth of the stack.
                const std::string &member = group->members[top.next++];
                if (const auto known = settled(member))
                    top.best = std::min(top.best, *known);
                else
                    enter(stack, member);  // invalidates `top`
                continue;
            }
            // Copied out because pop_back() destroys the frame that `top` refers to.
            const std::int64_t best = top.best;
            visiting_.erase(top.tag);
            memo_[top.tag] = best;
            stack.pop_back();
            if (stack.empty())
                result = best;
            else
                stack.back().best = std::min(stack.back().best, best);
        }
        return result;
    }

private:
    struct Frame {
        std::string tag;
        std::size_t next = 0;
        std::int64_t best = kNoPosition;
    };

    void enter(std::vector<Frame> &stack, const std::string &tag) {
        visiting_.insert(tag);
        stack.push_back(Frame{tag, 0, kNoPosition});
    }

    // The answer for a tag that needs no walk below it, or nothing for a group to walk.
    std::optional<std::int64_t> settled(const std::string &tag) const {
        // A node tag is answered before groups are considered; a node that was not promoted counts
        // as holding nothing.
        if (index_.nodesByTag.count(tag)) {
            const auto it = positions_.find(tag);
            return it == positions_.end() ? kNoPosition : it->second;
        }
        if (!index_.group(tag) || locked_.count(tag)) return kNoPosition;
        if (const auto it = memo_.find(tag); it != memo_.end()) return it->second;
        if (visiting_.count(tag)) return kNoPosition;
        return std::nullopt;
    }

    // Held by reference: the index, positions and locked set must outlive this object.
    const OutboundIndex &index_;
    const std::map<std::string, std::int64_t> &positions_;
    const std::set<std::string> &locked_;
    std::map<std::string, std::int64_t> memo_;
    std::set<std::string> visiting_;
};

// Sorting the dumped members makes order irrelevant but keeps duplicates: [b, a] equals [a, b],
// while [a, a, b] differs from [a, b, b].
std::vector<std::string> sortedTexts(const json &list) {
    std::vector<std::string> out;
    if (list.is_array())
        for (const auto &v : list) out.push_back(v.dump());
    std::sort(out.begin(), out.end());
    return out;
}

// Nothing but the urltest member order may differ between the input and the copy.
bool onlyUrltestOrderChanged(const json &input, const json &copy) {
    // With equal sizes, finding every input key in the copy also proves that the copy has no extra
    // key.
    if (input.size() != copy.size()) return false;
    for (const auto &[key, value] : input.items()) {
        if (!copy.contains(key)) return false;
        // Compared as text, so a changed key order inside a value or 1 turned into 1.0 counts as a
        // difference.
        if (key != "outbounds" && value.dump() != copy.at(key).dump()) return false;
    }
    const json &before = input.at("outbounds");
    const json &after = copy.at("outbounds");
    if (!before.is_array() || !after.is_array() || before.size() != after.size()) return false;
    for (std::size_t i = 0; i < before.size(); ++i) {
        const json &a = before[i];
        const json &b = after[i];
        if (!a.is_object() || !b.is_object()) return false;
        // Matched by position: the outbounds themselves may not trade places.
        if (!a.contains("tag") || !b.contains("tag") || a.at("tag") != b.at("tag")) return false;
        if (a.size() != b.size()) return false;
        const bool urltest = a.contains("type") && a.at("type") == "urltest";
        for (const auto &[key, value] : a.items()) {
            if (!b.contains(key)) return false;
            if (urltest && key == "outbounds") {
                if (sortedTexts(value) != sortedTexts(b.at(key))) return false;
            } else if (value.dump() != b.at(key).dump()) {
                return false;
            }
        }
    }
    return true;
}

// Issues the input already has are tolerated; only one that appears in the copy alone refuses the
// rewrite.
bool addsNoGraphIssue(const json &input, const json &copy) {
    const auto before = ConfigGraphCheck::issues(input);
    const std::set<std::string> known(before.begin(), before.end());
    for (const auto &issue : ConfigGraphCheck::issues(copy))
        if (!known.count(issue)) return false;
    return true;
}

}  // namespace

// A negative stage counts as stage 0, and any stage above 1 promotes nothing.
int ReorderPlanner::promotionCount(int stage) {
    if (stage <= 0) return 3;
    if (stage == 1) return 6;
    return 0;
}

ReorderPlan ReorderPlanner::plan(const std::string &entry, const LockPredicate &isLocked, int stage,
                                 const OutboundIndex &index, const std::map<std::string, NodeLatency> &verdicts) {
    if (!index.group(entry)) return refused("entry-not-a-group", stage);

    std::set<std::string> locked;
    // The predicate is asked once per group, here. The walk below and applyReorder both use this
    // one set, so they agree on what is locked.
    if (isLocked)
        for (const auto &group : index.groups)
            if (isLocked(group.tag)) locked.insert(group.tag);
    if (locked.count(entry)) return refused("entry-locked", stage);

    const auto skip = [&locked](const std::string &tag) { return locked.count(tag) > 0; };
    std::vector<OutboundNode> candidates = index.nodesUnder(entry, skip);
    if (candidates.empty()) return refused("no-candidates", stage);

    struct Ranked {
        const OutboundNode *node;
        std::optional<NodeLatency> verdict;
        int rank;
        std::int64_t latency;
    };
    // Entries point into `candidates`, which must not grow or move while they are in use.
    std::vector<Ranked> ranked;
    ranked.reserve(candidates.size());
    for (const auto &node : candidates) {
        const auto verdict = verdictOf(node, verdicts);
        const int rank = candidateRank(verdict);
        // A node that answered without a latency sorts behind the measured ones but still ahead of
        // those not probed.
        const std::int64_t latency = rank == 0 && verdict->latencyMs ? *verdict->latencyMs : kNoPosition;
        ranked.push_back({&node, verdict, rank, latency});
    }
    // The node index settles ties, since std::sort keeps no order of its own. With A at 80 ms, B
    // at 35 ms and C not probed, the order is B, A, C.
    std::sort(ranked.begin(), ranked.end(), [](const Ranked &a, const Ranked &b) {
        const std::int64_t la = a.rank == 0 ? a.latency : 0;
        const std::int64_t lb = b.rank == 0 ? b.latency : 0;
        return std::tie(a.rank, la, a.node->index) < std::tie(b.rank, lb, b.node->index);
    });

    std::vector<const OutboundNode *> reachable;
    for (const auto &r : ranked)
        if (r.rank == 0) reachable.push_back(r.node);
    // This holds for stage 2 as well: when no candidate answered, failed nodes are not demoted
    // either.
    if (reachable.empty()) return refused("nothing-reachable", stage);

    ReorderPlan plan;
    plan.stage = stage;
    // With 5 reachable nodes, stage 0 takes 3, stage 1 takes all 5 and stage 2 none.
    const std::size_t count = std::min<std::size_t>(reachable.size(), std::size_t(promotionCount(stage)));
    for (std::size_t i = 0; i < count; ++i) plan.promoted.push_back(reachable[i]->tag);
    // Runs over the whole index and not just the candidates, because applyReorder sorts urltest
    // groups outside the entry too.
    for (const auto &node : index.nodes) {
        const auto verdict = verdictOf(node, verdicts);
        if (verdict && !verdict->ok) plan.failed.insert(node.tag);
    }
    // Reached at stage 2 when no node of the index has a failed verdict.
    if (plan.promoted.empty() && plan.failed.empty()) return refused("nothing-to-reorder", stage);
    plan.ok = true;
    plan.reason = QStringLiteral("ok");
    plan.locked = std::move(locked);
    return plan;
}

// Only a tag of exactly two ASCII letters can be locked, and the predicate sees it in upper case:
// "de" asks about "DE". Without a predicate nothing is locked.
bool isLockedGroup(const std::string &groupTag, const std::function<bool(const QString &)> &isZoneBlocked) {
    if (groupTag.size() != 2 || !isZoneBlocked) return false;
    for (const char c : groupTag)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    return isZoneBlocked(QString::fromLatin1(groupTag.data(), 2).toUpper());
}

std::shared_ptr<const json> applyReorder(std::shared_ptr<const json> config, const ReorderPlan &plan) {
    if (!plan.ok || !config) return nullptr;
    const auto index = OutboundIndex::parse(*config);
    if (!index) return nullptr;

    std::map<std::string, std::int64_t> positions;
    // Promoted tags this configuration lacks are dropped. The gaps they leave do no harm, since
    // positions are only compared with each other.
    for (std::size_t p = 0; p < plan.promoted.size(); ++p)
        if (index->nodesByTag.count(plan.promoted[p])) positions[plan.promoted[p]] = std::int64_t(p);
    const bool groupPromotion = plan.stage <= 1 && !positions.empty();
    // One instance serves all the groups, so a subgroup with several parents is walked once.
    BestPosition bestPosition(*index, positions, plan.locked);

    std::map<std::string, std::vector<std::string>> reordered;
    for (const auto &group : index->groups) {
        if (group.type != "urltest") continue;
        const auto &members = group.members;
        // Unlike candidateRank, 0 here means promoted. A node that answered but was not promoted
        // stays at 1, between the promoted and the failed.
        std::vector<int> rank(members.size(), 1);
        std::vector<std::int64_t> position(members.size(), 0);
        for (std::size_t i = 0; i < members.size(); ++i) {
            const std::string &member = members[i];
            if (index->nodesByTag.count(member)) {
                if (const auto it = positions.find(member); it != positions.end()) {
                    rank[i] = 0;
                    position[i] = it->second;
                } else if (plan.failed.count(member)) {
                    rank[i] = 2;
                }
            } else if (index->group(member) && groupPromotion) {
                // A group moves up as far as the best node below it. If x is at 0 and y at 1,
                // members [z, y, g] with x inside g become [g, y, z].
                const std::int64_t best = bestPosition.of(member);
                if (best != kNoPosition) {
                    rank[i] = 0;
                    position[i] = best;
                }
            }
        }
        std::vector<std::size_t> order(members.size());
        std::iota(order.begin(), order.end(), 0);
        // Stability keeps the configured order among equals: members left at rank 1, failed ones,
        // and a group beside the very node it takes its position from.
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return std::tie(rank[a], position[a]) < std::tie(rank[b], position[b]);
        });
        bool changed = false;
        for (std::size_t i = 0; i < order.size(); ++i) changed = changed || order[i] != i;
        if (!changed) continue;
        std::vector<std::string> list;
        list.reserve(order.size());
        for (const std::size_t i : order) list.push_back(members[i]);
        reordered[group.tag] = std::move(list);
    }
    if (reordered.empty()) return config;

    // A full copy, because other holders of the shared document may still be reading it.
    auto copy = std::make_shared<json>(*config);
    for (auto &outbound : (*copy)["outbounds"]) {
        if (!outbound.is_object() || !outbound.contains("tag") || !outbound.at("tag").is_string()) continue;
        const auto it = reordered.find(outbound.at("tag").get<std::string>());
        if (it == reordered.end()) continue;
        json list = json::array();
        for (const auto &m : it->second) list.push_back(m);
        // Assigning to the existing key keeps its place in the ordered object, so only the list's
        // content differs.
        outbound["outbounds"] = std::move(list);
    }
    // A last comparison of the result with the input; a mismatch gives nullptr and the copy is
    // dropped.
    if (!onlyUrltestOrderChanged(*config, *copy)) return nullptr;
    if (!addsNoGraphIssue(*config, *copy)) return nullptr;
    return copy;
}

}  // namespace orvo
