/*
 * Exercises how ApiProvider handles the membership, the configuration, the server list and the
 * zone, along with the records it decodes and the facade beneath it. The record tests are plain
 * decode and encode checks; the others run on a fixture where a service double answers HTTP
 * routes, a store in memory backs the cache and a fake tunnel reports the status a test gives it.
 * A typical fixture test makes an endpoint usable, signs in, builds the holder over a loaded
 * cache, sets the answers and drives the coroutines to their end. Results are then read where they
 * should have arrived: provider getters, user map, cache, stored preferences and the requests the
 * double received. A second fixture slows discovery down, so that a configuration is asked for
 * while the start-up still runs.
 */
#include "app/service/holder/api_provider.h"
#include "app/service/facade/api_service.h"
#include "app/service/holder/app_cache.h"
#include "app/service/core/clock.h"
#include "app/service/discovery/discovery_run.h"
#include "app/service/discovery/endpoint_discovery.h"
#include "app/service/api/member_api.h"
#include "app/service/requests/network_manager.h"
#include "app/service/core/outside_json.h"
#include "app/service/storage/preferences.h"
#include "app/service/api/server_api.h"
#include "app/service/transport/shared_http_client.h"
#include "app/service/discovery/signposts.h"
#include "app/service/core/tunnel_control.h"
#include "app/service/api/user_profile.h"
#include "tests/service/api_double.h"
#include "tests/support/log_capture.h"
#include "tests/support/run_task.h"
#include "tests/support/service_double.h"


#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <limits>

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace orvo {
namespace {

using test::envelope;

// One path serves two purposes: GET answers the membership and POST the configuration, so the
// request counters of the fixture have to separate them by method.
const QString kMember = QStringLiteral("/v1/member");
const QString kServers = QStringLiteral("/v1/public/server");

// Gives the full name under which a value is stored, so key("selected_zone") is
// "hestral.orvovpn.v1.selected_zone". With it a test can seed or read the store without going
// through the cache.
QString key(const char *name) { return QStringLiteral("hestral.orvovpn.v1.") + QLatin1String(name); }

QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

// The byte counts show the rounding: 2'999'999'999 has to read as 2 GB, because a started gigabyte
// is dropped, while 10'000'000'000 is exactly 10 GB. Key order counts when two ordered_json
// objects are compared, so keep it as it is.
Json usage(bool overQuota, Json allowed = Json::array()) {
    return Json{{"month_bytes", 2'999'999'999LL}, {"cap_bytes", 10'000'000'000LL}, {"show_warning", true},
                {"over_quota", overQuota}, {"allowed_countries", std::move(allowed)}, {"resets_at", "2030-02-01"}};
}

// Leaves out created_at, which lets ApplyAndRestoreTable check that the applied map has that key
// anyway, holding null. The id is a number here, although the Membership record keeps it as text.
Json memberData(const char *status, const char *expiry, bool overQuota = false, Json allowed = Json::array()) {
    return Json{{"id", 7}, {"status", status}, {"expired_at", expiry}, {"updated_at", "2024-05-01T00:00:00Z"},
                {"paid", true}, {"usage", usage(overQuota, std::move(allowed))}};
}

// Tests write the status directly to play a tunnel that is up or down. stopTunnel completes
// without touching it, so a test that wants the tunnel down has to set "STOPPED" itself.
class FakeTunnel : public TunnelControl {
public:
    QString status = QStringLiteral("STOPPED");
    QString tunnelStatus() const override { return status; }
    bool tunnelBusy() const override { return false; }
    QCoro::Task<void> stopTunnel() override { co_return; }
};

// ---- Records

TEST(MembershipRecord, DecodesDefaultsTextFormsAndRejectsWrongTypes) {
    // An empty object is valid input and gives the defaults. Comparing the dumped text checks the
    // order of the keys as well as their presence.
    const Membership empty = Membership::fromJson(Json::object());
    EXPECT_EQ(empty.status, QStringLiteral("inactive"));
    EXPECT_EQ(empty.id, QString());
    EXPECT_FALSE(empty.paid || empty.overQuota || empty.showWarning);
    EXPECT_EQ(empty.toJson().dump(),
              R"({"id":"","status":"inactive","expired_at":"","updated_at":"","paid":false,)"
              R"("usage":{"month_bytes":0,"cap_bytes":0,"show_warning":false,"over_quota":false,)"
              R"("allowed_countries":[],"resets_at":""}})");

    // Numbers are accepted where text is expected for id, expired_at, resets_at and the country
    // entries: 12 becomes "12" and the 7 in the list becomes "7". A null counts as absent, so
    // status falls back to "inactive". Keys the record does not know, such as created_at, are
    // dropped on encoding.
    const Membership loose = Membership::fromJson(Json::parse(
        R"({"id":12,"status":null,"expired_at":1700000000,"paid":null,"created_at":"x",
            "usage":{"month_bytes":1.9,"cap_bytes":5,"allowed_countries":["US",7],"resets_at":3}})"));
    EXPECT_EQ(loose.id, QStringLiteral("12"));
    EXPECT_EQ(loose.status, QStringLiteral("inactive"));
    EXPECT_EQ(loose.expiredAt, QStringLiteral("1700000000"));
    EXPECT_EQ(loose.monthBytes, 1);  // rounded down
    EXPECT_EQ(loose.capBytes, 5);
    EXPECT_EQ(loose.allowedCountries, (QStringList{QStringLiteral("US"), QStringLiteral("7")}));
    EXPECT_EQ(loose.resetsAt, QStringLiteral("3"));
    EXPECT_FALSE(loose.toJson().contains("created_at"));

    // A usage that is no object, or a country list that is no array, is ignored and leaves the
    // defaults. That is milder than a wrong scalar inside usage, which throws in the table below.
    EXPECT_EQ(Membership::fromJson(Json{{"usage", "none"}}).monthBytes, 0);
    EXPECT_TRUE(Membership::fromJson(Json{{"usage", {{"allowed_countries", "US"}}}}).allowedCountries.isEmpty());

    // The status is stricter than the id: a number throws here, while the id above took one. Text
    // is not converted to a count or a flag either, and the last entry has a root that is no
    // object.
    const char *bad[] = {
        R"({"status":1})", R"({"paid":"yes"})", R"({"usage":{"month_bytes":"5"}})",
        R"({"usage":{"cap_bytes":true}})", R"({"usage":{"show_warning":1}})", R"({"usage":{"over_quota":"true"}})",
        R"([])",
    };
    for (const char *text : bad) {
        SCOPED_TRACE(text);
        EXPECT_THROW(Membership::fromJson(Json::parse(text)), FormatError);
    }
}

TEST(ServerRecord, DecodesInOrderAndRejectsWrongTypes) {
    // A time without a zone is taken as UTC, and one with an offset is converted: 03:04:05+01:00
    // comes out as 02:04:05Z. A missing status means "active" here, the opposite of the membership
    // default.
    const ServerEntry s = ServerEntry::fromJson(Json::parse(
        R"({"id":3,"zone":"JP","addr":"jp1.test","city":"Tokyo","country":"JP","premium":true,
            "created_at":"2024-01-02T03:04:05","updated_at":"2024-01-02T03:04:05+01:00"})"));
    EXPECT_EQ(s.status, QStringLiteral("active"));
    EXPECT_EQ(s.createdAt, utc(2024, 1, 2, 3, 4, 5));
    EXPECT_EQ(s.toJson().dump(),
              R"({"id":3,"zone":"JP","addr":"jp1.test","city":"Tokyo","country":"JP","status":"active",)"
              R"("premium":true,"created_at":"2024-01-02T03:04:05Z","updated_at":"2024-01-02T02:04:05Z"})");
    const ServerEntry bare = ServerEntry::fromJson(Json::object());
    // Without created_at the entry takes the current time. The five seconds allow for the clock
    // being read twice, once while decoding and once here.
    EXPECT_LE(qAbs(bare.createdAt.secsTo(nowUtc())), 5);

    // Unlike in the membership record, the id has to be a whole number, so both "3" and 1.5 throw.
    // The times have to be text that can be read as a time, so a number of seconds is refused too.
    const char *bad[] = {R"({"id":"3"})", R"({"id":1.5})", R"({"zone":5})", R"({"premium":"no"})",
                         R"({"created_at":"yesterday"})", R"({"updated_at":1700000000})"};
    for (const char *text : bad) {
        SCOPED_TRACE(text);
        EXPECT_THROW(ServerEntry::fromJson(Json::parse(text)), FormatError);
    }
}

// ---- The holder over the facade, the cache and the service double

// One store in memory for whatever keeps values; no session store and no discovery run
// until a test asks for them.
struct MembershipTest : test::ApiDoubleOver<MemoryPreferences> {
    // The base fixture is given the address of this object, so writing its status changes what the
    // provider sees at its next question.
    FakeTunnel tunnel;

    // The switches start a test with neither endpoint nor loaded cache. Each test then opts in
    // through useEndpoint, signIn, and makeHolder or loadCache, which makes the cases without a
    // session or an endpoint possible.
    MembershipTest()
        : ApiDoubleOver({.discoveryRun = false, .sessionStore = false, .endpointAtStart = false,
                         .cacheAtStart = false, .cacheOverPrefs = true}) {
        // Short pauses keep the failing replies of RefreshOutcomes well inside the 20 s that
        // refresh() allows.
        timings.timings().retryPauseStep = 50ms;
        tunnelHolder = &tunnel;
    }

    // The default user map has no membership keys, so an is_membership found later was written by
    // the provider. The map is shared as const, which means a change takes a new map and not an
    // edit in place.
    void signIn(Json user = Json{{"id", "u1"}, {"status", "active"}}) {
        api.setToken(QStringLiteral("tok"));
        api.setUserMap(std::make_shared<const Json>(std::move(user)));
        // Has to follow setToken, since it hands the token held by the facade on to the network
        // layer.
        api.pushTokenToNetwork();
    }
    // The holder wired as the root view wires it, over a cache that has loaded.
    void makeHolder() {
        loadCache();
        // A failed ASSERT in a helper returns only from that helper, so the failure has to be
        // looked up here before going on with a cache that did not load.
        if (HasFatalFailure()) return;
        // Drops the holder of the previous round first. The table tests call this once per case,
        // and a surviving provider would carry its membership into the next one.
        provider.reset();
        holder();
    }
    // Routing the same method and path again replaces the earlier answer, which is how a test lets
    // the service change its mind halfway.
    void memberAnswers(test::DoubleReply reply) { service.route("GET", kMember, std::move(reply)); }
    void configAnswers(const char *config) {
        service.route("POST", kMember, test::DoubleReply::json(envelope(0, QStringLiteral("ok"), Json{{"config", config}})));
    }
    // Counts the configuration fetches since the test began. A new route does not reset the
    // number, so the tests compare running totals such as 1, 2, 3.
    int posts() const {
        int n = 0;
        for (const auto &r : service.requestsTo(kMember.toUtf8())) n += r.method == "POST";
        return n;
    }
    int gets(const QString &path) const {
        int n = 0;
        for (const auto &r : service.requestsTo(path.toUtf8())) n += r.method == "GET";
        return n;
    }
    // Returns a copy, with null standing for no user map. As the copy can be written to,
    // user()["x"] gives null for a missing key where a const object would not allow the lookup.
    Json user() const { return provider->currentUser() ? *provider->currentUser() : Json(nullptr); }
    // A refresh that does not end within 20 s fails the test. The ASSERT ends only this helper,
    // and the calling test goes on.
    void refresh() { ASSERT_TRUE(test::runTask(provider->refreshMembership(), 20s)); }
    // There are two layers of optional: the outer is empty when the task did not end in time, the
    // inner when there is no configuration. Both come out as std::nullopt.
    std::optional<QString> getConfig() { return test::runTask(provider->getConfig(), 20s).value_or(std::nullopt); }
};

TEST_F(MembershipTest, FacadeAnswersMembershipAndServerMaps) {
    // Without an endpoint the request routine raises; the facade answers it as a map.
    signIn();
    Json answer;
    bool done = false;
    // The lambda and its coroutine work on the locals by reference, so the wait below has to see
    // done before the test may leave this scope.
    test::spawn([&]() -> QCoro::Task<void> {
        answer = co_await api.getMembership();
        done = true;
    });
    ASSERT_TRUE(test::waitUntil([&] { return done; }, 5s));
    EXPECT_EQ(answer["code"], 500);
    EXPECT_TRUE(QString::fromStdString(answer["message"].get<std::string>())
                    .startsWith(QStringLiteral("Failed to get membership info: ")));
    EXPECT_TRUE(answer["data"].is_null());
    answer = test::runTask(api.getServers()).value();
    // The two answers differ in shape: the membership map has code, message and data, while the
    // server map adds a status text and keeps its list under "servers".
    EXPECT_EQ(answer["status"], "error");
    EXPECT_TRUE(QString::fromStdString(answer["message"].get<std::string>())
                    .startsWith(QStringLiteral("Failed to get servers: ")));

    useEndpoint();
    memberAnswers(test::DoubleReply::json(envelope(0, QStringLiteral("fine"), Json{{"id", 3}, {"status", "active"}})));
    answer = test::runTask(api.getMembership()).value();
    EXPECT_EQ(answer["code"], 0);
    // The text is the facade's own; the "fine" sent by the service is not passed on.
    EXPECT_EQ(answer["message"], "Membership info retrieved");
    EXPECT_EQ(answer["data"], Membership::fromJson(Json{{"id", 3}, {"status", "active"}}).toJson());
    // The refusal carries no message, so the facade fills in its own text but keeps the code 403.
    memberAnswers(test::DoubleReply::json(envelope(403, QString())));
    answer = test::runTask(api.getMembership()).value();
    EXPECT_EQ(answer, Json::parse(R"({"code":403,"message":"Failed to get membership info","data":null})"));

    // Bare list and {"servers": [...]} give the same list; anything else an empty one.
    const Json list = Json::array({Json{{"id", 1}, {"zone", "JP"}, {"created_at", "2024-01-01T00:00:00Z"},
                                        {"updated_at", "2024-01-01T00:00:00Z"}}});
    // Holds the result for the bare list, the first shape in the loop, so that the wrapped shape
    // can be compared with it.
    std::optional<Json> first;
    for (const Json &data : {list, Json{{"servers", list}}, Json{{"other", list}}}) {
        SCOPED_TRACE(data.dump());
        service.route("GET", kServers, test::DoubleReply::json(envelope(0, QStringLiteral("s"), data)));
        answer = test::runTask(api.getServers()).value();
        EXPECT_EQ(answer["status"], "success");
        EXPECT_EQ(answer["message"], "Servers retrieved successfully");
        // contains() is false for an array, so the bare list passes this test and reaches the
        // branches below.
        if (data.contains("other")) {
            EXPECT_EQ(answer["servers"], Json::array());
        } else if (!first) {
            first = answer["servers"];
            EXPECT_EQ((*first)[0]["zone"], "JP");
        } else {
            EXPECT_EQ(answer["servers"], *first);
        }
    }
    service.route("GET", kServers, test::DoubleReply::json(envelope(503, QString())));
    EXPECT_EQ(test::runTask(api.getServers()).value().dump(),
              R"({"status":"error","code":503,"message":"Failed to get servers","servers":null})");
    // The server list is public: it is asked without a session too.
    api.setToken(std::nullopt);
    service.route("GET", kServers, test::DoubleReply::json(envelope(0, QStringLiteral("s"), list)));
    EXPECT_EQ(test::runTask(api.getServers()).value()["code"], 0);
    // Earlier requests in this test were sent with a session, so only the last one tells whether
    // the header is left out.
    EXPECT_FALSE(service.requestsTo(kServers.toUtf8()).last().hasHeader("Authorization"));
}

// Applies one membership per row, checks each place it should have reached, then lets a second
// provider restore it from the store. This pins down that apply and restore agree, and where they
// differ on purpose: a past or a missing expiry.
TEST_F(MembershipTest, ApplyAndRestoreTable) {
    struct Case {
        const char *name;
        Json data;
        std::optional<QDateTime> expiry;  // membershipExpiryTime after apply
        bool member;                      // "is_membership" after apply
        // Not simply the opposite of member: the row without an expiry expects true for both, as
        // its status is active but no expiry is known.
        bool expiredNow;
        Json restoredMember;  // "is_membership" after restore (null: the user map keeps none)
    };
    // The first two rows name the same moment, since 08:00 at +08:00 is 00:00 UTC. In the third
    // the date is in the future and the status alone denies the membership; in the fourth it is
    // the other way round.
    const Case cases[] = {
        {"zone-less expiry is UTC", memberData("active", "2030-01-01T00:00:00"), utc(2030, 1, 1), true, false, true},
        {"offset expiry", memberData("active", "2030-01-01T08:00:00+08:00"), utc(2030, 1, 1), true, false, true},
        {"inactive status", memberData("inactive", "2030-01-01T00:00:00Z"), utc(2030, 1, 1), false, false, false},
        {"active but past", memberData("active", "2020-01-01T00:00:00Z"), utc(2020, 1, 1), false, true, false},
        // Without a stored expiry the restore leaves the user map as it was.
        {"no expiry", memberData("active", ""), std::nullopt, true, true, Json()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the store before makeHolder loads the cache from it; otherwise a row would start
        // with the membership the previous one had saved.
        prefs = MemoryPreferences();
        signIn();
        makeHolder();
        provider->applyMembership(c.data);
        ASSERT_TRUE(provider->membership());
        const Json &map = *provider->membership();
        std::vector<std::string> keys;
        for (auto it = map.begin(); it != map.end(); ++it) keys.push_back(it.key());
        EXPECT_EQ(keys, (std::vector<std::string>{"id", "status", "expired_at", "created_at", "updated_at", "paid", "usage"}));
        // The applied map keeps the id as the number 7, whereas a Membership record would hold it
        // as the text "7".
        EXPECT_EQ(map["id"], 7);
        EXPECT_TRUE(map["created_at"].is_null());
        EXPECT_EQ(map["usage"], usage(false));
        EXPECT_EQ(provider->membershipExpiryTime(), c.expiry);
        EXPECT_EQ(user()["is_membership"], c.member);
        EXPECT_EQ(user()["expired_at"], c.data["expired_at"]);
        EXPECT_EQ(provider->isMembershipExpired(), c.expiredNow);
        EXPECT_EQ(provider->isMember(), c.member);
        EXPECT_EQ(provider->monthUsageGb(), 2);
        EXPECT_EQ(provider->monthCapGb(), 10);
        EXPECT_TRUE(provider->showQuotaWarning());
        // An empty expiry gives no time and does not throw, which is what the last row relies on.
        EXPECT_EQ(ApiProvider::parseServerTime(c.data["expired_at"]), c.expiry);
        ASSERT_TRUE(cache->cachedMembership());
        EXPECT_EQ(*cache->cachedMembership(), map);

        // A later launch restores the same from the stored cache.
        ApiProvider next{api};
        // A second cache over the same store sees only what the first one wrote there. It is
        // loaded before being attached, so the restore has happened by the time attachCache
        // returns.
        AppCache stored{prefs, AppCache::RouteModeSink{}};
        ASSERT_TRUE(test::runTask(stored.whenLoaded()));
        next.attachCache(&stored);
        ASSERT_TRUE(next.membership());
        EXPECT_EQ(*next.membership(), map);
        EXPECT_EQ(next.monthUsageGb(), 2);
        // A missing user map and a missing key both read as null here, which is what the row
        // without an expiry expects.
        EXPECT_EQ(next.currentUser() ? next.currentUser()->value("is_membership", Json()) : Json(), c.restoredMember);
        // A past expiry is not taken over: the field stays as it was.
        EXPECT_EQ(next.membershipExpiryTime(), c.expiredNow ? std::nullopt : c.expiry);
        EXPECT_EQ(next.isMembershipExpired(), c.expiredNow);
        // The cache is declared after the provider and is therefore destroyed first, so the
        // provider has to let go of it before the scope ends.
        next.attachCache(nullptr);
    }
}

TEST_F(MembershipTest, ARestoreWithoutAStoredExpiryLeavesTheUserMap) {
    // The profile knows the expiry; the cached membership came without one.
    const Json profile{{"id", "u1"}, {"is_membership", true}, {"expired_at", "2030-01-01T00:00:00Z"}};
    signIn(profile);
    loadCache();
    // Written straight to the cache before the holder exists, so the provider meets this
    // membership by restoring it and not by applying it.
    ASSERT_TRUE(cache->setMembership(memberData("active", "")));
    ASSERT_EQ(cache->membershipExpiredAt().value_or(QString()), QString());
    holder();
    ASSERT_TRUE(provider->membership());
    EXPECT_EQ(provider->monthUsageGb(), 2);
    // Compares the whole map, so a key that the restore added or blanked would show up as well.
    EXPECT_EQ(user(), profile);
    // In the table above an active membership without an expiry reads as expired. Here the
    // expired_at in the profile supplies the date.
    EXPECT_FALSE(provider->isMembershipExpired());
    EXPECT_TRUE(provider->isMember());
}

TEST_F(MembershipTest, ApplyEdgeCases) {
    signIn();
    makeHolder();
    // An expiry that is not a time fails after the map is replaced; the cache is untouched.
    EXPECT_THROW(provider->applyMembership(memberData("active", "soon")), FormatError);
    ASSERT_TRUE(provider->membership());
    EXPECT_EQ((*provider->membership())["expired_at"], "soon");
    EXPECT_FALSE(cache->cachedMembership());
    // "soon" gives no date to compare with, and without a usable expiry the membership reads as
    // expired.
    EXPECT_TRUE(provider->isMembershipExpired());

    // Data without a status only sets the usage.
    provider->applyMembership(Json{{"usage", {{"month_bytes", 5'000'000'000LL}}}});
    EXPECT_EQ(provider->monthUsageGb(), 5);
    // Counts beyond the signed range are held at its end, never read as negative.
    provider->applyMembership(Json::parse(R"({"usage":{"month_bytes":18446744073709551615,"cap_bytes":9223372036854775808}})"));
    // The literals are 2^64 - 1 and 2^63, the second being one more than a qint64 can hold. Both
    // end at the maximum, which is 9223372036 in whole gigabytes.
    EXPECT_EQ(provider->monthUsageBytes(), std::numeric_limits<qint64>::max());
    EXPECT_EQ(provider->monthCapGb(), std::numeric_limits<qint64>::max() / 1'000'000'000);
    // Still the membership from the failed apply, so data with usage alone did not replace it.
    EXPECT_EQ((*provider->membership())["expired_at"], "soon");

    // No user map: nothing to write into, nothing fails.
    api.setUserMap(nullptr);
    ApiProvider signedOut{api};
    signedOut.applyMembership(memberData("active", "2030-01-01T00:00:00Z"));
    EXPECT_FALSE(signedOut.currentUser());
    EXPECT_FALSE(signedOut.isMembershipExpired());  // from the expiry time
    EXPECT_EQ(signedOut.membershipExpiry(), QStringLiteral("2030-01-01T00:00:00Z"));
}

// Every case starts with a good refresh, so there is something to lose, then refreshes again with
// the reply under test and checks memory, user map and store for the same outcome.
TEST_F(MembershipTest, RefreshOutcomes) {
    struct Case {
        const char *name;
        test::DoubleReply reply;
        bool kept;  // the cached membership survives
    };
    // The rows follow one rule. A definite answer that there is no membership, be it a refusal or
    // a success without data, clears what is cached. A lost connection, a rate limit or an
    // unreadable body says nothing about the membership, so the cached one stays.
    const Case cases[] = {
        {"the service refuses", test::DoubleReply::json(envelope(403, QStringLiteral("no"))), false},
        {"success without data", test::DoubleReply::json(envelope(0, QStringLiteral("ok"))), false},
        {"connection lost", test::DoubleReply::close(), true},
        {"rate limited", test::DoubleReply::json(envelope(429, QStringLiteral("slow down"))), true},
        {"garbled body", test::DoubleReply::text("<html>", "text/html"), true},
        {"membership of the wrong shape", test::DoubleReply::json(envelope(0, QStringLiteral("ok"), Json{{"paid", "yes"}})), true},
    };
    useEndpoint();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        prefs = MemoryPreferences();
        signIn();
        makeHolder();
        memberAnswers(test::DoubleReply::json(envelope(0, QStringLiteral("ok"), memberData("active", "2030-01-01T00:00:00Z"))));
        refresh();
        ASSERT_TRUE(cache->cachedMembership());
        EXPECT_EQ(user()["is_membership"], true);

        memberAnswers(c.reply);
        int changes = 0;
        // Connected after the first refresh, so only signals of the second are counted.
        QObject::connect(provider.get(), &ApiProvider::changed, [&] { ++changes; });
        refresh();
        EXPECT_GT(changes, 0);
        EXPECT_FALSE(provider->isRefreshingMembership());
        EXPECT_EQ(bool(cache->cachedMembership()), c.kept);
        EXPECT_EQ(bool(provider->membership()), c.kept);
        EXPECT_EQ(user()["is_membership"], c.kept);
        EXPECT_EQ(provider->monthUsageGb(), c.kept ? 2 : 0);
        // Clearing blanks the expiry to an empty text and sets is_membership to false; the user
        // map keeps both keys.
        EXPECT_EQ(user()["expired_at"], c.kept ? "2030-01-01T00:00:00Z" : "");
        EXPECT_EQ(prefs.contains(key("cached_membership")), c.kept);
    }
}

TEST_F(MembershipTest, RefreshWithoutSessionSendsNothingAndTheBusyFlagFollows) {
    useEndpoint();
    makeHolder();
    refresh();
    EXPECT_EQ(gets(kMember), 0);

    signIn();
    // The reply is held back for 200 ms, which gives the refresh a stretch of time in which it is
    // visibly busy.
    memberAnswers(test::DoubleReply::json(envelope(0, QStringLiteral("ok"), memberData("active", ""))).afterHead(200ms));
    QList<bool> seen;
    QObject::connect(provider.get(), &ApiProvider::changed, [&] { seen << provider->isRefreshingMembership(); });
    refresh();
    ASSERT_FALSE(seen.isEmpty());
    // Only the ends are fixed: the first signal has to find the flag set and the last has to find
    // it cleared. Signals in between may show either.
    EXPECT_TRUE(seen.first());
    EXPECT_FALSE(seen.last());
}

TEST_F(MembershipTest, OverQuotaRefetchRunsOnceWithTheTunnelDown) {
    useEndpoint();
    signIn();
    makeHolder();
    cache->setEncodedConfig(QStringLiteral("b2xk"));
    configAnswers("bmV3");
    // Sets a starting point within the quota, so that the next call is the step over it, which
    // triggers the fetch.
    provider->applyMembership(memberData("active", "", false));
    provider->applyMembership(memberData("active", "", true, Json::array({"US", "DE"})));
    // applyMembership returns before the fetch is over, so the new value has to be waited for.
    ASSERT_TRUE(test::waitUntil([&] { return cache->encodedConfig() == QStringLiteral("bmV3"); }, 10s));
    EXPECT_EQ(posts(), 1);
    EXPECT_EQ(user()["encoded_config"], "bmV3");
    // Still over quota: no second fetch.
    provider->applyMembership(memberData("active", "", true, Json::array({"US", "DE"})));
    // The condition is never true: the call just lets events run for 200 ms, time enough for an
    // unwanted second fetch to show up in the count.
    test::waitUntil([] { return false; }, 200ms);
    EXPECT_EQ(posts(), 1);
    EXPECT_FALSE(provider->isConfigRefreshPending());
}

TEST_F(MembershipTest, OverQuotaWithTheTunnelUpWaitsUntilItIsDown) {
    useEndpoint();
    signIn();
    makeHolder();
    cache->setEncodedConfig(QStringLiteral("b2xk"));
    configAnswers("bmV3");
    tunnel.status = QStringLiteral("STARTED");
    // Has to exist before the membership is applied, or the line to be found would be missed.
    test::LogCapture log;
    // No membership came before this one, so being over quota in the very first one is enough to
    // ask for a new configuration.
    provider->applyMembership(memberData("active", "", true));
    EXPECT_TRUE(provider->isConfigRefreshPending());
    bool logged = false;
    for (const auto &line : log.lines())
        logged |= line.text == QStringLiteral("[ApiProvider] over-quota config refresh skipped: tunnel is STARTED");
    EXPECT_TRUE(logged);

    // While it runs the cached configuration is handed out.
    EXPECT_EQ(getConfig(), QStringLiteral("b2xk"));
    // A tunnel that is still starting counts as up, so this status holds the fetch back too.
    tunnel.status = QStringLiteral("STARTING");
    EXPECT_EQ(getConfig(), QStringLiteral("b2xk"));
    EXPECT_EQ(posts(), 0);
    // Once it is down, the next request fetches although the cache is young, and a stored
    // fetch ends the wait.
    tunnel.status = QStringLiteral("STOPPED");
    EXPECT_EQ(getConfig(), QStringLiteral("bmV3"));
    EXPECT_EQ(posts(), 1);
    EXPECT_FALSE(provider->isConfigRefreshPending());
    EXPECT_EQ(getConfig(), QStringLiteral("bmV3"));
    EXPECT_EQ(posts(), 1);
}

TEST_F(MembershipTest, ConfigStalenessFollowsTheClock) {
    useEndpoint();
    signIn();
    makeHolder();
    configAnswers("Y2ZnMQ==");
    // Nothing cached: fetched and stored.
    EXPECT_EQ(getConfig(), QStringLiteral("Y2ZnMQ=="));
    EXPECT_EQ(posts(), 1);
    EXPECT_EQ(prefs.getString(key("encoded_config")), QStringLiteral("Y2ZnMQ=="));
    // The moment of saving is the reference for the staleness checks that follow.
    const QDateTime saved = cache->encodedConfigSavedAt().value();

    // The boundary itself: exactly 24 h is fresh, a millisecond more is stale.
    EXPECT_FALSE(cache->isEncodedConfigStale(saved.addSecs(24 * 3600)));
    EXPECT_TRUE(cache->isEncodedConfigStale(saved.addSecs(24 * 3600).addMSecs(1)));

    clock.advance(24h - 2s);
    EXPECT_EQ(getConfig(), QStringLiteral("Y2ZnMQ=="));
    EXPECT_EQ(posts(), 1);
    // Together with the step before, the clock has moved 24 h and 1 ms, just past the limit, so
    // this request has to fetch.
    clock.advance(2s + 1ms);
    EXPECT_EQ(getConfig(), QStringLiteral("Y2ZnMQ=="));
    EXPECT_EQ(posts(), 2);
    // The unchanged configuration was confirmed: it counts from the fetch, not from the
    // first save, so the next request does not fetch again.
    EXPECT_GT(cache->encodedConfigSavedAt().value(), saved.addSecs(24 * 3600 - 5));
    EXPECT_EQ(getConfig(), QStringLiteral("Y2ZnMQ=="));
    EXPECT_EQ(posts(), 2);

    // A stale configuration whose fetch gives nothing is still handed out.
    clock.advance(25h);
    service.route("POST", kMember, test::DoubleReply::json(envelope(500, QStringLiteral("down"))));
    EXPECT_EQ(getConfig(), QStringLiteral("Y2ZnMQ=="));
    // The count rises by exactly one: the fetch was tried, and an answer of 500 was not followed
    // by another attempt.
    EXPECT_EQ(posts(), 3);
    // A configuration the caller obtained is stored as it is.
    provider->saveConfig(QStringLiteral("b3du"));
    EXPECT_EQ(cache->encodedConfig(), QStringLiteral("b3du"));
    EXPECT_EQ(user()["encoded_config"], "b3du");
}

TEST_F(MembershipTest, ConfigFetchWithoutSessionOrCache) {
    useEndpoint();
    configAnswers("Y2ZnMQ==");
    makeHolder();
    // Without a session both ways of asking give nothing, and the count below proves that no
    // request was sent.
    EXPECT_EQ(test::runTask(provider->fetchConfig()).value(), std::nullopt);
    EXPECT_EQ(getConfig(), std::nullopt);
    EXPECT_EQ(posts(), 0);

    // Without a cache every request fetches; persist off stores nothing.
    signIn();
    // No cache is attached to this provider, so the second request cannot be answered from the
    // first and is sent again.
    ApiProvider bare{api};
    EXPECT_EQ(test::runTask(bare.getConfig()).value(), QStringLiteral("Y2ZnMQ=="));
    EXPECT_EQ(test::runTask(bare.getConfig()).value(), QStringLiteral("Y2ZnMQ=="));
    EXPECT_EQ(posts(), 2);
    EXPECT_EQ(test::runTask(provider->fetchConfig(false)).value(), QStringLiteral("Y2ZnMQ=="));
    // The fetch above returned a value, yet the cache is still empty, as persist was off.
    EXPECT_FALSE(cache->encodedConfig());
    // An empty configuration is no configuration.
    configAnswers("");
    EXPECT_EQ(test::runTask(provider->fetchConfig()).value(), std::nullopt);
}

// ---- Without an endpoint: the start-up runs while the configuration is asked for

struct ConfigWaitTest : MembershipTest {
    // The timings are set before the discovery run is attached. Each step that can fail hard is
    // followed by a check, because an ASSERT inside it would not end this function.
    void SetUp() override {
        MembershipTest::SetUp();
        if (HasFatalFailure()) return;
        timings.timings().discoveryRequest = 3s;
        timings.timings().slowProbe = 100ms;
        timings.timings().seedPoolGrace = 100ms;
        // Has to stay well below the 1500 ms connect delay set further down; this gap is what lets
        // a cached configuration come back while the start-up is still under way.
        timings.timings().configWait = 300ms;
        attachDiscoveryRun();
        if (HasFatalFailure()) return;
        // Discovery finds nothing, slowly.
        for (const char *host : {"check.test", "trace.test", "raw.test", "cdn.test", "initial.orvo.test"})
            service.setConnectDelay(QString::fromLatin1(host), 1500ms);
    }
    // Waits for the start-up and the discovery to end before the base fixture is taken down, since
    // both still work with its objects.
    void TearDown() override {
        test::waitUntil([this] { return !api.isStartupRunning() && !discovery.isRunning(); }, 30s);
        MembershipTest::TearDown();
    }
};

TEST_F(ConfigWaitTest, ACachedConfigIsHandedOutAfterTheShortWait) {
    signIn();
    makeHolder();
    cache->setEncodedConfig(QStringLiteral("b2xk"));
    clock.advance(25h);  // stale: getConfig tries a fetch
    EXPECT_EQ(getConfig(), QStringLiteral("b2xk"));
    // Handed out while the start-up still runs: the short wait ended it, not the start-up.
    EXPECT_TRUE(api.isStartupRunning());

    // A forced fetch waits for the whole start-up and then gives up, logged.
    test::LogCapture log;
    // Needs more than the short wait: a forced fetch sits through the slow start-up, so the limit
    // is 30 s. The outer value() shows that the task ended, the inner std::nullopt that it found
    // nothing.
    EXPECT_EQ(test::runTask(provider->refreshConfig(), 30s).value(), std::nullopt);
    EXPECT_FALSE(api.isStartupRunning());
    bool logged = false;
    for (const auto &line : log.lines()) logged |= line.text.startsWith(QStringLiteral("Error fetching config: "));
    EXPECT_TRUE(logged);
    EXPECT_EQ(posts(), 0);
    // A failed forced fetch leaves the cached configuration in place.
    EXPECT_EQ(cache->encodedConfig(), QStringLiteral("b2xk"));
}

// ---- Servers and zone

TEST_F(MembershipTest, ZoneTable) {
    // Each row selects one value under a given quota state. It expects the resulting mode, the
    // label shown and the stored zone, where std::nullopt means that nothing is stored.
    struct Case {
        const char *name;
        bool overQuota;
        Json allowed;
        QString value;
        bool autoZone;
        QString label;
        std::optional<QString> stored;
    };
    const Json usDe = Json::array({"US", "DE"});
    // Three rules meet here. "Smart" selects the automatic mode; the ending "_Auto" is cut off, so
    // "JP_Auto" is stored as "JP"; and a zone is blocked only when the quota is exceeded, a list
    // exists and the zone is not in it. A blocked choice falls back to automatic.
    const Case cases[] = {
        {"automatic", false, Json::array(), "Smart", true, "Auto", std::nullopt},
        {"country of an automatic group", false, Json::array(), "JP_Auto", false, "JP", QStringLiteral("JP")},
        {"\"Auto\" is a country", false, Json::array(), "Auto", false, "Auto", QStringLiteral("Auto")},
        {"blocked over quota", true, usDe, "JP", true, "Auto", std::nullopt},
        {"blocked group over quota", true, usDe, "JP_Auto", true, "Auto", std::nullopt},
        {"allowed over quota", true, usDe, "US", false, "US", QStringLiteral("US")},
        {"case matters", true, usDe, "us", true, "Auto", std::nullopt},
        {"over quota, no list", true, Json::array(), "JP", false, "JP", QStringLiteral("JP")},
        {"list but not over quota", false, usDe, "JP", false, "JP", QStringLiteral("JP")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        prefs = MemoryPreferences();
        makeHolder();
        // Comes before selectZone, because the quota state at that moment decides whether the
        // choice is blocked.
        provider->applyMembership(memberData("active", "", c.overQuota, c.allowed));
        // Stores another zone first, so the rows expecting nothing prove that the old value is
        // removed and not merely left unwritten.
        cache->saveZone(QStringLiteral("FR"));
        provider->selectZone(c.value);
        EXPECT_EQ(provider->isAutoZone(), c.autoZone);
        EXPECT_EQ(provider->selectedZone(), c.label);
        EXPECT_EQ(cache->savedZone(), c.stored);
        EXPECT_EQ(prefs.getString(key("selected_zone")), c.stored);
    }
    EXPECT_FALSE(provider->isZoneBlocked(QString()));
}

TEST_F(MembershipTest, ZoneRestoreAndLabel) {
    ApiProvider early{api};
    // Without a cache the label is "All"; it becomes "Auto" once a cache is attached that has no
    // zone to offer yet.
    EXPECT_EQ(early.selectedZone(), QStringLiteral("All"));
    // Seeded before makeHolder, as the cache reads the store while loading.
    prefs.setString(key("selected_zone"), QStringLiteral("DE"));
    makeHolder();
    EXPECT_EQ(provider->selectedZone(), QStringLiteral("DE"));
    EXPECT_FALSE(provider->isAutoZone());
    // The label alone changes nothing stored.
    provider->setZoneLabel(QStringLiteral("JP"));
    EXPECT_EQ(provider->selectedZone(), QStringLiteral("JP"));
    EXPECT_EQ(cache->savedZone(), QStringLiteral("DE"));
    // A stored empty text means automatic.
    cache->saveZone(QString());
    // The empty text went to the cache directly, without telling the provider, and its getters
    // follow nevertheless.
    EXPECT_TRUE(provider->isAutoZone());
    EXPECT_EQ(provider->selectedZone(), QStringLiteral("Auto"));
    // The holder restores once the cache has loaded, also when attached before that.
    prefs.setString(key("selected_zone"), QStringLiteral("SG"));
    AppCache late{prefs, AppCache::RouteModeSink{}};
    early.attachCache(&late);
    EXPECT_EQ(early.selectedZone(), QStringLiteral("Auto"));
    ASSERT_TRUE(test::runTask(late.whenLoaded()));
    // The end of the load does not mean that the provider has already reacted to it, so it gets up
    // to 2 s. The check below reports a failure, not this call.
    test::waitUntil([&] { return early.selectedZone() == QStringLiteral("SG"); }, 2s);
    EXPECT_EQ(early.selectedZone(), QStringLiteral("SG"));
    // The cache is destroyed before the older provider, which therefore has to let go of it here.
    early.attachCache(nullptr);
}

TEST_F(MembershipTest, ServersComeFromTheCacheFirstThenTheService) {
    useEndpoint();
    // This is the form the provider itself keeps: the id is the country code and a display name is
    // included. The service sends numeric ids and no name.
    const Json cachedList = Json::array({Json{{"id", "FR"}, {"country", "FR"}, {"city", "Paris"}, {"zone", "FR"},
                                              {"addr", "fr.test"}, {"premium", false}, {"name", "Paris, FR"}}});
    prefs.setString(key("server_list"), QString::fromStdString(cachedList.dump()));
    makeHolder();
    const Json fresh = Json::array({Json{{"id", 1}, {"zone", "JP"}, {"addr", "jp.test"}, {"city", "Tokyo"},
                                         {"country", "JP"}, {"status", "down"}, {"premium", true}},
                                    Json{{"id", 2}, {"zone", "XX"}}});
    // The answer is held back for 300 ms, so the cached list can be seen before the new one
    // replaces it.
    service.route("GET", kServers,
                  test::DoubleReply::json(envelope(0, QStringLiteral("s"), Json{{"servers", fresh}})).afterHead(300ms));
    bool done = false;
    test::spawn([&]() -> QCoro::Task<void> { co_await provider->loadServers(); done = true; });
    // Checked right after spawn, with no wait: the cached list has to be in place before the
    // coroutine first suspends.
    ASSERT_EQ(provider->servers().size(), 1u);
    EXPECT_EQ(*provider->servers()[0], cachedList[0]);
    ASSERT_TRUE(test::waitUntil([&] { return done; }, 10s));
    ASSERT_EQ(provider->servers().size(), 2u);
    // Shows the conversion on one entry: the numeric id 1 becomes "JP", the status is dropped, and
    // the name is built as city, comma, country.
    EXPECT_EQ(provider->servers()[0]->dump(),
              R"({"id":"JP","country":"JP","city":"Tokyo","zone":"JP","addr":"jp.test","premium":true,"name":"Tokyo, JP"})");
    // The second entry has neither city nor country, so only the separator of the name is left.
    EXPECT_EQ((*provider->servers()[1])["name"], ", ");
    EXPECT_EQ(Json::parse(prefs.getString(key("server_list"))->toStdString()).size(), 2u);

    // A refused or empty answer keeps what is there, silently.
    for (const QByteArray &body : {envelope(503, QStringLiteral("down")), envelope(0, QStringLiteral("s"), Json::array())}) {
        service.route("GET", kServers, test::DoubleReply::json(body));
        ASSERT_TRUE(test::runTask(provider->loadServers()));
        EXPECT_EQ(provider->servers().size(), 2u);
        EXPECT_FALSE(provider->errorMessage());
    }
}

TEST_F(MembershipTest, ServersFailureIsReportedOnlyWhileTheListIsEmpty) {
    useEndpoint();
    // Below the 1 s by which the answer is held back, so the load ends by running out of time.
    timings.timings().guardedCall = 200ms;
    makeHolder();
    service.route("GET", kServers, test::DoubleReply::json(envelope(0, QStringLiteral("s"), Json::array())).afterHead(1s));
    ASSERT_TRUE(test::runTask(provider->loadServers()));
    EXPECT_EQ(provider->errorMessage(), QStringLiteral("Failed to load servers"));

    // Clears the message from the first load, so the next check shows whether the second one set
    // it anew.
    provider->setErrorMessage(std::nullopt);
    // The service is as slow as before, but the list now has an entry. The second load fails in
    // the same way, keeps that entry and reports nothing.
    cache->setServerList(Json::array({Json{{"id", "FR"}}}));
    ASSERT_TRUE(test::runTask(provider->loadServers()));
    EXPECT_FALSE(provider->errorMessage());
    EXPECT_EQ(provider->servers().size(), 1u);
}

}  // namespace
}  // namespace orvo
