/*
 * Checks how a reorder plan is chosen from probe verdicts and how it is applied to a
 * configuration. The helpers build a small JSON configuration and a verdict map whose keys match
 * its nodes. ReorderPlanner::plan turns an index, an entry tag and a stage into promoted, failed
 * and locked sets, and applyReorder uses such a plan to sort the members of urltest groups. The
 * apply tests build their plans by hand, so they do not depend on the ranking. A changed result is
 * a new document, an unchanged one the same pointer, and a declined one null.
 */
#include "app/vpn/config_graph_check.h"
#include "app/vpn/outbound_index.h"
#include "app/vpn/reorder_planner.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace orvo;
using json = nlohmann::ordered_json;

namespace {

using Strings = std::vector<std::string>;

// The server name comes from the tag, so keyOf can rebuild the probe key from the tag alone: n7
// gives "n7.test|443|".
json node(const std::string &tag) {
    return json{{"type", "vless"}, {"tag", tag}, {"server", tag + ".test"}, {"server_port", 443}};
}
json group(const std::string &type, const std::string &tag, const Strings &members) {
    return json{{"type", type}, {"tag", tag}, {"outbounds", members}};
}

// Both ends are included: tags(1, 3) gives n1, n2, n3, and a start beyond the end gives an empty
// list.
Strings tags(int from, int to) {
    Strings out;
    for (int i = from; i <= to; ++i) out.push_back("n" + std::to_string(i));
    return out;
}

// A selector in front, the "auto" urltest group over n1..n10, country groups DE (n9,
// n10) and US (n1, n2), then the nodes and a direct outbound.
json standardConfig() {
    // The selector lists the groups and also every node directly, so a node stays reachable from
    // Proxy when its country group is locked.
    Strings proxyMembers{"auto", "DE", "US"};
    for (const auto &t : tags(1, 10)) proxyMembers.push_back(t);
    json outbounds = json::array({group("selector", "Proxy", proxyMembers), group("urltest", "auto", tags(1, 10)),
                                  group("urltest", "DE", {"n9", "n10"}), group("urltest", "US", {"n1", "n2"})});
    // Nodes are added in number order. This file order decides between equal latencies in the
    // ranking test.
    for (const auto &t : tags(1, 10)) outbounds.push_back(node(t));
    outbounds.push_back(json{{"type", "direct"}, {"tag", "direct"}});
    return json{{"log", {{"level", "info"}}},
                {"outbounds", outbounds},
                {"route", {{"final", "Proxy"}, {"rules", json::array({{{"outbound", "direct"}}})}}}};
}

// Nodes without TLS: the probe key ends in a bar.
std::string keyOf(const std::string &tag) { return tag + ".test|443|"; }

// Verdicts by tag: a latency, or -1 for a failed probe.
std::map<std::string, NodeLatency> verdicts(const std::map<std::string, int> &byTag) {
    // Tags missing from the input get no entry at all, which means no fresh verdict, as opposed to
    // a failed one.
    std::map<std::string, NodeLatency> out;
    for (const auto &[tag, latency] : byTag)
        out[keyOf(tag)] = latency < 0 ? NodeLatency{false, std::nullopt} : NodeLatency{true, latency};
    return out;
}

// Takes the first outbound with the tag. An unknown tag gives an empty list, while asking for a
// plain node throws because it has no member list.
Strings membersOf(const json &config, const std::string &tag) {
    for (const auto &o : config.at("outbounds"))
        if (o.at("tag") == tag) return o.at("outbounds").get<Strings>();
    return {};
}

std::shared_ptr<const json> shared(json j) { return std::make_shared<const json>(std::move(j)); }

// Builds an accepted plan without running the planner. The order of promoted matters, since a
// node's index there is its rank; failed and locked are plain sets.
ReorderPlan okPlan(int stage, Strings promoted, std::set<std::string> failed = {}, std::set<std::string> locked = {}) {
    ReorderPlan plan;
    plan.ok = true;
    plan.reason = QStringLiteral("ok");
    plan.stage = stage;
    plan.promoted = std::move(promoted);
    plan.failed = std::move(failed);
    plan.locked = std::move(locked);
    return plan;
}

// One row of the ranking table. The reason also fixes the expected ok flag, which is true just for
// "ok".
struct PlanCase {
    const char *name;
    std::string entry;
    int stage;
    std::map<std::string, int> verdicts;
    std::set<std::string> lockedCountries;
    const char *reason;
    Strings promoted;
    std::set<std::string> failed;
};

// Each row plans over the same configuration, changing only entry, stage, verdicts and locks.
// Refused plans are expected to carry no promoted, failed or locked tags, even when failures are
// known.
TEST(ReorderPlanner, RanksCandidatesByStage) {
    std::map<std::string, int> tenReachable;
    // Latencies fall as the number rises: n1 has 190, n8 120, n9 110 and n10 100, so the fastest
    // nodes are the last in the file and file order cannot pass for ranking.
    for (int i = 1; i <= 10; ++i) tenReachable["n" + std::to_string(i)] = 200 - i * 10;  // n10 fastest
    auto withFailure = tenReachable;
    withFailure["n4"] = -1;
    const std::vector<PlanCase> cases = {
        {"stage 0 promotes the 3 fastest", "auto", 0, tenReachable, {}, "ok", {"n10", "n9", "n8"}, {}},
        {"stage 1 promotes the 6 fastest", "auto", 1, tenReachable, {}, "ok", {"n10", "n9", "n8", "n7", "n6", "n5"}, {}},
        {"a negative stage counts as 0", "auto", -1, tenReachable, {}, "ok", {"n10", "n9", "n8"}, {}},
        {"stage 2 without failures has nothing to do", "auto", 2, tenReachable, {}, "nothing-to-reorder", {}, {}},
        {"stage 2 demotes a failed node only", "auto", 2, withFailure, {}, "ok", {}, {"n4"}},
        {"equal latency: earlier in the file first", "auto", 0, {{"n7", 30}, {"n3", 30}, {"n5", 40}}, {}, "ok",
         {"n3", "n7", "n5"}, {}},
        {"failed nodes anywhere in the file are listed", "DE", 0, {{"n9", 50}, {"n1", -1}}, {}, "ok", {"n9"}, {"n1"}},
        {"no fresh verdicts", "auto", 0, {}, {}, "nothing-reachable", {}, {}},
        {"only failures", "auto", 0, {{"n1", -1}, {"n2", -1}}, {}, "nothing-reachable", {}, {}},
        {"entry is a node", "n1", 0, tenReachable, {}, "entry-not-a-group", {}, {}},
        {"entry names nothing", "FR", 0, tenReachable, {}, "entry-not-a-group", {}, {}},
        {"entry is a locked country", "US", 0, tenReachable, {"US"}, "entry-locked", {}, {}},
        {"the plan carries the locked countries", "Proxy", 0, {{"n9", 10}, {"n1", 20}}, {"DE"},
         "ok", {"n9", "n1"}, {}},
    };
    const auto index = OutboundIndex::parse(standardConfig());
    ASSERT_TRUE(index);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto blocked = [&c](const QString &code) { return c.lockedCountries.count(code.toStdString()) > 0; };
        // The predicate refers to lambdas local to this iteration, so it must not be kept beyond
        // it.
        const ReorderPlanner::LockPredicate locked = [&blocked](const std::string &tag) {
            return isLockedGroup(tag, blocked);
        };
        const ReorderPlan plan = ReorderPlanner::plan(c.entry, locked, c.stage, *index, verdicts(c.verdicts));
        EXPECT_EQ(plan.reason.toStdString(), c.reason);
        EXPECT_EQ(plan.ok, std::string(c.reason) == "ok");
        // The stage is reported as it was given. A stage of -1 ranks like 0 but remains -1 in the
        // plan.
        EXPECT_EQ(plan.stage, c.stage);
        EXPECT_EQ(plan.promoted, c.promoted);
        EXPECT_EQ(plan.failed, c.failed);
        const std::set<std::string> noLocks;
        EXPECT_EQ(plan.locked, plan.ok ? c.lockedCountries : noLocks);
    }
}

TEST(ReorderPlanner, LockedCountryReachedOnlyThroughItselfIsSkipped) {
    // n9 sits only under DE: with DE locked, the selector's walk still finds n9 listed
    // directly, but "auto2" reaches it only through DE.
    json config = standardConfig();
    config["outbounds"].push_back(group("urltest", "auto2", {"DE", "n3"}));
    const auto index = OutboundIndex::parse(config);
    ASSERT_TRUE(index);
    const auto blocked = [](const QString &code) { return code == QLatin1String("DE"); };
    const ReorderPlanner::LockPredicate locked = [&](const std::string &tag) { return isLockedGroup(tag, blocked); };
    // n9 is the faster one at 5 against 50, yet only n3 is promoted, because the way to n9 leads
    // through the locked group.
    const auto plan = ReorderPlanner::plan("auto2", locked, 0, *index, verdicts({{"n9", 5}, {"n3", 50}}));
    EXPECT_EQ(plan.promoted, Strings{"n3"});
    // Without a verdict for n3 no candidate is left, so the result is a refusal and not an empty
    // promotion.
    const auto none = ReorderPlanner::plan("auto2", locked, 0, *index, verdicts({{"n9", 5}}));
    EXPECT_EQ(none.reason.toStdString(), "nothing-reachable");
}

// The blocked callback is asked only for tags of two ASCII letters, in upper case: "us" is asked
// as "US". The accented letter takes two bytes in UTF-8, so a check of the length alone would let
// it through.
TEST(ReorderPlanner, LockPredicateTakesOnlyTwoLetterTags) {
    std::vector<QString> asked;
    const auto blocked = [&asked](const QString &code) {
        asked.push_back(code);
        return true;
    };
    const std::vector<std::pair<std::string, bool>> cases = {
        {"us", true}, {"DE", true}, {"D1", false}, {"USA", false}, {"", false}, {"é", false}, {"auto", false}};
    for (const auto &[tag, expected] : cases) EXPECT_EQ(isLockedGroup(tag, blocked), expected) << tag;
    EXPECT_EQ(asked, (std::vector<QString>{QStringLiteral("US"), QStringLiteral("DE")}));
}

// Every top-level member and every outbound but the urltest member lists encodes to the same text.
void expectOnlyUrltestOrderChanged(const json &before, const json &after) {
    ASSERT_EQ(before.size(), after.size());
    for (const auto &[key, value] : before.items()) {
        if (key == "outbounds") continue;
        EXPECT_EQ(value.dump(), after.at(key).dump()) << key;
    }
    ASSERT_EQ(before.at("outbounds").size(), after.at("outbounds").size());
    for (std::size_t i = 0; i < before.at("outbounds").size(); ++i) {
        // Works on copies, because the member lists are removed before the rest is compared.
        json a = before.at("outbounds")[i];
        json b = after.at("outbounds")[i];
        if (a.at("type") == "urltest") {
            // Sorted lists must be equal, so a reorder may move members but not add, drop or
            // repeat one. Selectors do not enter this branch and are compared with their order
            // intact.
            auto ma = a.at("outbounds").get<Strings>(), mb = b.at("outbounds").get<Strings>();
            std::sort(ma.begin(), ma.end());
            std::sort(mb.begin(), mb.end());
            EXPECT_EQ(ma, mb);
            a.erase("outbounds");
            b.erase("outbounds");
        }
        EXPECT_EQ(a.dump(), b.dump());
    }
}

// In "auto" the promoted n10, n2, n9 come first in plan order, then n3, n5, n6, n7, n8 in their
// old order, then the failed n1 and n4. Groups that hold only some of these nodes follow the same
// rule with what they have.
TEST(ApplyReorder, PromotedLeadEveryUrltestGroupAndFailedGoLast) {
    const auto config = shared(standardConfig());
    const auto result = applyReorder(config, okPlan(0, {"n10", "n2", "n9"}, {"n1", "n4"}));
    ASSERT_TRUE(result);
    // A real change must give a new document, since the input is shared and const.
    ASSERT_NE(result.get(), config.get());
    EXPECT_EQ(membersOf(*result, "auto"), (Strings{"n10", "n2", "n9", "n3", "n5", "n6", "n7", "n8", "n1", "n4"}));
    EXPECT_EQ(membersOf(*result, "DE"), (Strings{"n10", "n9"}));
    EXPECT_EQ(membersOf(*result, "US"), (Strings{"n2", "n1"}));
    EXPECT_EQ(membersOf(*result, "Proxy"), membersOf(*config, "Proxy"));  // selectors never move
    expectOnlyUrltestOrderChanged(*config, *result);
    // The input document is left as it was.
    EXPECT_EQ(config->dump(), standardConfig().dump());
}

TEST(ApplyReorder, MemberGroupsFollowTheirBestPromotedNode) {
    // "top" lists a node, two groups and more nodes: G holds the node promoted at
    // position 1, H nothing promoted; n5 is promoted at position 0.
    json config = standardConfig();
    // n7 will be promoted at position 1, so G takes rank 1 from it, behind n5 at 0 and ahead of
    // the members without a promotion.
    config["outbounds"].push_back(group("urltest", "G", {"n3", "n7"}));
    config["outbounds"].push_back(group("selector", "H", {"n8"}));
    config["outbounds"].push_back(group("urltest", "top", {"n1", "H", "G", "n5", "n6"}));
    const auto input = shared(config);
    struct Case {
        int stage;
        Strings expected;
    };
    const std::vector<Case> cases = {
        {0, {"n5", "G", "n1", "H", "n6"}},
        {1, {"n5", "G", "n1", "H", "n6"}},
        {2, {"n5", "n1", "H", "G", "n6"}},  // member groups keep rank 1 at stage 2
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stage);
        const auto result = applyReorder(input, okPlan(c.stage, {"n5", "n7"}));
        ASSERT_TRUE(result);
        EXPECT_EQ(membersOf(*result, "top"), c.expected);
    }
    // Promotion does not pass through a locked group.
    const auto locked = applyReorder(input, okPlan(0, {"n5", "n7"}, {}, {"G"}));
    ASSERT_TRUE(locked);
    EXPECT_EQ(membersOf(*locked, "top"), (Strings{"n5", "n1", "H", "G", "n6"}));
}

// A leads to n3 through B and moves it ahead of n1. Inside B the search from A stops on meeting B
// again, so A gains nothing from n3 and stays behind n2.
TEST(ApplyReorder, CyclicGroupsEndAtTheVisitedGroup) {
    json config = standardConfig();
    config["outbounds"].push_back(group("urltest", "A", {"n1", "B"}));
    config["outbounds"].push_back(group("urltest", "B", {"n2", "A", "n3"}));
    const auto result = applyReorder(shared(config), okPlan(0, {"n3"}));
    ASSERT_TRUE(result);  // the cycle was there before, so it is no new issue
    EXPECT_EQ(membersOf(*result, "A"), (Strings{"B", "n1"}));
    EXPECT_EQ(membersOf(*result, "B"), (Strings{"n3", "n2", "A"}));
}

// Comparing pointers, not contents, checks that no copy is made when the order is already right.
// Callers can thus tell "nothing changed" from a new document.
TEST(ApplyReorder, SameDocumentWhenNothingMoves) {
    const auto config = shared(standardConfig());
    const std::vector<ReorderPlan> plans = {
        okPlan(0, {"n1", "n2", "n3"}),  // already first everywhere they are listed
        okPlan(2, {}, {"n10"}),          // already last everywhere
    };
    for (const auto &plan : plans) EXPECT_EQ(applyReorder(config, plan).get(), config.get());
}

// Three separate reasons give null: a plan that is not ok, a document the index refuses, and an
// order that brings a new graph issue.
TEST(ApplyReorder, DeclinesWhatItMustNotApply) {
    ReorderPlan notOk = okPlan(0, {"n5"});
    notOk.ok = false;
    EXPECT_EQ(applyReorder(shared(standardConfig()), notOk), nullptr);

    json refused = standardConfig();
    refused["outbounds"].push_back(node("n1"));  // duplicate tag: the index refuses it
    EXPECT_EQ(applyReorder(shared(refused), okPlan(0, {"n5"})), nullptr);

    // US and DE point at each other; the graph check names the group it meets again, so
    // moving DE before US in "auto2" turns "cycle:US" into a new "cycle:DE".
    json cyclic = standardConfig();
    for (auto &o : cyclic["outbounds"]) {
        if (o["tag"] == "US") o["outbounds"] = Strings{"DE"};
        if (o["tag"] == "DE") o["outbounds"] = Strings{"US", "n9"};
    }
    // Put ahead of Proxy, which lists DE before US, so that the check meets US first through
    // auto2.
    cyclic["outbounds"].insert(cyclic["outbounds"].begin(), group("urltest", "auto2", {"US", "DE"}));
    const auto before = ConfigGraphCheck::issues(cyclic);
    // Confirms the starting issue first. Without it, the null below would not show that the
    // changed name of the cycle is the cause.
    ASSERT_NE(std::find(before.begin(), before.end(), "cycle:US"), before.end());
    // US is locked and gains nothing, while DE holds the promoted n9. That puts DE first in auto2
    // and causes the new issue.
    EXPECT_EQ(applyReorder(shared(cyclic), okPlan(0, {"n9"}, {}, {"US"})), nullptr);
}

// A rule that points to a missing outbound is an issue before and after alike. Only new issues
// block the reorder, so this one is carried along untouched.
TEST(ApplyReorder, KeepsFaultsThatWereThereBefore) {
    json config = standardConfig();
    config["route"]["rules"].push_back(json{{"outbound", "gone"}});
    const auto result = applyReorder(shared(config), okPlan(0, {"n5"}));
    ASSERT_TRUE(result);
    EXPECT_EQ(membersOf(*result, "auto").front(), "n5");
    expectOnlyUrltestOrderChanged(config, *result);
}

// Only the last of the 60000 selectors holds n7. Its position must travel back to g0 for g0 to
// move ahead of n1 in "deep".
TEST(ApplyReorder, LongGroupChainDoesNotExhaustTheStack) {
    // A configuration may chain groups deeply; the best-position search walks it without recursion.
    json config = standardConfig();
    const int depth = 60000;
    for (int i = 0; i < depth; ++i)
        config["outbounds"].push_back(
            group("selector", "g" + std::to_string(i), {i + 1 < depth ? "g" + std::to_string(i + 1) : "n7"}));
    config["outbounds"].push_back(group("urltest", "deep", {"n1", "g0"}));
    const auto result = applyReorder(shared(config), okPlan(0, {"n7"}));
    ASSERT_TRUE(result);
    EXPECT_EQ(membersOf(*result, "deep"), (Strings{"g0", "n1"}));
}

}  // namespace
