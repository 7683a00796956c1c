/*
 * Exercises bonuses at three levels: the BonusInfo record, the api facade that asks the service,
 * and the ApiProvider holder that keeps a list for display. A test sets the service double's
 * answer for a method and path, runs the coroutine to its end, then checks both the result and how
 * many requests reached that path. Answers therefore have to be in place before the call that uses
 * them. Ages of held lists are moved by advancing the test clock, while delayed answers are
 * awaited with waitUntil. Holders built over the same api see the same session and the same data
 * load.
 */
#include "app/service/api/bonus_api.h"
#include "app/service/core/clock.h"
#include "app/service/core/outside_json.h"
#include "tests/service/api_double.h"

namespace orvo {
namespace {

using test::envelope;
using test::Json;
using namespace std::chrono_literals;

// The 7 is written as an integer on purpose of the record tests: after a trip through BonusInfo it
// comes out as 7.0, so the two forms differ as text. This bonus has both flags and no reason,
// while kShare has a reason and no flags, so between them they cover the optional fields.
const Json kWelcome = Json{{"name", "welcome_bonus"}, {"days", 7}, {"available", true}, {"claimed", false}};
const Json kShare = Json{{"name", "share_bonus"}, {"days", 0.5}, {"reason", "share once"}};

// Unwraps a held list so it can be compared by content. An empty entry becomes a JSON null rather
// than being dereferenced, so positions and length still match the source list.
std::vector<Json> values(const std::vector<JsonValue> &list) {
    std::vector<Json> out;
    for (const JsonValue &v : list) out.push_back(v ? *v : Json(nullptr));
    return out;
}

// ---- The bonus record

TEST(BonusRecord, DecodesDefaultsAndWritesItsMapForm) {
    struct Case {
        const char *name;
        Json in;
        Json out;  // the map form, text compared so "days" stays a real number
    };
    // Name and days are written out even when the input lacks them, as "" and 0.0, whereas
    // available, claimed and reason appear only if they were given. A null counts as absent, so
    // the all-null input yields the same text as the empty object. The last case feeds the keys in
    // another order to show that the output order is fixed by the record.
    const Case cases[] = {
        {"everything", kWelcome, Json::parse(R"({"name":"welcome_bonus","days":7.0,"available":true,"claimed":false})")},
        {"fractional days and a reason", kShare, Json::parse(R"({"name":"share_bonus","days":0.5,"reason":"share once"})")},
        {"nothing", Json::object(), Json::parse(R"({"name":"","days":0.0})")},
        {"nulls are absent", Json{{"name", nullptr}, {"days", nullptr}, {"available", nullptr}, {"reason", nullptr}},
         Json::parse(R"({"name":"","days":0.0})")},
        {"map order is the record's", Json{{"reason", "r"}, {"claimed", true}, {"days", 1}, {"name", "refer_bonus"}},
         Json::parse(R"({"name":"refer_bonus","days":1.0,"claimed":true,"reason":"r"})")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(BonusInfo::fromJson(c.in).toJson().dump(), c.out.dump()) << c.name;
    }
    // Each input breaks one rule: a field of the wrong type, or a value that is no object at all.
    // Nothing is coerced, so the text "1" is not a number for days and the number 1 is not a true
    // for claimed. Only null gets the lenient treatment shown above.
    for (const Json &bad : {Json{{"name", 5}}, Json{{"days", "1"}}, Json{{"available", "true"}},
                            Json{{"claimed", 1}}, Json{{"reason", false}}, Json::array()}) {
        EXPECT_THROW(BonusInfo::fromJson(bad), FormatError) << bad.dump();
    }
}

// ---- Facade

struct Bonuses : test::AccountDouble {};

// The same getBonuses call picks its route by session: a POST to the public path without an
// Authorization header when signed out, a GET with the bearer token when signed in. Both routes
// are answered up front, so the request counts alone show which one was taken. The server's "ok"
// does not reach the caller; a success carries the facade's own message.
TEST_F(Bonuses, SignedOutAsksThePublicListSignedInTheirOwn) {
    answer("POST", "/v1/public/bonus", envelope(0, QStringLiteral("ok"), Json::array({kShare})));
    answer("GET", "/v1/bonus", envelope(0, QStringLiteral("ok"), Json::array({kWelcome})));

    Json out = run(api.getBonuses());
    EXPECT_EQ(out.dump(), Json::parse(R"({"code":0,"status":"success","message":"Bonuses retrieved successfully",)"
                                      R"("data":[{"name":"share_bonus","days":0.5,"reason":"share once"}]})")
                              .dump());
    // The count is asserted, not just expected, because the next line indexes the first request.
    ASSERT_EQ(requestsTo("/v1/public/bonus"), 1);
    EXPECT_FALSE(service.requestsTo("/v1/public/bonus")[0].hasHeader("Authorization"));
    EXPECT_EQ(requestsTo("/v1/bonus"), 0);

    signIn();
    out = run(api.getBonuses());
    EXPECT_EQ(out["data"][0]["name"], "welcome_bonus");
    ASSERT_EQ(requestsTo("/v1/bonus"), 1);
    EXPECT_EQ(service.requestsTo("/v1/bonus")[0].header("Authorization"), "Bearer tok");
    // Still 1 from the signed-out call, so signing in did not add a public request.
    EXPECT_EQ(requestsTo("/v1/public/bonus"), 1);
}

TEST_F(Bonuses, ListAnswersOfEveryShape) {
    signIn();
    struct Case {
        const char *name;
        QByteArray body;
        int code;
        const char *status;
        const char *message;
        Json data;
    };
    // Code 0 is a success even if data is missing or is not an array; the list is then just empty.
    // Any other code passes through with the server's message, or with a stock one if that is
    // empty. One bad element spoils the whole answer: a valid bonus followed by one with days "7"
    // gives code 500 and no bonuses, not a list of one.
    const Case cases[] = {
        {"a list wrapped in an object is no list", envelope(0, "ok", Json{{"bonuses", Json::array({kWelcome})}}), 0,
         "success", "Bonuses retrieved successfully", Json::array()},
        {"no data", envelope(0, "ok"), 0, "success", "Bonuses retrieved successfully", Json::array()},
        {"a refusal keeps its message", envelope(403, "no bonuses for you"), 403, "error", "no bonuses for you",
         Json::array()},
        {"a refusal without one", envelope(403, ""), 403, "error", "Failed to get bonuses", Json::array()},
        {"an element of the wrong type", envelope(0, "ok", Json::array({kWelcome, Json{{"days", "7"}}})), 500, "error",
         "Invalid response format from server", Json::array()},
        {"an element that is no object", envelope(0, "ok", Json::array({1})), 500, "error",
         "Invalid response format from server", Json::array()},
    };
    // The answer for the path is replaced on each pass, so every case sees only its own body.
    for (const Case &c : cases) {
        answer("GET", "/v1/bonus", c.body);
        const Json out = run(api.getBonuses());
        EXPECT_EQ(out["code"], c.code) << c.name;
        EXPECT_EQ(out["status"], c.status) << c.name;
        EXPECT_EQ(out["message"], c.message) << c.name;
        EXPECT_EQ(out["data"], c.data) << c.name;
    }
}

// Without a session the facade answers 401 by itself, which the zero request count confirms. With
// one, it posts just the bonus name and returns the decoded record, so a served 3 comes back as
// 3.0.
TEST_F(Bonuses, FacadeClaimNeedsASessionAndAnswersTheClaimedBonus) {
    Json out = run(api.claimBonus(QStringLiteral("welcome_bonus")));
    EXPECT_EQ(out.dump(), R"({"code":401,"status":"error","message":"Not authenticated","data":null})");
    EXPECT_EQ(requestsTo("/v1/bonus"), 0);

    signIn();
    answer("POST", "/v1/bonus", envelope(0, "done", Json{{"name", "welcome_bonus"}, {"days", 3}, {"claimed", true}}));
    out = run(api.claimBonus(QStringLiteral("welcome_bonus")));
    EXPECT_EQ(out.dump(), R"({"code":0,"status":"success","message":"Bonus claimed successfully",)"
                          R"("data":{"name":"welcome_bonus","days":3.0,"claimed":true}})");
    ASSERT_EQ(requestsTo("/v1/bonus"), 1);
    // The extra parentheses keep the commas inside the braces from being taken as macro argument
    // separators.
    EXPECT_EQ(Json::parse(service.requestsTo("/v1/bonus")[0].body.toStdString()), (Json{{"name", "welcome_bonus"}}));

    // A success without data is still a success, with null in place of the claimed bonus.
    answer("POST", "/v1/bonus", envelope(0, "done"));
    EXPECT_TRUE(run(api.claimBonus(QStringLiteral("welcome_bonus")))["data"].is_null());
    answer("POST", "/v1/bonus", envelope(409, ""));
    out = run(api.claimBonus(QStringLiteral("welcome_bonus")));
    EXPECT_EQ(out["code"], 409);
    EXPECT_EQ(out["message"], "Failed to claim bonus");
}

TEST_F(Bonuses, TheDataLoadsListStandsInForThirtySecondsInclusive) {
    // Shortens the reuse window to 2 s for this test. The clock steps below then put the list at
    // 1.8 s, where it is still offered, and at 2.2 s, where it is not.
    timings.timings().bonusStatusReuse = 2s;
    signIn();
    answer("GET", "/v1/member", envelope(0, "m", Json::object()));
    answer("GET", "/v1/bonus", envelope(0, "b", Json::array({kShare, kWelcome})));
    EXPECT_FALSE(api.cachedBonusList());
    run(api.loadAuthenticatedData(false));
    // The load wraps the served array as data.bonuses inside the held envelope, which is why the
    // path below goes through an extra key.
    ASSERT_TRUE(api.bonusStatus());
    // The envelope keeps the bonuses' map forms.
    EXPECT_EQ((*api.bonusStatus())["data"]["bonuses"][0].dump(),
              R"({"name":"share_bonus","days":0.5,"reason":"share once"})");
    auto list = api.cachedBonusList();
    ASSERT_TRUE(list);
    const std::vector<Json> expected{BonusInfo::fromJson(kShare).toJson(), BonusInfo::fromJson(kWelcome).toJson()};
    EXPECT_EQ(values(*list), expected);

    clock.advance(1800ms);
    EXPECT_TRUE(api.cachedBonusList());
    clock.advance(400ms);
    EXPECT_FALSE(api.cachedBonusList());
}

// A claimed value of "yes" cannot be decoded, yet the load as a whole still reports success. The
// status from the first load is kept rather than cleared, but it does not become young again: at
// 301 s it is neither offered as a list nor counted as fresh.
TEST_F(Bonuses, ADataLoadWhoseBonusesDoNotDecodeKeepsTheHeldStatus) {
    signIn();
    answer("GET", "/v1/member", envelope(0, "m", Json::object()));
    answer("GET", "/v1/bonus", envelope(0, "b", Json::array({kWelcome})));
    run(api.loadAuthenticatedData(false));
    const JsonValue held = api.bonusStatus();
    ASSERT_TRUE(held);

    // Ages the first load before the second, so that the checks below can tell a kept status from
    // a renewed one.
    clock.advance(301s);
    answer("GET", "/v1/bonus", envelope(0, "b", Json::array({Json{{"claimed", "yes"}}})));
    const Json out = run(api.loadAuthenticatedData(false));
    EXPECT_EQ(out["message"], "Authenticated data loaded");
    EXPECT_EQ(api.bonusStatus(), held);
    EXPECT_FALSE(api.cachedBonusList());
    EXPECT_FALSE(api.isDataFresh());
}

// ---- The holder

TEST_F(Bonuses, LoadShowsTheAnswerAndCachesOnlyThePublicList) {
    answer("POST", "/v1/public/bonus", envelope(0, "ok", Json::array({kShare})), 200ms);
    bool sawLoading = false;
    // The loading flag is down again by the time run returns, so it can only be caught from inside
    // the change signal. The |= latches it, since later signals arrive with the flag already
    // false.
    QObject::connect(provider.get(), &ApiProvider::changed, [&] { sawLoading |= provider->isLoadingBonuses(); });
    run(provider->loadBonuses());
    EXPECT_TRUE(sawLoading);
    EXPECT_FALSE(provider->isLoadingBonuses());
    ASSERT_EQ(provider->bonuses().size(), 1u);
    EXPECT_EQ((*provider->bonuses()[0])["name"], "share_bonus");
    ASSERT_TRUE(cache->cachedBonuses());
    EXPECT_EQ((*cache->cachedBonuses())[0]["name"], "share_bonus");

    // An account's own list is shown but not cached.
    signIn();
    answer("GET", "/v1/bonus", envelope(0, "ok", Json::array({kWelcome})));
    run(provider->loadBonuses(true));
    EXPECT_EQ((*provider->bonuses()[0])["name"], "welcome_bonus");
    // The account's welcome bonus is on show, but the cache still holds the public list stored by
    // the earlier signed-out load.
    EXPECT_EQ((*cache->cachedBonuses())[0]["name"], "share_bonus");

    // A failed load never leaves the old list on screen.
    for (const QByteArray &body : {envelope(500, "down"), QByteArray("<html>")}) {
        // Each pass first fills the holder with one bonus again, so that the empty list at the end
        // can only come from the failing answer. The two bodies cover a well-formed refusal and a
        // reply that is not JSON.
        run(provider->loadBonuses());
        answer("GET", "/v1/bonus", envelope(0, "ok", Json::array({kWelcome})));
        run(provider->loadBonuses());
        ASSERT_EQ(provider->bonuses().size(), 1u);
        service.route("GET", QStringLiteral("/v1/bonus"), test::DoubleReply::json(body));
        run(provider->loadBonuses());
        EXPECT_TRUE(provider->bonuses().empty()) << body.toStdString();
        EXPECT_FALSE(provider->isLoadingBonuses());
    }
}

TEST_F(Bonuses, ClaimReloadsBonusesAndMembershipWhateverTheOutcome) {
    // Signed out: false at once, nothing sent, nothing reloaded.
    EXPECT_FALSE(run(provider->claimBonus(QStringLiteral("welcome_bonus"))));
    // Checks the whole request log, so this covers the reloads as well as the claim.
    EXPECT_TRUE(service.requests().isEmpty());

    signIn();
    answer("GET", "/v1/bonus", envelope(0, "ok", Json::array({kWelcome})));
    answer("GET", "/v1/member", envelope(0, "m", Json::object()));
    struct Case {
        const char *name;
        QByteArray claimAnswer;
        bool result;
    };
    // The result is true only for an accepted claim; a refusal and an unreadable answer both give
    // false. The checks in the loop are the same for all three, as the reloads do not depend on
    // that result.
    const Case cases[] = {
        {"taken", envelope(0, "ok", Json{{"name", "welcome_bonus"}}), true},
        {"refused", envelope(409, "already claimed"), false},
        {"garbled", QByteArray("not json"), false},
    };
    for (const Case &c : cases) {
        // Clearing the log makes the counts below apply to one case only.
        service.clearLog();
        service.route("POST", QStringLiteral("/v1/bonus"), test::DoubleReply::json(c.claimAnswer));
        // Starts each case without a message, so the last check shows that a failed claim sets
        // none and is reported by its return value alone.
        provider->setErrorMessage(std::nullopt);
        EXPECT_EQ(run(provider->claimBonus(QStringLiteral("welcome_bonus"))), c.result) << c.name;
        EXPECT_EQ(requestsTo("/v1/bonus"), 2) << c.name;  // the claim, then the reload
        EXPECT_EQ(service.requestsTo("/v1/bonus").last().method, "GET") << c.name;
        EXPECT_EQ(requestsTo("/v1/member"), 1) << c.name;
        EXPECT_EQ(provider->bonuses().size(), 1u) << c.name;
        EXPECT_FALSE(provider->errorMessage()) << c.name;
    }
}

TEST_F(Bonuses, PrimeShowsAListEarlyAndRefreshesAtMostOnceInFiveMinutes) {
    answer("POST", "/v1/public/bonus", envelope(0, "ok", Json::array({kShare})));

    // Nothing held, nothing cached: one quiet load, no background refresh.
    run(provider->primeBonuses());
    // The condition never holds, so this simply waits out the 200 ms, giving a stray background
    // refresh time to show up in the count.
    test::waitUntil([] { return false; }, 200ms);
    EXPECT_EQ(requestsTo("/v1/public/bonus"), 1);
    ASSERT_EQ(provider->bonuses().size(), 1u);
    EXPECT_TRUE(cache->cachedBonuses());

    // A fresh holder over the cached list shows it at once and refreshes behind it.
    ApiProvider second{api};
    second.attachCache(cache.get());
    // The delay keeps the one-entry cached list visible when primeBonuses returns; the two-entry
    // answer replaces it only later. Without it the two states could not be told apart.
    answer("POST", "/v1/public/bonus", envelope(0, "ok", Json::array({kShare, kWelcome})), 200ms);
    run(second.primeBonuses());
    ASSERT_EQ(second.bonuses().size(), 1u);
    ASSERT_TRUE(test::waitUntil([&] { return second.bonuses().size() == 2u; }));
    EXPECT_EQ(requestsTo("/v1/public/bonus"), 2);

    // Within five minutes another prime shows the list and asks nothing.
    clock.advance(299s);
    run(second.primeBonuses());
    test::waitUntil([] { return false; }, 200ms);
    EXPECT_EQ(requestsTo("/v1/public/bonus"), 2);
    // Five minutes after the last refresh it asks again; force does not wait for them.
    clock.advance(1s);
    // The clock now stands exactly 300 s past the last refresh, and that already counts as due; at
    // 299 s it did not.
    run(second.primeBonuses());
    ASSERT_TRUE(test::waitUntil([&] { return requestsTo("/v1/public/bonus") == 3; }));
    // The request is counted before its 200 ms answer has arrived. Waiting longer than that lets
    // the refresh finish, so the forced one below starts alone and adds exactly one request.
    test::waitUntil([&] { return false; }, 400ms);
    run(second.refreshBonusesThrottled(true));
    EXPECT_EQ(requestsTo("/v1/public/bonus"), 4);
}

TEST_F(Bonuses, ThrottledRefreshIsOneFlightAndAFailureKeepsTheList) {
    answer("POST", "/v1/public/bonus", envelope(0, "ok", Json::array({kShare})), 300ms);
    int done = 0;
    // The answer takes 300 ms, so all three callers overlap. They share a single request, and each
    // of them still completes.
    for (int i = 0; i < 3; ++i) {
        test::spawn([&]() -> QCoro::Task<void> {
            co_await provider->refreshBonusesThrottled();
            ++done;
        });
    }
    ASSERT_TRUE(test::waitUntil([&] { return done == 3; }));
    EXPECT_EQ(requestsTo("/v1/public/bonus"), 1);

    // A forced caller that comes while one runs waits for it and then runs its own.
    clock.advance(301s);
    // The 301 s step takes the plain refresh out of the throttle window, so it really sends a
    // request. The forced one does not settle for that answer and sends its own, which brings the
    // total from 1 to 3.
    bool plainDone = false, forcedDone = false;
    test::spawn([&]() -> QCoro::Task<void> {
        co_await provider->refreshBonusesThrottled();
        plainDone = true;
    });
    test::spawn([&]() -> QCoro::Task<void> {
        co_await provider->refreshBonusesThrottled(true);
        forcedDone = true;
    });
    ASSERT_TRUE(test::waitUntil([&] { return plainDone && forcedDone; }));
    EXPECT_EQ(requestsTo("/v1/public/bonus"), 3);

    // The quiet load keeps the old list when the service fails.
    answer("POST", "/v1/public/bonus", envelope(503, "busy"));
    // Forced, since the refresh that just succeeded would otherwise hold this one back and the
    // failing answer would never be asked for. In contrast to loadBonuses, which empties the list
    // on failure, this path leaves it as it was.
    run(provider->refreshBonusesThrottled(true));
    EXPECT_EQ(provider->bonuses().size(), 1u);
    service.route("POST", QStringLiteral("/v1/public/bonus"), test::DoubleReply::json("<html>"));
    run(provider->refreshBonusesThrottled(true));
    EXPECT_EQ(provider->bonuses().size(), 1u);
}

TEST_F(Bonuses, FirstListAfterSignInComesFromTheDataLoadWhileYoung) {
    signIn();
    answer("GET", "/v1/member", envelope(0, "m", Json::object()));
    answer("GET", "/v1/bonus", envelope(0, "b", Json::array({kWelcome})));
    run(api.loadAuthenticatedData(false));
    // Drops the data load's own requests from the log, so a count of 0 below means the holder took
    // its list from what the api already held.
    service.clearLog();
    run(provider->loadFirstBonusList());
    EXPECT_EQ(requestsTo("/v1/bonus"), 0);
    ASSERT_EQ(provider->bonuses().size(), 1u);
    EXPECT_EQ((*provider->bonuses()[0])["name"], "welcome_bonus");
    // Later runs leave the bonuses alone.
    run(provider->loadFirstBonusList());
    EXPECT_EQ(requestsTo("/v1/bonus"), 0);

    // An old list is loaded afresh instead.
    ApiProvider later{api};
    clock.advance(31s);
    answer("GET", "/v1/bonus", envelope(0, "b", Json::array({kShare})));
    run(later.loadFirstBonusList());
    EXPECT_EQ(requestsTo("/v1/bonus"), 1);
    ASSERT_EQ(later.bonuses().size(), 1u);
    EXPECT_EQ((*later.bonuses()[0])["name"], "share_bonus");
}

}  // namespace
}  // namespace orvo
