/*
 * These tests pin how the affiliate, commission, downline and rule decoders treat good, missing,
 * null and badly typed members. Most cases build a Json value or parse a text, decode it, and
 * compare either the record's fields or the dump of its toJson(). Failures go through errorOf,
 * which turns the thrown exception into text, so a format failure can be told from a missing
 * field. The later tests feed rule documents to referralRulesDigest and referralShortDomains and
 * compare the derived rows, settings and domains. The shared affiliate constant is copied before a
 * case alters it, so the tests do not depend on their order.
 */
#include "app/service/core/outside_json.h"
#include "app/service/api/referral_records.h"
#include "app/service/api/referral_rules.h"
#include "app/service/api/user_profile.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <stdexcept>

using Json = nlohmann::ordered_json;

namespace orvo {
namespace {

// The time carries an offset so that the conversion to UTC shows in the output: 10:00 at +02:00 is
// written back as 08:00Z. Json is ordered_json here, so dumps keep the order in which keys were
// inserted and can be compared as whole texts.
const Json kAffiliate = Json{{"id", 7},           {"code", "ABC"},        {"tier", 2},
                             {"total_count", 3},  {"total_commission", 450},
                             {"status", "active"}, {"created_at", "2024-05-01T10:00:00+02:00"}};

// The FormatError handler stands first and adds "format: "; other exceptions pass their text on
// bare. Callers compare the whole text when the wording matters, or use rfind("format: ", 0) == 0
// as a starts-with test when only the kind of failure does. A decode that throws nothing gives "no
// error", which fails both.
std::string errorOf(const std::function<void()> &decode) {
    try {
        decode();
    } catch (const FormatError &e) {
        return std::string("format: ") + e.what();
    } catch (const std::exception &e) {
        return e.what();
    }
    return "no error";
}

// ---- Affiliate record

TEST(ReferralRecords, AffiliateRecordNeedsEveryKeyAndNamesTheFirstMissing) {
    const AffiliateInfo a = AffiliateInfo::fromJson(kAffiliate);
    const Json form = a.toJson();
    // Seven keys in the record's order; the time in UTC.
    EXPECT_EQ(form.dump(), R"({"id":7,"code":"ABC","tier":2,"total_count":3,"total_commission":450,)"
                           R"("status":"active","created_at":"2024-05-01T08:00:00Z"})");

    // The keys in drop are erased, while nullKey stays in the record with a null value. Both must
    // give the same error, since a null counts as missing.
    struct Case {
        std::vector<const char *> drop;
        const char *nullKey;
        std::string error;
    };
    const Case cases[] = {
        {{"status"}, nullptr, "API missing required field: status"},
        {{"created_at"}, nullptr, "API missing required field: created_at"},
        // The first in the record's order is named.
        {{"total_count", "code"}, nullptr, "API missing required field: code"},
        {{}, "tier", "API missing required field: tier"},
        {{}, "id", "API missing required field: id"},
    };
    for (const Case &c : cases) {
        // A fresh copy for each case, so that one case's erased keys do not leak into the next.
        Json data = kAffiliate;
        for (const char *key : c.drop) data.erase(key);
        if (c.nullKey) data[c.nullKey] = nullptr;
        EXPECT_EQ(errorOf([&] { AffiliateInfo::fromJson(data); }), c.error) << data.dump();
    }

    // A present value of the wrong type is a format failure, not a missing field.
    for (const auto &[key, value] : std::vector<std::pair<const char *, Json>>{
             {"tier", "2"}, {"code", 5}, {"total_commission", 4.5}, {"created_at", "soon"}}) {
        // The text "soon" has the right type but does not read as a time, and 4.5 is a number but
        // not a whole one. Both fail the affiliate record, whereas the commission records below
        // take an unreadable figure as 0.
        Json data = kAffiliate;
        data[key] = value;
        EXPECT_EQ(errorOf([&] { AffiliateInfo::fromJson(data); }).rfind("format: ", 0), 0u) << key;
    }
}

// ---- Commission records

TEST(ReferralRecords, CommissionStatsLevelsSkipKeysThatAreNotDecimalIntegers) {
    const CommissionStats s = CommissionStats::fromJson(
        Json{{"total_earned", 900}, {"this_month", nullptr},
             {"by_distance", {{"2", nullptr}, {"1", 500}, {"x", 7}, {"1.5", 3}, {"", 1}, {" 3", 2}, {"10", 4}}}});
    EXPECT_EQ(s.totalEarned, 900);
    EXPECT_EQ(s.thisMonth, 0);
    // A null figure keeps its level with 0, so "2" stays while "x", "1.5", "" and " 3" are dropped
    // with their values. The map is keyed by integers, so the levels run 1, 2, 10; sorted as
    // texts, "10" would come before "2".
    EXPECT_EQ(s.byDistance, (std::map<qint64, qint64>{{1, 500}, {2, 0}, {10, 4}}));
    // Written back with the levels as decimal texts.
    EXPECT_EQ(s.toJson().dump(), R"({"total_earned":900,"this_month":0,"total_count":0,"total_commission":0,)"
                                 R"("by_distance":{"1":500,"2":0,"10":4}})");

    // An absent level map is an empty one, but a list in its place fails the record: the leniency
    // covers the figures, not the container that holds them.
    EXPECT_TRUE(CommissionStats::fromJson(Json::object()).toJson()["by_distance"].empty());
    EXPECT_EQ(errorOf([&] { CommissionStats::fromJson(Json{{"by_distance", Json::array()}}); }).rfind("format: ", 0), 0u);
}

// A figure that does not read as a 64-bit whole number counts as absent; the rest of the
// record survives it. A negative figure within the range is the service's to give.
TEST(ReferralRecords, AnUnreadableFigureIsAbsentAndTheRestSurvives) {
    // A fraction, two values far outside the range, the largest unsigned 64-bit number, a numeric
    // text, a boolean, a map and a list. The unsigned one is a whole number, yet above the signed
    // maximum, so it must read as 0 rather than wrap to -1.
    const Json unreadable[] = {Json(1.5), Json(-1e30), Json(1e30), Json(18446744073709551615ull), Json("500"),
                               Json(true), Json{{"a", 1}}, Json::array({1})};
    for (const Json &bad : unreadable) {
        SCOPED_TRACE(bad.dump());
        // Each bad figure sits beside a good one, so the checks show both that the bad one becomes
        // 0 and that its neighbour is kept. Level 1 stays in the map with 0 instead of vanishing.
        const CommissionStats s = CommissionStats::fromJson(
            Json{{"total_earned", bad}, {"this_month", 120}, {"by_distance", {{"1", bad}, {"2", 40}}}});
        EXPECT_EQ(s.totalEarned, 0);
        EXPECT_EQ(s.thisMonth, 120);
        EXPECT_EQ(s.byDistance, (std::map<qint64, qint64>{{1, 0}, {2, 40}}));

        const CommissionEntry e = CommissionEntry::fromJson(Json{{"amount", bad}, {"distance", 2}});
        EXPECT_EQ(e.amount, 0);
        EXPECT_EQ(e.distance, 2);

        const DownlineData d = DownlineData::fromJson(
            Json{{"downline", Json::array({Json::array({Json{{"code", "A"}, {"commission", bad}, {"count", bad}},
                                                        Json{{"code", "B"}, {"commission", 30}, {"count", 2}}})})}});
        // Stops the test here if a member was lost, because the lines below index the list without
        // a bounds check.
        ASSERT_EQ(d.downline.at(0).size(), 2u);
        EXPECT_EQ(d.downline[0][0].commission, 0);
        EXPECT_EQ(d.downline[0][0].count, 0);
        EXPECT_EQ(d.downline[0][1].commission, 30);
    }
    EXPECT_EQ(CommissionEntry::fromJson(Json{{"amount", -250}}).amount, -250);
    // The minimum is written as a subtraction because 9223372036854775808 does not fit a signed
    // 64-bit literal before the minus sign is applied.
    EXPECT_EQ(CommissionStats::fromJson(Json{{"this_month", -9223372036854775807LL - 1}}).thisMonth,
              std::numeric_limits<qint64>::min());
}

TEST(ReferralRecords, CommissionHistoryEntriesAndTheirTimes) {
    // Taken before decoding, as the lower bound for the time the second entry receives; the
    // comparison allows one second of slack.
    const QDateTime before = nowUtc();
    const CommissionHistory h = CommissionHistory::fromJson(Json::parse(R"({"total": 2, "commissions": [
        {"id": 1, "aff_id": 2, "src_id": 3, "amount": 125, "distance": 1, "created_at": "2024-03-01 12:00:00"},
        {"id": 2}]})"));
    ASSERT_EQ(h.commissions.size(), 2u);
    const Json form = h.toJson();
    // The source time has a space instead of "T" and no zone; it is read as UTC, so the hour stays
    // 12 and only the form changes.
    EXPECT_EQ(form["commissions"][0].dump(),
              R"({"id":1,"aff_id":2,"src_id":3,"amount":125,"distance":1,"created_at":"2024-03-01T12:00:00Z"})");
    // Absent: the time of decoding.
    EXPECT_GE(h.commissions[1].createdAt, before.addSecs(-1));
    EXPECT_EQ(h.commissions[1].amount, 0);
    EXPECT_TRUE(CommissionHistory::fromJson(Json{{"commissions", nullptr}}).commissions.empty());
    // A null list is an empty history, but an entry that is not a map fails the whole decode
    // rather than being skipped.
    EXPECT_EQ(errorOf([] { CommissionHistory::fromJson(Json::parse(R"({"commissions": [1]})")); }).rfind("format: ", 0),
              0u);
}

// ---- Downline records

TEST(ReferralRecords, DownlineLevelsAndMemberForms) {
    const DownlineData d = DownlineData::fromJson(Json::parse(R"({"levels": 3, "downline": [
        [{"id": 4, "code": "K", "user_id": 99, "referrer_id": "r1", "count": 2, "commission": 30,
          "created_at": "2024-01-02T03:04:05Z", "updated_at": "2024-01-02T03:04:05.250Z"}],
        null,
        [{"user_id": null, "referrer_id": null}]]})"));
    // The null level still takes its place as an empty list. Dropping it would move the third
    // level to index 1 and change what the positions mean.
    ASSERT_EQ(d.downline.size(), 3u);
    EXPECT_TRUE(d.downline[1].empty());
    const Json form = d.toJson();
    // The numeric user id 99 becomes the text "99", and the absent status becomes "active".
    // Milliseconds are written only when there are some: .250 is kept, while the whole second has
    // no fraction.
    EXPECT_EQ(form["downline"][0][0].dump(),
              R"({"id":4,"code":"K","user_id":"99","referrer_id":"r1","count":2,"commission":30,"status":"active",)"
              R"("created_at":"2024-01-02T03:04:05Z","updated_at":"2024-01-02T03:04:05.250Z"})");
    // No referrer: the key is left out; no user id: empty.
    const Json &bare = form["downline"][2][0];
    EXPECT_FALSE(bare.contains("referrer_id"));
    EXPECT_EQ(bare["user_id"], "");
    EXPECT_EQ(form["downline"][1], Json::array());

    EXPECT_EQ(DownlineData::fromJson(Json::object()).toJson().dump(), R"({"levels":0,"downline":[]})");
    // Null is accepted for a level but not for a member inside one. The text "3" for levels is
    // also a failure, unlike a text in a member's count or commission, which reads as 0.
    for (const char *bad : {R"({"downline": [[{"id": 1}], "level"]})", R"({"downline": [[1]]})",
                            R"({"downline": [[null]]})", R"({"downline": {"0": []}})", R"({"levels": "3"})"}) {
        EXPECT_EQ(errorOf([&] { DownlineData::fromJson(Json::parse(bad)); }).rfind("format: ", 0), 0u) << bad;
    }
    EXPECT_EQ(downlineRequestBody(std::nullopt).dump(), "{}");
    EXPECT_EQ(downlineRequestBody(3).dump(), R"({"depth":3})");
}

// ---- Rule document and digest

TEST(ReferralRules, RuleMapIsRuleElseFirstOfRules) {
    // "rule" wins when both keys are present; otherwise the first entry of "rules" is taken. An
    // empty list and a document with neither key give the same error, while a "rule" that is not a
    // map is a format failure.
    EXPECT_EQ(pickRuleMap(Json{{"rule", {{"a", 1}}}, {"rules", {{{"a", 2}}}}}), (Json{{"a", 1}}));
    EXPECT_EQ(pickRuleMap(Json{{"rules", {{{"a", 2}}, {{"a", 3}}}}}), (Json{{"a", 2}}));
    EXPECT_EQ(errorOf([] { pickRuleMap(Json{{"rules", Json::array()}}); }), "No rule found");
    EXPECT_EQ(errorOf([] { pickRuleMap(Json{{"other", 1}}); }), "No rule found");
    EXPECT_EQ(errorOf([] { pickRuleMap(Json{{"rule", "x"}}); }).rfind("format: ", 0), 0u);
}

// Builds a bare rule map, not wrapped in "rule"; the digest reads such a map directly. The default
// requirements cover three tiers, so a case can vary the rates alone.
Json baseRule(Json rates, Json members = {0, 10, 50}, Json revenue = {0, 100000, 500000}) {
    return Json{{"default_commission_rates", std::move(rates)},
                {"referral_requirements", std::move(members)},
                {"revenue_requirements", std::move(revenue)}};
}

// Builds one expected row, with commissions as whole percentages. Comparing two ordered_json maps
// takes key order into account, so the members must stay in the order the digest writes them.
Json row(const char *name, int direct, Json indirect, qint64 member, qint64 commission) {
    return Json{{"name", name},
                {"direct_commission", direct},
                {"indirect_commission", std::move(indirect)},
                {"threshold", {{"member", member}, {"commission", commission}}}};
}

TEST(ReferralRules, TierRows) {
    struct Case {
        const char *name;
        Json rule;
        Json rows;
    };
    // The first rate is the direct commission and the rest are the indirect ones: 0.3 gives 30,
    // and 0.2 to 0.01 give 20 to 1. All six indirect values stay in every row, although the rows
    // stop at five.
    const Json sevenRates = {0.3, 0.2, 0.1, 0.05, 0.04, 0.03, 0.01};
    const Json sixIndirect = {20, 10, 5, 4, 3, 1};
    // The number of rows follows the rates, not the requirements: one rate with three requirements
    // gives one row, and two rates with one requirement give two, the second with thresholds of 0.
    // In binary floating point 0.57 * 100 falls just below 57, so truncating would give 56; 0.125
    // gives 12.5 and rounds to 13. A revenue threshold is truncated instead: 99.9 becomes 99.
    const Case cases[] = {
        {"three tiers", baseRule({0.1, 0.05, 0.02}),
         Json::array({row("Bronze", 10, {5, 2}, 0, 0), row("Silver", 10, {5, 2}, 10, 100000),
                      row("Gold", 10, {5, 2}, 50, 500000)})},
        {"percentages rounded, not truncated", baseRule({0.57, 0.29}, {0, 5}, {0, 99.9}),
         Json::array({row("Bronze", 57, {29}, 0, 0), row("Silver", 57, {29}, 5, 99)})},
        {"halves away from zero; integer rates", baseRule({0.125, 1}, {0}, {0}),
         Json::array({row("Bronze", 13, {100}, 0, 0), row("Silver", 13, {100}, 0, 0)})},
        {"seven rates give five rows", baseRule(sevenRates, {0, 1, 2, 3, 4, 5, 6}, {0, 1, 2, 3, 4, 5, 6}),
         Json::array({row("Bronze", 30, sixIndirect, 0, 0), row("Silver", 30, sixIndirect, 1, 1),
                      row("Gold", 30, sixIndirect, 2, 2), row("Platinum", 30, sixIndirect, 3, 3),
                      row("Diamond", 30, sixIndirect, 4, 4)})},
        {"one rate, no indirect", baseRule({0.1}), Json::array({row("Bronze", 10, Json::array(), 0, 0)})},
        {"no rates, no rows", baseRule(Json::array()), Json::array()},
        {"nested rule map wins", Json{{"rule", baseRule({0.2})}, {"default_commission_rates", {0.9}}},
         Json::array({row("Bronze", 20, Json::array(), 0, 0)})},
    };
    for (const Case &c : cases) {
        const Json digest = referralRulesDigest(c.rule);
        EXPECT_EQ(digest["rewards"], c.rows) << c.name << "\n" << digest["rewards"].dump();
    }
}

TEST(ReferralRules, PayoutFirstRatesAndOffset) {
    // Defaults: 50000 and 200, no factors, three currencies, offset 50, first rates = rates.
    const Json defaults = referralRulesDigest(baseRule(Json::array()));
    EXPECT_EQ(defaults["payout"].dump(), R"({"min_withdraw_config":50000,"withdrawal_fee_config":200,)"
                                         R"("rate_fee_config":{},"supported_currencies":["HKD","AUD","CNY"]})");
    EXPECT_EQ(defaults["server_count_offset"], 50);
    EXPECT_EQ(defaults["first_commission_rates"], Json::array());
    EXPECT_EQ(referralRulesDigest(baseRule({0.1, 0.05}))["first_commission_rates"], Json({0.1, 0.05}));

    // Every value set here differs from its default, so a silent fallback would show. The fee
    // keeps its text form "400", the currency 1 becomes the text "1", and the offset 12.9 is cut
    // to 12.
    Json given = baseRule({0.1});
    given["first_commission_rates"] = {0.125};
    given["min_withdraw_config"] = 100000;
    given["withdrawal_fee_config"] = "400";
    given["rate_fee_config"] = {{"CNY", 1.02}};
    given["supported_currencies"] = {1, "USD"};
    given["server_count_per_region_offset"] = 12.9;
    const Json digest = referralRulesDigest(given);
    EXPECT_EQ(digest["payout"].dump(), R"({"min_withdraw_config":100000,"withdrawal_fee_config":"400",)"
                                       R"("rate_fee_config":{"CNY":1.02},"supported_currencies":["1","USD"]})");
    EXPECT_EQ(digest["first_commission_rates"], Json({0.125}));
    EXPECT_EQ(digest["server_count_offset"], 12);
}

TEST(ReferralRules, RequiredListsAndTheirTypes) {
    struct Case {
        Json rule;
        std::string error;
    };
    // One list is erased and the other set to null, and both must be reported as missing. With an
    // empty rule the rates are the list that is named.
    Json noMembers = baseRule({0.1});
    noMembers.erase("referral_requirements");
    Json nullRevenue = baseRule({0.1});
    nullRevenue["revenue_requirements"] = nullptr;
    const Case cases[] = {
        {Json::object(), "API missing: default_commission_rates"},
        {noMembers, "API missing: referral_requirements"},
        {nullRevenue, "API missing: revenue_requirements"},
    };
    for (const Case &c : cases) EXPECT_EQ(errorOf([&] { referralRulesDigest(c.rule); }), c.error) << c.rule.dump();
    // In turn: a text among the rates, a fractional member count, a text as revenue, a number in
    // place of the rate list, and a rate too large to become a whole percentage. A fractional
    // revenue is not among them, since the tier rows accept 99.9.
    for (const Json &bad : {baseRule({0.1, "0.05"}), baseRule({0.1}, {0, 1.5}), baseRule({0.1}, {0}, {"1"}),
                            baseRule(0.1), baseRule({1e300})}) {
        EXPECT_EQ(errorOf([&] { referralRulesDigest(bad); }).rfind("format: ", 0), 0u) << bad.dump();
    }
}

TEST(ReferralRules, ShortDomainsNormalised) {
    struct Case {
        const char *name;
        Json rule;
        QStringList domains;
    };
    // Unlike the required lists, this one never fails in these cases: an absent or mistyped value
    // gives no domains, and unusable entries are dropped one by one. An entry is trimmed before it
    // is judged, so "   " goes the way of "", and " d.test " inside a map becomes "d.test".
    const Case cases[] = {
        {"texts trimmed, maps by domain, others dropped",
         Json{{"referral_short_domains",
               {"  a.test\t", {{"domain", "b.test"}}, 5, "", {{"host", "c.test"}}, "   ", {{"domain", " d.test "}}}}},
         {"a.test", "b.test", "d.test"}},
        {"order and repeats stay", Json{{"referral_short_domains", {"b.test", "a.test", "b.test"}}},
         {"b.test", "a.test", "b.test"}},
        {"absent", Json::object(), {}},
        {"not a list", Json{{"referral_short_domains", "a.test"}}, {}},
        {"inside a nested rule", Json{{"rule", {{"referral_short_domains", {"n.test"}}}}}, {"n.test"}},
    };
    for (const Case &c : cases) EXPECT_EQ(referralShortDomains(c.rule), c.domains) << c.name;
}

}  // namespace
}  // namespace orvo
