/*
 * Looks for references in a configuration that lead nowhere or in circles. A first pass over the
 * outbounds gathers the tags and the group members, and endpoint tags are added to them. Only then
 * are references checked, because an outbound may name one listed after it. The outbounds' own
 * references come first, then cycles between groups, and last the routing, DNS and other sections
 * through Walk, all adding to one issue list.
 */
#include "app/vpn/config_graph_check.h"

#include <nlohmann/json.hpp>

#include <map>
#include <set>

namespace orvo {

using json = nlohmann::ordered_json;

namespace {

// Checks the sections outside the outbounds. Both members refer to locals of issues(), so a Walk
// must not outlive that call, and the tag set has to be complete before its first check.
struct Walk {
    const std::set<std::string> &known;
    std::vector<std::string> &out;

    // An empty or non-string value counts as no reference. A route whose final is "proxy", with no
    // such tag known, gives "dangling:route.final->proxy".
    void reference(const std::string &path, const json &value) const {
        if (value.is_string()) {
            const auto &v = value.get_ref<const std::string &>();
            if (!v.empty() && !known.count(v)) out.push_back("dangling:" + path + "->" + v);
        }
    }
    void member(const std::string &path, const json &obj, const char *key) const {
        const auto it = obj.find(key);
        if (it != obj.end()) reference(path, *it);
    }
    // Nested rules are reported under the same path as the outer ones, without their position.
    void rules(const std::string &path, const json &list) const {
        if (!list.is_array()) return;
        // A work list instead of recursion: nested rule lists come from outside.
        std::vector<std::pair<const json *, std::size_t>> stack{{&list, 0}};
        while (!stack.empty()) {
            // These are references into the top entry, so i++ below moves the stored position and
            // the parent list resumes at its next rule. The push at the end of the loop may
            // reallocate the stack, so neither may be used after it.
            auto &[current, i] = stack.back();
            if (i >= current->size()) {
                stack.pop_back();
                continue;
            }
            const json &rule = (*current)[i++];
            if (!rule.is_object()) continue;
            member(path + ".outbound", rule, "outbound");
            const auto nested = rule.find("rules");
            if (nested != rule.end() && nested->is_array()) stack.push_back({&*nested, 0});
        }
    }
    void detours(const std::string &path, const json &list) const {
        if (!list.is_array()) return;
        for (const auto &item : list) {
            if (!item.is_object()) continue;
            member(path + ".detour", item, "detour");
            member(path + ".download_detour", item, "download_detour");
        }
    }
};

}  // namespace

std::vector<std::string> ConfigGraphCheck::issues(const json &config) {
    std::vector<std::string> out;
    const auto outbounds = config.is_object() ? config.find("outbounds") : config.end();
    // Without an outbound list there are no tags to check against, so this is the sole issue
    // reported.
    if (!config.is_object() || outbounds == config.end() || !outbounds->is_array()) return {"outbounds-missing"};

    std::set<std::string> known;
    // membersOf sorts by tag; this list keeps the document's order, so the cycle search starts its
    // groups in that order.
    std::vector<std::string> groupOrder;
    std::map<std::string, std::vector<std::string>> membersOf;
    // Pointers into config, which stays unchanged for the whole call.
    std::vector<const json *> wellFormed;
    for (const auto &outbound : *outbounds) {
        if (!outbound.is_object() || !outbound.contains("tag") || !outbound["tag"].is_string()) {
            out.push_back("outbound-malformed");
            continue;
        }
        wellFormed.push_back(&outbound);
        const std::string tag = outbound["tag"].get<std::string>();
        // insert() answers false for a tag already present. The repeated outbound is still checked
        // below like the others.
        if (!known.insert(tag).second) out.push_back("duplicate-tag:" + tag);
        const auto type = outbound.find("type");
        if (type != outbound.end() && type->is_string() &&
            (*type == "selector" || *type == "urltest")) {
            std::vector<std::string> members;
            const auto list = outbound.find("outbounds");
            if (list != outbound.end() && list->is_array())
                for (const auto &m : *list)
                    if (m.is_string()) members.push_back(m.get<std::string>());
            // A repeated group tag keeps its first place in the order, but the last member list
            // replaces the earlier one.
            if (!membersOf.count(tag)) groupOrder.push_back(tag);
            membersOf[tag] = std::move(members);
        }
    }
    // Endpoints can be referred to by tag just as outbounds can. A tag repeated here is not
    // reported.
    if (const auto endpoints = config.find("endpoints"); endpoints != config.end() && endpoints->is_array())
        for (const auto &e : *endpoints)
            if (e.is_object() && e.contains("tag") && e["tag"].is_string()) known.insert(e["tag"].get<std::string>());

    for (const json *outbound : wellFormed) {
        const std::string tag = (*outbound)["tag"].get<std::string>();
        if (const auto g = membersOf.find(tag); g != membersOf.end()) {
            const auto &members = g->second;
            if (members.empty()) out.push_back("empty-group:" + tag);
            // The set drops repeats: members a, a, b give a set of 2 against a list of 3. The
            // issue names the group once, however many members repeat.
            if (std::set<std::string>(members.begin(), members.end()).size() != members.size())
                out.push_back("duplicate-member:" + tag);
            for (const auto &m : members)
                if (!known.count(m)) out.push_back("missing-member:" + tag + "->" + m);
            // The default has to be among the group's own members; being a known tag elsewhere is
            // not enough. An empty string counts as not set.
            const auto def = outbound->find("default");
            if (def != outbound->end() && def->is_string() && !def->get_ref<const std::string &>().empty() &&
                std::find(members.begin(), members.end(), def->get<std::string>()) == members.end())
                out.push_back("default-not-a-member:" + tag + "->" + def->get<std::string>());
        }
        const auto detour = outbound->find("detour");
        if (detour != outbound->end() && detour->is_string() && !detour->get_ref<const std::string &>().empty() &&
            !known.count(detour->get<std::string>()))
            out.push_back("missing-detour:" + tag + "->" + detour->get<std::string>());
    }

    // Cycles through group membership only, depth first with an explicit stack.
    enum class State { InProgress, Done };
    // A group without an entry is unvisited, InProgress means it is on the path being followed,
    // and Done means all its members were explored. Each group is therefore entered once, however
    // many others contain it.
    std::map<std::string, State> state;
    for (const auto &start : groupOrder) {
        if (state.count(start)) continue;
        std::vector<std::pair<std::string, std::size_t>> stack{{start, 0}};
        state[start] = State::InProgress;
        while (!stack.empty()) {
            auto &[tag, i] = stack.back();
            const auto &members = membersOf[tag];
            if (i >= members.size()) {
                // Marked before the pop, because tag refers into the entry that pop_back()
                // destroys.
                state[tag] = State::Done;
                stack.pop_back();
                continue;
            }
            const std::string next = members[i++];
            // Members that are not groups have no members of their own and cannot close a cycle.
            if (!membersOf.count(next)) continue;
            // With a holding b and b holding a, the walk starts at a, enters b and meets a still
            // InProgress: "cycle:a". A group shared by two branches is Done at the second meeting,
            // so it is no cycle.
            const auto s = state.find(next);
            if (s == state.end()) {
                state[next] = State::InProgress;
                stack.push_back({next, 0});
            } else if (s->second == State::InProgress) {
                out.push_back("cycle:" + next);
            }
        }
    }

    const Walk walk{known, out};
    if (const auto route = config.find("route"); route != config.end() && route->is_object()) {
        walk.member("route.final", *route, "final");
        if (const auto r = route->find("rules"); r != route->end()) walk.rules("route.rules", *r);
        if (const auto r = route->find("rule_set"); r != route->end()) walk.detours("route.rule_set", *r);
    }
    if (const auto dns = config.find("dns"); dns != config.end() && dns->is_object()) {
        if (const auto s = dns->find("servers"); s != dns->end()) walk.detours("dns.servers", *s);
        if (const auto r = dns->find("rules"); r != dns->end()) walk.rules("dns.rules", *r);
    }
    // The key doubles as the path, giving texts such as "dangling:inbounds.detour->x". A value
    // that is not an array is passed over inside detours().
    for (const char *key : {"endpoints", "inbounds", "services"})
        if (const auto list = config.find(key); list != config.end()) walk.detours(key, *list);
    if (const auto ntp = config.find("ntp"); ntp != config.end() && ntp->is_object()) walk.member("ntp.detour", *ntp, "detour");
    return out;
}

}  // namespace orvo
