#pragma once

#include "app/vpn/node_probe.h"
#include "app/vpn/outbound_index.h"

#include <nlohmann/json_fwd.hpp>

#include <QtCore/QString>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace orvo {

// What a connect does to the urltest member order: which nodes go first (best first)
// and which go last. Only an ok plan is applied; one that is not carries its reason and
// stage and nothing else.
struct ReorderPlan {
    bool ok = false;
    QString reason;  // "ok", "entry-not-a-group", "entry-locked", "no-candidates",
                     // "nothing-reachable", "nothing-to-reorder"
    int stage = 0;
    std::vector<std::string> promoted;
    std::set<std::string> failed;
    std::set<std::string> locked;
};

// Candidate order and the plan a stage allows: stage 0 promotes up to 3 reachable
// nodes, stage 1 up to 6, stage 2 only demotes the nodes whose probe failed.
struct ReorderPlanner {
    using LockPredicate = std::function<bool(const std::string &groupTag)>;

    static int promotionCount(int stage);

    static ReorderPlan plan(const std::string &entry, const LockPredicate &isLocked, int stage,
                            const OutboundIndex &index, const std::map<std::string, NodeLatency> &verdicts);
};

// A two-letter country group that the account may not use while over its quota is
// neither entered nor promoted through.
bool isLockedGroup(const std::string &groupTag, const std::function<bool(const QString &countryCode)> &isZoneBlocked);

// Applies an ok plan to the urltest groups of the configuration. Answers nullptr when
// the plan is not ok, the configuration is refused, or the rewrite would change anything
// but urltest member order or add a graph issue; the very same pointer when no order
// changes; otherwise a new document. An OutboundParseError from parsing reaches the caller.
std::shared_ptr<const nlohmann::ordered_json> applyReorder(std::shared_ptr<const nlohmann::ordered_json> config,
                                                           const ReorderPlan &plan);

}  // namespace orvo
