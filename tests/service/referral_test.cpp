#include "app/service/holder/app_cache.h"
#include "app/service/api/user_profile.h"
#include "tests/service/api_double.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace orvo {
namespace {

using test::envelopeReply;

const Json kAffiliate = Json{{"id", 7},           {"code", "ABC"},        {"tier", 3},
                             {"total_count", 3},  {"total_commission", 450},
                             {"status", "active"}, {"created_at", "2024-05-01T10:00:00Z"}};

const Json kRule = Json::parse(R"({
    "default_commission_rates": [0.1, 0.05, 0.02],
    "referral_requirements": [0, 10, 50],
    "revenue_requirements": [0, 100000, 500000],
    "referral_short_domains": [" r.test ", {"domain": "s.test"}]})");

// The facade and the account holder over the service double, with a cache of their own.
struct Referral : test::ApiDouble {
    static Json stored(const AppCache::Json &value) { return value ? *value : Json(nullptr); }
};

// ---- Facade: the common fetch

TEST_F(Referral, AffiliateFetchNeedsASessionAndIsReusedWhileTheDataIsFresh) {
    service.route("GET", QStringLiteral("/v1/affiliate"), envelopeReply(0, "ok", kAffiliate));
    Json answer = run(api.getReferralCode());
    EXPECT_EQ(answer, (Json{{"code", 401}, {"message", "Authentication required"}, {"data", nullptr}}));
    EXPECT_EQ(requests("GET", "/v1/affiliate"), 0);

    signIn();
    answer = run(api.getReferralCode());
    EXPECT_EQ(answer["code"], 0);
    EXPECT_EQ(answer["message"], "Referral code retrieved");
    EXPECT_EQ(answer["data"]["code"], "ABC");
    EXPECT_TRUE(api.isDataFresh());
    EXPECT_EQ(run(api.getReferralCode()), answer);
    EXPECT_EQ(requests("GET", "/v1/affiliate"), 1);

    // Past the window the service is asked again; a commission fetch renews the window
    // for every held envelope.
    clock.advance(301s);
    service.route("GET", QStringLiteral("/v1/commission"), envelopeReply(0, "ok", Json::object()));
    EXPECT_EQ(run(api.getCommissionStats())["message"], "Commission stats retrieved");
    EXPECT_EQ(run(api.getReferralCode())["data"]["code"], "ABC");
    EXPECT_EQ(requests("GET", "/v1/affiliate"), 1);
    clock.advance(301s);
    run(api.getReferralCode());
    EXPECT_EQ(requests("GET", "/v1/affiliate"), 2);

    // Sign-out drops the account's envelopes.
    api.clearReferralEnvelopes();
    EXPECT_FALSE(api.affiliateEnvelope());
}

TEST_F(Referral, RateLimitsAndRefusals) {
    signIn();
    // A 429 with nothing held is a plain failure.
    service.route("GET", QStringLiteral("/v1/commission"), envelopeReply(429, "slow down"));
    EXPECT_EQ(run(api.getCommissionStats()), (Json{{"code", 429}, {"message", "slow down"}, {"data", nullptr}}));

    service.route("GET", QStringLiteral("/v1/commission"),
                  envelopeReply(0, "ok", Json{{"total_earned", 5}, {"by_distance", {{"1", 500}, {"2", nullptr}}}}));
    EXPECT_EQ(run(api.fetchCommissionStats())["data"]["by_distance"], (Json{{"1", 500}, {"2", 0}}));

    // Held envelope: a rate-limited answer, by code or by message, gives the held data.
    clock.advance(301s);
    for (const auto &reply : {envelopeReply(429, "x"), envelopeReply(7, "Rate Limit reached")}) {
        service.route("GET", QStringLiteral("/v1/commission"), reply);
        const Json answer = run(api.fetchCommissionStats());
        EXPECT_EQ(answer["code"], 429);
        EXPECT_EQ(answer["message"], "Rate limit exceeded. Using cached data.");
        EXPECT_EQ(answer["data"]["total_earned"], 5);
    }
    // Another refusal is passed on, and the wrapper drops its data.
    service.route("GET", QStringLiteral("/v1/commission"), envelopeReply(3, "nope"));
    EXPECT_EQ(run(api.getCommissionStats()), (Json{{"code", 3}, {"message", "nope"}, {"data", nullptr}}));
    // A key such as x is left out of the levels rather than failing the summary.
    service.route("GET", QStringLiteral("/v1/commission"),
                  envelopeReply(0, "ok", Json{{"by_distance", {{"x", 1}, {"4", 9}}}}));
    EXPECT_EQ(run(api.getCommissionStats(true))["data"]["by_distance"], (Json{{"4", 9}}));
}

TEST_F(Referral, AMissingAffiliateFieldFailsTheDecodeAndTheUserMapCodeStandsIn) {
    Json broken = kAffiliate;
    broken.erase("status");
    service.route("GET", QStringLiteral("/v1/affiliate"), envelopeReply(0, "ok", broken));
    signIn(Json{{"id", "u1"}, {"referral_code", "FROMUSER"}});
    const Json answer = run(api.fetchAffiliateInfo());
    EXPECT_EQ(answer["code"], 500);
    EXPECT_EQ(answer["message"], "Unexpected error: API missing required field: status");
    EXPECT_FALSE(api.affiliateEnvelope());

    run(holder().loadReferralCode());
    EXPECT_EQ(holder().referralCode(), QStringLiteral("FROMUSER"));
    EXPECT_EQ(holder().referralTier(), 1);
    EXPECT_FALSE(holder().errorMessage());
}

TEST_F(Referral, ReferralCodeSourcesAndThePlaceholder) {
    // Nothing known: "..." only while busy.
    ApiProvider &p = holder();
    EXPECT_EQ(p.referralCode(), QString());
    p.setLoading(true);
    EXPECT_EQ(p.referralCode(), QStringLiteral("..."));
    p.setLoading(false);

    // Without a session and without a user map code the load reports its failure.
    run(p.loadReferralCode());
    EXPECT_EQ(p.errorMessage(), QStringLiteral("Failed to load referral code"));
    EXPECT_EQ(p.referralCode(), QString());
    EXPECT_EQ(requests("GET", "/v1/affiliate"), 0);

    // A user map code, even an empty one, stands in for the placeholder.
    signIn(Json{{"id", "u1"}, {"referral_code", ""}});
    ApiProvider withUser{api};
    withUser.setLoading(true);
    EXPECT_EQ(withUser.referralCode(), QString());
    withUser.setLoading(false);

    // The service's code and tier win, and the load clears the earlier error.
    service.route("GET", QStringLiteral("/v1/affiliate"), envelopeReply(0, "ok", kAffiliate));
    run(p.loadReferralCode());
    EXPECT_EQ(p.referralCode(), QStringLiteral("ABC"));
    EXPECT_EQ(p.referralTier(), 3);
    EXPECT_FALSE(p.errorMessage());
    EXPECT_FALSE(p.isLoading());
}

TEST_F(Referral, DomainsFromTheRuleDocument) {
    ApiProvider &p = holder();
    service.route("GET", QStringLiteral("/v1/public/rule"), envelopeReply(0, "ok", Json{{"rule", kRule}}));
    run(p.loadReferralDomains());
    EXPECT_EQ(p.referralDomains(), (QStringList{"r.test", "s.test"}));
    EXPECT_EQ(notified, 1);
    // The same list again notifies nobody, and the kept document asks nothing.
    run(p.loadReferralDomains());
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(requests("GET", "/v1/public/rule"), 1);
}

TEST_F(Referral, ARuleReplyWithoutARuleKeepsTheDomains) {
    ApiProvider &p = holder();
    service.route("GET", QStringLiteral("/v1/public/rule"), envelopeReply(0, "ok", Json{{"rules", Json::array()}}));
    Json answer = run(api.getRule());
    EXPECT_EQ(answer, (Json{{"code", 500}, {"message", "Unexpected error: No rule found"}, {"data", nullptr}}));
    // A success without data is a failure too, never a document.
    service.route("GET", QStringLiteral("/v1/public/rule"), envelopeReply(0, ""));
    answer = run(api.getRule());
    EXPECT_EQ(answer, (Json{{"code", 500}, {"message", "Failed to get rule"}, {"data", nullptr}}));
    EXPECT_FALSE(api.ruleEnvelope());
    run(p.loadReferralDomains());
    EXPECT_TRUE(p.referralDomains().isEmpty());
    EXPECT_EQ(notified, 0);
    EXPECT_FALSE(p.errorMessage());
    EXPECT_EQ(requests("GET", "/v1/public/rule"), 3);
}

TEST_F(Referral, StatisticsFromTheCacheThenFromTheDownline) {
    signIn();
    cache->setReferralStats(Json{{"levels", 1}, {"downline", Json::array()}});
    service.route("POST", QStringLiteral("/v1/affiliate"),
                  envelopeReply(0, "ok", Json::parse(R"({"levels": 2, "downline": [[{"id": 1, "code": "K"}]]})")));
    ApiProvider &p = holder();
    QMap<QString, QString> seenFirst;
    QObject::connect(&p, &ApiProvider::changed, [&] {
        if (seenFirst.isEmpty()) seenFirst = p.referralStats();
    });
    run(p.loadReferralStats());
    EXPECT_EQ(seenFirst.value("levels"), QStringLiteral("1"));
    EXPECT_EQ(p.referralStats().value("levels"), QStringLiteral("2"));
    const Json downline = Json::parse(p.referralStats().value("downline").toStdString());
    EXPECT_EQ(downline[0][0]["code"], "K");
    EXPECT_EQ(stored(cache->cachedReferralStats())["levels"], 2);
    // The request had no depth.
    ASSERT_EQ(requests("POST", "/v1/affiliate"), 1);
    EXPECT_EQ(service.requestsTo("/v1/affiliate").front().body, QByteArray("{}"));

    // Once the holder has statistics the cached copy is not applied; within the window
    // the held downline answers.
    cache->setReferralStats(Json{{"levels", 9}});
    run(p.loadReferralStats());
    EXPECT_EQ(p.referralStats().value("levels"), QStringLiteral("2"));
    EXPECT_EQ(requests("POST", "/v1/affiliate"), 1);
}

TEST_F(Referral, CommissionsCacheFirstThenFreshAndForced) {
    signIn();
    cache->setCommissionStats(Json::object());
    cache->setCommissionHistory(Json::array());
    service.route("GET", QStringLiteral("/v1/commission"),
                  envelopeReply(0, "ok", Json{{"total_earned", 10}, {"by_distance", {{"1", 500}, {"2", nullptr}}}}));
    service.route("POST", QStringLiteral("/v1/commission"), envelopeReply(0, "ok", Json::parse(R"({"total": 1,
        "commissions": [{"id": 5, "amount": 125, "distance": 1, "created_at": "2024-03-01T12:00:00+01:00"}]})")));
    ApiProvider &p = holder();
    // What the holder shows before the replies arrive: the cached summary (whatever it
    // holds) but not an empty cached history.
    std::optional<Json> firstStats;
    std::optional<size_t> firstHistory;
    QObject::connect(&p, &ApiProvider::changed, [&] {
        if (!firstStats) {
            firstStats = p.commissionStats() ? *p.commissionStats() : Json(nullptr);
            firstHistory = p.commissions().size();
        }
    });
    run(p.loadCommissions());
    EXPECT_EQ(firstStats, Json::object());
    EXPECT_EQ(firstHistory, 0u);
    ASSERT_TRUE(p.commissionStats());
    EXPECT_EQ((*p.commissionStats())["by_distance"], (Json{{"1", 500}, {"2", 0}}));
    ASSERT_EQ(p.commissions().size(), 1u);
    EXPECT_EQ((*p.commissions()[0])["created_at"], "2024-03-01T11:00:00Z");
    EXPECT_EQ(stored(cache->cachedCommissionStats())["total_earned"], 10);
    EXPECT_EQ(stored(cache->cachedCommissionHistory()).size(), 1u);

    // Within the window the held envelopes answer; forced, both are asked again.
    run(p.loadCommissions());
    EXPECT_EQ(requests("GET", "/v1/commission") + requests("POST", "/v1/commission"), 2);
    run(p.loadCommissions(true));
    EXPECT_EQ(requests("GET", "/v1/commission"), 2);
    EXPECT_EQ(requests("POST", "/v1/commission"), 2);

    // A refusal leaves what is shown and reports nothing.
    service.route("GET", QStringLiteral("/v1/commission"), envelopeReply(9, "down"));
    service.route("POST", QStringLiteral("/v1/commission"), envelopeReply(9, "down"));
    run(p.loadCommissions(true));
    EXPECT_EQ((*p.commissionStats())["total_earned"], 10);
    EXPECT_EQ(p.commissions().size(), 1u);
    EXPECT_FALSE(p.errorMessage());
}

TEST_F(Referral, DownlineAlwaysAsksWithTheTierAsDepth) {
    signIn();
    service.route("GET", QStringLiteral("/v1/affiliate"), envelopeReply(0, "ok", kAffiliate));
    service.route("POST", QStringLiteral("/v1/affiliate"), envelopeReply(0, "ok", Json::parse(R"({"levels": 3,
        "downline": [[{"id": 1}, {"id": 2, "created_at": "2001-01-01T00:00:00Z"}], null, [{"id": 3}]]})")));
    ApiProvider &p = holder();
    run(p.loadReferralCode());
    run(p.loadDownline());
    run(p.loadDownline());
    ASSERT_EQ(requests("POST", "/v1/affiliate"), 2);
    for (const auto &r : service.requestsTo("/v1/affiliate"))
        if (r.method == "POST") {
            EXPECT_EQ(r.body, QByteArray(R"({"depth":3})"));
        }
    EXPECT_EQ(p.downlineCountsByLevel(), (QMap<int, int>{{0, 2}, {1, 0}, {2, 1}}));
    // Members that came without a time got the time of decoding: new this month.
    EXPECT_EQ(p.newDownlineThisMonth(), (QMap<int, int>{{0, 1}, {1, 0}, {2, 1}}));
    EXPECT_EQ(stored(cache->cachedDownline())["levels"], 3);

    // The depth-less statistics fetch is answered by the slot the depth fetch filled.
    EXPECT_EQ(run(api.getReferralStats())["data"]["levels"], 3);
    EXPECT_EQ(requests("POST", "/v1/affiliate"), 2);
}

TEST_F(Referral, NewMembersAreCountedFromTheStartOfTheMonthInUtc) {
    // Just past the start of next month, UTC.
    const QDateTime now = nowUtc();
    const QDate next = now.date().addMonths(1);
    const QDateTime start(QDate(next.year(), next.month(), 1), QTime(0, 0), Qt::UTC);
    clock.advance(std::chrono::milliseconds(now.msecsTo(start) + 30'000));
    const auto at = [&](qint64 seconds, int offsetHours = 0) {
        const QDateTime t = start.addSecs(seconds).toOffsetFromUtc(offsetHours * 3600);
        QString text = t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
        if (offsetHours != 0) text += (offsetHours > 0 ? "+" : "-") + QStringLiteral("%1:00").arg(qAbs(offsetHours), 2, 10, QLatin1Char('0'));
        return text.toStdString();
    };
    Json level0 = Json::array();
    level0.push_back({{"created_at", at(-1) + "Z"}});      // last second of the old month
    level0.push_back({{"created_at", at(0)}});             // no zone: UTC, the first instant
    level0.push_back({{"created_at", at(-3600, 2)}});      // day 1 on its own clock, the old month in UTC
    level0.push_back({{"created_at", at(3600, -5)}});      // the old month's last day on its own clock
    level0.push_back({{"created_at", "yesterday"}});
    level0.push_back({{"id", 1}});
    level0.push_back(nullptr);
    Json level2 = Json::array({Json{{"created_at", at(5 * 86400) + "Z"}}});
    cache->setDownline(Json{{"levels", 3}, {"downline", {level0, nullptr, level2}}});

    signIn();
    service.route("POST", QStringLiteral("/v1/affiliate"), envelopeReply(5, "busy"));
    ApiProvider &p = holder();
    run(p.loadDownline());
    EXPECT_EQ(p.newDownlineThisMonth(), (QMap<int, int>{{0, 2}, {1, 0}, {2, 1}}));
    EXPECT_EQ(p.downlineCountsByLevel(), (QMap<int, int>{{0, 7}, {1, 0}, {2, 1}}));

    // Without a "downline" list both views are empty.
    cache->setDownline(Json{{"levels", 0}});
    ApiProvider other{api};
    other.attachCache(cache.get());
    run(other.loadDownline());
    EXPECT_TRUE(other.newDownlineThisMonth().isEmpty());
    EXPECT_TRUE(other.downlineCountsByLevel().isEmpty());
}

// ---- Rules and tiers

TEST_F(Referral, RulesBuildTheDigestAndAreRefreshedAfterAnHour) {
    signIn();
    service.route("GET", QStringLiteral("/v1/public/rule"), envelopeReply(0, "ok", Json{{"rule", kRule}}));
    service.route("GET", QStringLiteral("/v1/commission"), envelopeReply(0, "ok", Json{{"total_earned", 3}}));
    ApiProvider &p = holder();
    run(p.loadReferralRules());
    ASSERT_EQ(p.referralTierCount(), 3);
    EXPECT_EQ((*p.referralTiers()[2])["name"], "Gold");
    EXPECT_EQ(p.firstCommissionPercent(), 10);
    EXPECT_EQ(p.serverCountOffset(), 50);
    EXPECT_EQ((*p.payoutConfig())["min_withdraw_config"], 50000);
    EXPECT_EQ((*p.commissionStats())["total_earned"], 3);
    const Json digest = stored(cache->cachedReferralRules());
    EXPECT_EQ(digest["rewards"].size(), 3u);
    EXPECT_EQ(digest["first_commission_rates"], Json({0.1, 0.05, 0.02}));

    // Within the hour neither the digest nor the document is asked for again.
    clock.advance(30min);
    run(p.loadReferralRules());
    EXPECT_EQ(requests("GET", "/v1/public/rule"), 1);

    // Older than an hour: the document is fetched again and the digest rebuilt.
    Json changed = kRule;
    changed["default_commission_rates"] = {0.2, 0.1};
    changed["server_count_per_region_offset"] = 7;
    service.route("GET", QStringLiteral("/v1/public/rule"), envelopeReply(0, "ok", Json{{"rule", changed}}));
    clock.advance(31min);
    run(p.loadReferralRules());
    EXPECT_EQ(requests("GET", "/v1/public/rule"), 2);
    EXPECT_EQ(p.referralTierCount(), 2);
    EXPECT_EQ(p.firstCommissionPercent(), 20);
    EXPECT_EQ(p.serverCountOffset(), 7);
    EXPECT_EQ(stored(cache->cachedReferralRules())["server_count_offset"], 7);

    // A holder of a later run shows the stored digest at once and, not knowing its age,
    // refreshes it; a failed refresh keeps what is shown and reports nothing.
    service.route("GET", QStringLiteral("/v1/public/rule"), envelopeReply(0, "ok", Json{{"rule", Json::object()}}));
    clock.advance(61min);
    ApiProvider later{api};
    later.attachCache(cache.get());
    run(later.loadReferralRules());
    EXPECT_EQ(requests("GET", "/v1/public/rule"), 3);
    EXPECT_EQ(later.referralTierCount(), 2);
    EXPECT_EQ(later.serverCountOffset(), 7);
    EXPECT_FALSE(later.errorMessage());
}

TEST_F(Referral, ARuleMissingARequiredListIsReportedAndChangesNothing) {
    Json broken = kRule;
    broken.erase("referral_requirements");
    broken["server_count_per_region_offset"] = 3;
    service.route("GET", QStringLiteral("/v1/public/rule"), envelopeReply(0, "ok", Json{{"rule", broken}}));
    ApiProvider &p = holder();
    run(p.loadReferralRules());
    EXPECT_EQ(p.errorMessage(), QStringLiteral("API missing: referral_requirements"));
    EXPECT_EQ(p.referralTierCount(), 0);
    EXPECT_FALSE(p.payoutConfig());
    EXPECT_EQ(p.serverCountOffset(), 50);
    EXPECT_FALSE(cache->cachedReferralRules());
    EXPECT_EQ(notified, 1);

    // An empty rate list builds no rows and stores no digest, but sets the rest.
    broken = kRule;
    broken["default_commission_rates"] = Json::array();
    broken["server_count_per_region_offset"] = 3;
    service.route("GET", QStringLiteral("/v1/public/rule"), envelopeReply(0, "ok", Json{{"rule", broken}}));
    clock.advance(61min);
    run(p.loadReferralRules());
    EXPECT_EQ(p.referralTierCount(), 0);
    EXPECT_EQ(p.serverCountOffset(), 3);
    EXPECT_TRUE(p.payoutConfig());
    EXPECT_FALSE(p.firstCommissionPercent());
    EXPECT_FALSE(cache->cachedReferralRules());
}

// ---- Sign-out

TEST_F(Referral, SignOutClearsEveryReferralCommissionAndDownlineCache) {
    signIn();
    service.route("GET", QStringLiteral("/v1/affiliate"), envelopeReply(0, "ok", kAffiliate));
    service.route("POST", QStringLiteral("/v1/affiliate"), envelopeReply(0, "ok", Json::parse(R"({"levels": 1, "downline": [[]]})")));
    service.route("GET", QStringLiteral("/v1/commission"), envelopeReply(0, "ok", Json{{"total_earned", 1}}));
    service.route("POST", QStringLiteral("/v1/commission"), envelopeReply(0, "ok", Json::parse(R"({"commissions": [{"id": 1}]})")));
    service.route("GET", QStringLiteral("/v1/public/rule"), envelopeReply(0, "ok", Json{{"rules", {kRule}}}));
    ApiProvider &p = holder();
    run(p.loadReferralCode());
    run(p.loadReferralStats());
    run(p.loadCommissions());
    run(p.loadDownline());
    run(p.loadReferralRules());
    ASSERT_TRUE(cache->cachedReferralStats() && cache->cachedCommissionStats() && cache->cachedCommissionHistory() &&
                cache->cachedDownline() && cache->cachedReferralRules());

    // What sign-out runs in the facade and in the holder.
    api.clearReferralEnvelopes();
    p.resetAccountState();
    EXPECT_FALSE(cache->cachedReferralStats() || cache->cachedCommissionStats() || cache->cachedCommissionHistory() ||
                 cache->cachedDownline() || cache->cachedReferralRules());
    for (const char *key : {"cached_referral_stats", "cached_commission_stats", "cached_commission_history",
                            "cached_downline_data", "cached_referral_rules"})
        EXPECT_FALSE(cachePrefs.contains(QStringLiteral("hestral.orvovpn.v1.") + key)) << key;
    EXPECT_EQ(p.referralCode(), QString());
    EXPECT_TRUE(p.referralStats().isEmpty() && p.commissions().empty() && p.referralTiers().empty());
    EXPECT_FALSE(p.commissionStats() || p.downline() || p.payoutConfig());
    EXPECT_EQ(p.serverCountOffset(), 50);
    EXPECT_FALSE(api.affiliateEnvelope());
    // The next account's first loads ask the service; the rule document is not the
    // account's and stays.
    run(p.loadCommissions());
    EXPECT_EQ(requests("GET", "/v1/commission"), 2);
    EXPECT_TRUE(api.ruleEnvelope());
}

}  // namespace
}  // namespace orvo
