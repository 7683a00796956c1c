/*
 * Runs the service facade against a service double and checks what it keeps in memory, what it
 * writes to the stores and which requests it sends. The tests share one path: seed the stores or
 * route canned replies, run a facade coroutine to its end with runTask, then read the facade, the
 * preferences, the credential store and the request count. The auth token lives in the credential
 * store, the other session values in the preferences, and a launch is played by building a second
 * facade over the same stores. Time windows are crossed by moving the clock instead of sleeping,
 * and replies are delayed where two calls must overlap.
 */
#include "app/service/facade/api_service.h"
#include "app/service/core/clock.h"
#include "app/service/discovery/endpoint_discovery.h"
#include "app/service/storage/session_store.h"
#include "app/service/transport/shared_http_client.h"
#include "app/service/facade/startup_storage.h"
#include "app/service/core/startup_trace.h"
#include "tests/service/api_double.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace orvo {
namespace {

using test::envelope;
using test::kGoodKey;
using test::seedOf;

// The ids are numbers here although the session keeps them as text: after a successful check
// CheckCaseTable expects the user id "42" and the device id "7".
const Json kProfile = Json{{"id", 42}, {"email", "a@b.test"}, {"status", "active"},
                           {"device", {{"id", 7}, {"name", "Box"}}},
                           {"created_at", "2024-05-01T10:00:00Z"}, {"updated_at", "2024-05-01T10:00:00Z"}};

// The facade over a manager, discovery and stores of its own, against the service double.
struct Facade : test::ApiDouble {
    // No endpoint is set at the start. A test that needs one calls useEndpoint() or seeds the
    // stored endpoint itself, and one that does neither shows what happens when discovery finds
    // nothing.
    Facade() : ApiDoubleOver({.endpointAtStart = false, .cacheAtStart = false}) {
        timings.timings().slowProbe = 200ms;
        timings.timings().seedPoolGrace = 200ms;
    }

    // The token goes through the session store, the user straight into the preferences as JSON
    // text. Without a user, text already stored under that key stays as it is. ASSERT_TRUE needs a
    // function returning void, and a failure leaves this helper only.
    void storeSession(const QString &token, const std::optional<Json> &user) {
        ASSERT_TRUE(test::runTask(store->setString(SessionStore::kAuthToken, token)));
        if (user) prefs.setString(SessionStore::kCurrentUser, QString::fromStdString(user->dump()));
    }
    // The HTTP status stays 200 by default, for refusals too, because the service's own result
    // code travels inside the envelope. A later call replaces the answer for the route, which the
    // case table relies on.
    void profileAnswers(const QByteArray &body, int status = 200) {
        service.route("POST", QStringLiteral("/v1/user"), test::DoubleReply::json(body, status));
    }
    Json check() { return test::runTask(api.checkAuth(true), 20s).value(); }
    Json load() { return test::runTask(api.loadAuthenticatedData(false), 20s).value(); }
};

// ---- Session store operations

TEST_F(Facade, SavingNeverErasesAndClearingLeavesNoneOfTheSixKeys) {
    // An older user is planted so that the first save, made with no user in memory, can be seen to
    // leave it alone.
    prefs.setString(SessionStore::kCurrentUser, QStringLiteral("{\"id\":\"old\"}"));
    api.setToken(QStringLiteral("tok"));
    ASSERT_TRUE(test::runTask(api.saveSession()));
    // A save with a token but no user map writes the token and its time stamp only.
    EXPECT_EQ(secure.values().value(SessionStore::kAuthToken), QStringLiteral("tok"));
    // The stamp is in milliseconds, so both sides are divided by 1000 and compared as whole
    // seconds. A missing stamp becomes 0 and fails the comparison instead of throwing.
    EXPECT_EQ(prefs.getInt(SessionStore::kAuthTokenTimestamp).value_or(0) / 1000, Clock::nowMs() / 1000);
    // An empty field in memory means "nothing to write" to the save, not "erase": the stored user
    // survives, and no device id key appears.
    EXPECT_EQ(prefs.getString(SessionStore::kCurrentUser), QStringLiteral("{\"id\":\"old\"}"));
    EXPECT_FALSE(prefs.contains(SessionStore::kCurrentDeviceId));

    api.setUserMap(std::make_shared<const Json>(Json{{"id", "1"}}));
    api.setDeviceId(QStringLiteral("7"));
    api.setBonusStatus(std::make_shared<const Json>(Json{{"code", 0}}));
    // Both keys are planted by hand, so that together with what the save writes all six keys exist
    // before the clear and each removal has something to remove.
    prefs.setString(SessionStore::kUserDevices, QStringLiteral("[]"));
    prefs.setString(SessionStore::kUserBonusStatus, QStringLiteral("{}"));
    ASSERT_TRUE(test::runTask(api.saveSession()));
    EXPECT_EQ(prefs.getString(SessionStore::kCurrentUser), QStringLiteral("{\"id\":\"1\"}"));
    EXPECT_EQ(prefs.getString(SessionStore::kCurrentDeviceId), QStringLiteral("7"));

    ASSERT_TRUE(test::runTask(api.clearStoredSession()));
    // Each key is looked up in both stores, since the token sits in the credential store and the
    // rest in the preferences. A leftover in either one would fail here.
    for (const QString &key : {SessionStore::kAuthToken, SessionStore::kAuthTokenTimestamp, SessionStore::kCurrentUser,
                               SessionStore::kCurrentDeviceId, SessionStore::kUserDevices,
                               SessionStore::kUserBonusStatus}) {
        EXPECT_FALSE(prefs.contains(key)) << key.toStdString();
        EXPECT_FALSE(secure.values().contains(key)) << key.toStdString();
    }
    EXPECT_FALSE(api.bonusStatus());
    // A later launch restores nothing.
    ApiService next{manager};
    // The new facade gets the same session store, so anything the clear had left there would come
    // back through this restore.
    next.setSessionStore(store);
    ASSERT_TRUE(test::runTask(next.restoreSessionAtLaunch()));
    EXPECT_FALSE(next.userMap());
    EXPECT_FALSE(next.token());
}

// Memory wins over the store, field by field: the held token stays although another one is stored,
// the missing device id is filled with "9", and the user stays empty because none is stored.
TEST_F(Facade, RestoreSessionFillsOnlyWhatMemoryLacks) {
    storeSession(QStringLiteral("stored"), std::nullopt);
    prefs.setString(SessionStore::kCurrentDeviceId, QStringLiteral("9"));
    api.setToken(QStringLiteral("held"));
    ASSERT_TRUE(test::runTask(api.restoreSession()));
    EXPECT_EQ(api.token(), QStringLiteral("held"));
    EXPECT_EQ(api.deviceId(), QStringLiteral("9"));
    EXPECT_FALSE(api.userMap());
}

TEST_F(Facade, LaunchRestoreCases) {
    // The launch restore is all or nothing. It needs a non-empty token, user text that parses to
    // an object, and no different token already in memory. If one of these fails, even the valid
    // device id "5" is not taken over.
    struct Case {
        const char *name;
        std::optional<QString> token;
        std::optional<QString> userText;
        std::optional<QString> heldToken;
        bool restored;
    };
    const QString user = QStringLiteral("{\"id\":\"1\",\"status\":\"active\"}");
    const Case cases[] = {
        {"token and user", QStringLiteral("t1"), user, std::nullopt, true},
        {"no user", QStringLiteral("t1"), std::nullopt, std::nullopt, false},
        {"undecodable user", QStringLiteral("t1"), QStringLiteral("{not json"), std::nullopt, false},
        {"user not an object", QStringLiteral("t1"), QStringLiteral("[1]"), std::nullopt, false},
        {"empty token", QStringLiteral(""), user, std::nullopt, false},
        {"no token", std::nullopt, user, std::nullopt, false},
        {"other token in memory", QStringLiteral("t1"), user, QStringLiteral("t2"), false},
        {"same token in memory", QStringLiteral("t1"), user, QStringLiteral("t1"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder, stores, manager and facade, so a session restored by one
        // case cannot help the next. Only discovery is shared.
        test::TempDir caseDir;
        IniPreferences casePrefs{caseDir.filePath(QStringLiteral("p.ini"))};
        MemoryCredentialStore caseSecure;
        auto caseStore = std::make_shared<SessionStore>(casePrefs, caseSecure);
        // The optional tells an empty token from none at all: "" is written as a stored but empty
        // value, while nullopt leaves the key out. Neither may restore a session.
        if (c.token) test::runTask(caseSecure.write(SessionStore::kAuthToken, *c.token));
        if (c.userText) casePrefs.setString(SessionStore::kCurrentUser, *c.userText);
        // A device id is stored in every case, so when it is missing after a refused restore, the
        // refusal is the reason and not an empty store.
        casePrefs.setString(SessionStore::kCurrentDeviceId, QStringLiteral("5"));
        NetworkManager caseManager{discovery, QStringLiteral("linux")};
        ApiService caseApi{caseManager};
        caseApi.setSessionStore(caseStore);
        if (c.heldToken) caseApi.setToken(c.heldToken);
        ASSERT_TRUE(test::runTask(caseApi.restoreSessionAtLaunch()));
        EXPECT_EQ(bool(caseApi.userMap()), c.restored);
        EXPECT_EQ(caseApi.restoredAtLaunch(), c.restored);
        if (c.restored) {
            // Shared pointers compare by address, so this asks for the very same user map and not
            // just for an equal one.
            EXPECT_EQ(caseApi.launchRestoredUser(), caseApi.userMap());
            EXPECT_EQ(caseApi.deviceId(), QStringLiteral("5"));
            EXPECT_EQ(caseManager.token(), QStringLiteral("t1"));
        } else {
            EXPECT_FALSE(caseApi.deviceId());
        }
        // The stored token is never touched by the restore.
        EXPECT_EQ(caseSecure.values().value(SessionStore::kAuthToken), c.token.value_or(QString()));
    }
}

TEST_F(Facade, LaunchRestoresCachedDevicesAndBonusStatusOrLeavesThem) {
    QList<std::vector<JsonValue>> published;
    QObject::connect(&api, &ApiService::devicesPublished, [&](std::vector<JsonValue> d) { published << d; });
    // One id is a number and the other is text. Both entries are accepted, since the list only has
    // to consist of objects.
    prefs.setString(SessionStore::kUserDevices, QStringLiteral("[{\"id\":7},{\"id\":\"8\"}]"));
    prefs.setString(SessionStore::kUserBonusStatus, QStringLiteral("{\"code\":0,\"data\":{\"bonuses\":[]}}"));
    ASSERT_TRUE(test::runTask(api.restoreCachedListsAtLaunch()));
    ASSERT_EQ(api.devices().size(), 2u);
    ASSERT_TRUE(api.bonusStatus());
    EXPECT_EQ((*api.bonusStatus())["code"], 0);
    // The signal is waited for instead of being expected at once, so the test also holds when the
    // list is published after the restore task has ended.
    ASSERT_TRUE(test::waitUntil([&] { return published.size() == 1; }, 2s));

    // Not a list, or a list with a non-object: the held list stays as it was.
    for (const char *bad : {"{\"id\":1}", "[1,2]", "[{\"id\":1},", "null"}) {
        // The third text is cut off and does not parse, while "null" parses but is no list. The
        // bonus text "[]" is wrong the other way round, as that key has to hold an object. The two
        // devices and the bonus status from the first restore must survive all four rounds.
        prefs.setString(SessionStore::kUserDevices, QString::fromLatin1(bad));
        prefs.setString(SessionStore::kUserBonusStatus, QStringLiteral("[]"));
        ASSERT_TRUE(test::runTask(api.restoreCachedListsAtLaunch()));
        EXPECT_EQ(api.devices().size(), 2u) << bad;
        EXPECT_TRUE(api.bonusStatus()) << bad;
    }
}

// The number 7 matches the device id "7" because both are compared as text. An entry without an id
// gets an explicit false mark instead of being skipped, and without a current device id the former
// mark is taken back to false.
TEST_F(Facade, MarkCurrentDeviceComparesTheIdsTextForm) {
    api.setDevices({std::make_shared<const Json>(Json{{"id", 7}}), std::make_shared<const Json>(Json{{"id", "8"}}),
                    std::make_shared<const Json>(Json{{"name", "no id"}})});
    // Keeps hold of the first map from before the marking. The maps are shared and const, so
    // marking has to put a new map in the list instead of changing this one.
    const JsonValue before = api.devices()[0];
    api.setDeviceId(QStringLiteral("7"));
    api.markCurrentDevice();
    EXPECT_EQ((*api.devices()[0])["is_current"], true);
    EXPECT_EQ((*api.devices()[1])["is_current"], false);
    EXPECT_EQ((*api.devices()[2])["is_current"], false);
    // Maps handed out earlier keep their old mark.
    EXPECT_FALSE(before->contains("is_current"));
    api.setDeviceId(std::nullopt);
    api.markCurrentDevice();
    EXPECT_EQ((*api.devices()[0])["is_current"], false);
}

// Either sign is enough: the code 429, or the phrase "rate limit" in the message in upper or lower
// case. "limit of rate" has both words but not the phrase, so it does not count.
TEST_F(Facade, RateLimitAndFreshness) {
    const struct {
        int code;
        const char *message;
        bool limited;
    } cases[] = {{429, "", true}, {0, "Rate Limit reached", true}, {500, "RATE LIMIT", true},
                 {403, "limit of rate", false}, {0, "ok", false}};
    for (const auto &c : cases)
        EXPECT_EQ(ApiService::isRateLimited(c.code, QString::fromLatin1(c.message)), c.limited) << c.message;

    EXPECT_FALSE(api.isDataFresh());
    api.markDataFresh();
    EXPECT_TRUE(api.isDataFresh());
    // The freshness window ends between these two steps: 299 s after the mark the data is still
    // fresh, at 299 + 2 = 301 s it is stale.
    Clock::advance(299s);
    EXPECT_TRUE(api.isDataFresh());
    Clock::advance(2s);
    EXPECT_FALSE(api.isDataFresh());
}

TEST_F(Facade, SessionExpiredCallbackCallsTheRegisteredHandlerOnly) {
    // The handler is static and so shared by all facades and all tests. It is emptied first to
    // start from a known state, and again later because the lambdas refer to locals of this test.
    ApiService::setSessionExpiredHandler({});
    api.onSessionExpired();  // nothing registered: nothing happens
    int calls = 0;
    ApiService::setSessionExpiredHandler([&] { ++calls; });
    api.onSessionExpired();
    EXPECT_EQ(calls, 1);
    ApiService::setSessionExpiredHandler({});

    // Only the one who installed a handler takes it out again.
    const int owner = 0, other = 0;
    // The owner is known by its address alone. Both ints hold 0, yet clearing with &other removes
    // nothing, so the next call still raises calls to 2; after clearing with &owner it stays
    // there.
    ApiService::setSessionExpiredHandler([&] { ++calls; }, &owner);
    ApiService::clearSessionExpiredHandler(&other);
    api.onSessionExpired();
    EXPECT_EQ(calls, 2);
    ApiService::clearSessionExpiredHandler(&owner);
    api.onSessionExpired();
    EXPECT_EQ(calls, 2);
}

// ---- Session check

TEST_F(Facade, CheckWithoutTokenSendsNothing) {
    // With an endpoint in place a request could reach the double, so the empty request list shows
    // that the missing token stops the check.
    useEndpoint();
    Json answer = check();
    EXPECT_EQ(answer["message"], "Not authenticated");
    EXPECT_EQ(answer["data"]["authenticated"], false);

    // A stored user without a token is still handed back in the answer, but under a message of its
    // own.
    prefs.setString(SessionStore::kCurrentUser, QStringLiteral("{\"id\":\"1\"}"));
    answer = check();
    EXPECT_EQ(answer["message"], "User data cached but not authenticated");
    EXPECT_EQ(answer["data"]["user"]["id"], "1");

    // Unreadable user text counts as no user, and the check removes it from the preferences on the
    // way.
    prefs.setString(SessionStore::kCurrentUser, QStringLiteral("{broken"));
    answer = check();
    EXPECT_EQ(answer["message"], "Not authenticated");
    EXPECT_FALSE(prefs.contains(SessionStore::kCurrentUser));
    EXPECT_TRUE(service.requests().isEmpty());

    // The load refuses as well, and its code 401 is made locally: no request has gone out that
    // could have brought it.
    const Json data = load();
    EXPECT_EQ(data["code"], 401);
    EXPECT_EQ(data["message"], "Not authenticated");
    EXPECT_TRUE(service.requests().isEmpty());
}

// What a 401 does depends on where the user came from. A user restored at launch is dropped from
// memory and from the store, while one set in another way stays in both, although the answer says
// not authenticated. A failing service (503) drops nothing, and the launch user is then used as
// cached authentication.
TEST_F(Facade, CheckCaseTable) {
    struct Case {
        const char *name;
        bool launchRestore;
        QByteArray body;
        int status;
        const char *message;
        bool authenticated;
        bool userKept;
        bool storedUserKept;
    };
    const QByteArray good = envelope(0, QStringLiteral("ok"), kProfile);
    const QByteArray unauthorized = envelope(401, QStringLiteral("Unauthorized"));
    const QByteArray failing = envelope(503, QStringLiteral("busy"));
    const Case cases[] = {
        {"valid", false, good, 200, "Authentication valid", true, true, true},
        {"launch user, service failing", true, failing, 200, "Using cached authentication", true, true, true},
        {"launch user, 401", true, unauthorized, 200, "Not authenticated", false, false, false},
        {"no launch restore, 401", false, unauthorized, 200, "Not authenticated", false, true, true},
    };
    useEndpoint();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NetworkManager caseManager{discovery, QStringLiteral("linux")};
        ApiService caseApi{caseManager};
        // The cases share one store, and earlier ones change it: the first saves the user "42",
        // the third removes the user. Token and user are therefore written again for each case.
        caseApi.setSessionStore(store);
        test::runTask(store->setString(SessionStore::kAuthToken, QStringLiteral("tok")));
        prefs.setString(SessionStore::kCurrentUser, QStringLiteral("{\"id\":\"1\",\"status\":\"active\"}"));
        if (c.launchRestore) {
            ASSERT_TRUE(test::runTask(caseApi.restoreSessionAtLaunch()));
        } else {
            // Only the user is put into memory. The token has to be fetched from the store by the
            // check itself, as the token expectation below confirms.
            caseApi.setUserMap(std::make_shared<const Json>(Json{{"id", "1"}}));
        }
        profileAnswers(c.body, c.status);
        const Json answer = test::runTask(caseApi.checkAuth(true), 20s).value();
        EXPECT_EQ(answer["code"], 0);
        EXPECT_EQ(answer["message"], c.message);
        EXPECT_EQ(answer["data"]["authenticated"], c.authenticated);
        EXPECT_EQ(bool(caseApi.userMap()), c.userKept);
        EXPECT_EQ(prefs.contains(SessionStore::kCurrentUser), c.storedUserKept);
        // A 401 answer never drops the token.
        EXPECT_EQ(caseApi.token(), QStringLiteral("tok"));
        // The success case also shows the profile being taken over: the numeric ids 42 and 7 from
        // the reply end up as text, the device id in memory and in the store, the user id in the
        // answer and in the saved user.
        if (QByteArray(c.message) == "Authentication valid") {
            EXPECT_EQ(answer["data"]["user"]["id"], "42");
            EXPECT_EQ(caseApi.deviceId(), QStringLiteral("7"));
            EXPECT_EQ(prefs.getString(SessionStore::kCurrentDeviceId), QStringLiteral("7"));
            const Json saved = Json::parse(prefs.getString(SessionStore::kCurrentUser)->toStdString());
            EXPECT_EQ(saved["id"], "42");
        }
        // Dropping the user also ends the launch-restored state, so the facade no longer counts as
        // restored.
        if (c.launchRestore && !c.userKept) {
            EXPECT_FALSE(caseApi.restoredAtLaunch());
            EXPECT_FALSE(caseApi.launchRestoredUser());
        }
    }
}

TEST_F(Facade, CheckIsOneFlightAndYieldsToASignInThatStartsMeanwhile) {
    useEndpoint();
    storeSession(QStringLiteral("tok"), std::nullopt);
    // The reply takes 300 ms. The second caller, and the sign-in that begins after about 100 ms,
    // therefore both arrive while the one request is still open.
    service.route("POST", QStringLiteral("/v1/user"),
                  test::DoubleReply::json(envelope(0, QStringLiteral("ok"), kProfile)).afterHead(300ms));
    std::optional<Json> first, second;
    test::spawn([&]() -> QCoro::Task<void> { first = co_await api.checkAuth(true); });
    test::spawn([&]() -> QCoro::Task<void> { second = co_await api.checkAuth(false); });
    // A sign-in starts while the profile is on its way.
    test::waitUntil([] { return false; }, 100ms);
    api.beginAuthFlow();
    ASSERT_TRUE(test::waitUntil([&] { return first && second; }, 10s));
    // The two callers pass different flags and still share one request and one answer. The profile
    // that arrives after the sign-in began is thrown away: neither memory nor the store gets a
    // user from it.
    EXPECT_EQ(requestsTo("/v1/user"), 1);
    EXPECT_EQ(*first, *second);
    EXPECT_EQ((*first)["message"], "Session changed during auth check");
    EXPECT_FALSE(api.userMap());
    EXPECT_FALSE(prefs.contains(SessionStore::kCurrentUser));
    // While a sign-in runs the check does not even ask.
    EXPECT_EQ(check()["message"], "Auth flow in progress");
    EXPECT_EQ(requestsTo("/v1/user"), 1);
    // Ends the flow begun above; as long as it is open, each check is answered with "Auth flow in
    // progress".
    api.endAuthFlow();
}

// ---- Authenticated-data load

TEST_F(Facade, DataLoadKeepsEnvelopesReusesThemAndFallsBackWhenRateLimited) {
    useEndpoint();
    storeSession(QStringLiteral("tok"), std::nullopt);
    service.route("GET", QStringLiteral("/v1/member"),
                  test::DoubleReply::json(envelope(0, QStringLiteral("m"), Json{{"id", 1}, {"status", "active"}})));
    // The service sends the bonuses as a bare list in data. The facade keeps them one level
    // deeper, as data.bonuses, which is where the expectations below look for them.
    service.route("GET", QStringLiteral("/v1/bonus"),
                  test::DoubleReply::json(envelope(0, QStringLiteral("b"), Json::array({{{"name", "welcome_bonus"}}}))));
    Json answer = load();
    EXPECT_EQ(answer["message"], "Authenticated data loaded");
    ASSERT_TRUE(api.membershipEnvelope() && api.bonusStatus());
    // The membership is kept in its record's JSON form.
    EXPECT_EQ((*api.membershipEnvelope())["data"]["id"], "1");
    // The reply carried the id as the number 1 and no usage at all. The record's form turns the id
    // into "1" and fills month_bytes with 0.
    EXPECT_EQ((*api.membershipEnvelope())["data"]["usage"]["month_bytes"], 0);
    EXPECT_EQ((*api.bonusStatus())["data"]["bonuses"][0]["name"], "welcome_bonus");
    // The bonus envelope is stored whole, as an object with code and data, the same form the
    // launch restore of the cached lists reads.
    EXPECT_EQ(Json::parse(prefs.getString(SessionStore::kUserBonusStatus)->toStdString()), *api.bonusStatus());
    EXPECT_TRUE(api.isDataFresh());

    // Within the freshness window nothing is asked.
    EXPECT_EQ(load()["message"], "Using cached auth data");
    EXPECT_EQ(requestsTo("/v1/member"), 1);

    // Past it, a rate-limited membership answers the held envelopes even though the
    // bonus answer succeeds.
    Clock::advance(301s);
    service.route("GET", QStringLiteral("/v1/member"), test::DoubleReply::json(envelope(429, QStringLiteral("slow down"))));
    answer = load();
    EXPECT_EQ(answer["code"], 429);
    EXPECT_EQ(answer["message"], "Rate limit exceeded. Using cached data.");
    EXPECT_EQ(answer["data"]["membership"]["data"]["id"], "1");
    EXPECT_EQ(answer["data"]["bonusStatus"]["data"]["bonuses"][0]["name"], "welcome_bonus");

    // A bonus answer whose data is not a list keeps an empty list; one failing part does
    // not make the data fresh.
    service.route("GET", QStringLiteral("/v1/member"), test::DoubleReply::json(envelope(503, QStringLiteral("down"))));
    service.route("GET", QStringLiteral("/v1/bonus"), test::DoubleReply::json(envelope(0, QStringLiteral("b"), Json{{"x", 1}})));
    // This load asks the service again without another clock step, because the rate-limited one
    // before it did not renew the freshness.
    answer = load();
    EXPECT_EQ(answer["message"], "Authenticated data loaded");
    EXPECT_EQ((*api.bonusStatus())["data"]["bonuses"], Json::array());
    EXPECT_FALSE(api.isDataFresh());
}

// Two loads at once send one membership request. Unlike the session check, the second caller does
// not get the first one's answer but "Already loading", so it cannot take the data from its own
// result.
TEST_F(Facade, ASecondLoadWaitsForTheRunningOne) {
    useEndpoint();
    storeSession(QStringLiteral("tok"), std::nullopt);
    service.route("GET", QStringLiteral("/v1/member"),
                  test::DoubleReply::json(envelope(0, QStringLiteral("m"), Json::object())).afterHead(300ms));
    service.route("GET", QStringLiteral("/v1/bonus"), test::DoubleReply::json(envelope(0, QStringLiteral("b"), Json::array())));
    std::optional<Json> first, second;
    test::spawn([&]() -> QCoro::Task<void> { first = co_await api.loadAuthenticatedData(false); });
    test::spawn([&]() -> QCoro::Task<void> { second = co_await api.loadAuthenticatedData(false); });
    ASSERT_TRUE(test::waitUntil([&] { return first && second; }, 10s));
    EXPECT_EQ((*first)["message"], "Authenticated data loaded");
    EXPECT_EQ((*second)["message"], "Already loading");
    EXPECT_EQ(requestsTo("/v1/member"), 1);
}

// ---- Start-up sequence

struct Startup : Facade {
    // The trace is static and outlives a test. Without the reset, a mark left by an earlier test
    // could satisfy has() here, or break the expectation that a mark is missing.
    void SetUp() override {
        Facade::SetUp();
        StartupTrace::reset();
    }
    // Prepares a start in which the stored endpoint proves good. The same key is served on its own
    // and as a section of the bootstrap reply, both on the API host.
    void cachedEndpointVerifies() {
        prefs.setString(EndpointDiscovery::kStoredEndpointKey, seedOf("good"));
        // The seed has to be in the preferences before this call, since initialize takes the
        // stored endpoint from there.
        ASSERT_TRUE(test::runTask(discovery.initialize(prefs)));
        service.route("GET", QStringLiteral("/v1/ed25519.pub"), test::DoubleReply::json(kGoodKey), test::kApiHost);
        const Json sections{{"ed25519_pub", {{"status", 200}, {"body", Json::parse(kGoodKey.toStdString())}}}};
        service.route("POST", QStringLiteral("/v1/bootstrap"),
                      test::DoubleReply::json(envelope(0, QStringLiteral("ok"), Json{{"sections", sections}})), test::kApiHost);
    }
    void start(bool force = false) { ASSERT_TRUE(test::runTask(api.ensureStarted(force), 30s)); }
};

TEST_F(Startup, OneSharedRunThenSkippedWithinTheReuseTime) {
    cachedEndpointVerifies();
    bool firstDone = false, secondDone = false;
    test::spawn([&]() -> QCoro::Task<void> { co_await api.ensureStarted(); firstDone = true; });
    test::spawn([&]() -> QCoro::Task<void> { co_await api.ensureStarted(); secondDone = true; });
    ASSERT_TRUE(test::waitUntil([&] { return firstDone && secondDone; }, 30s));
    // The probe's prefetch verified the cached endpoint: no second prefetch.
    EXPECT_EQ(requestsTo("/v1/bootstrap"), 1);
    EXPECT_TRUE(StartupTrace::has(QStringLiteral("endpoint settled")));
    EXPECT_TRUE(StartupTrace::has(QStringLiteral("session refreshed")));
    EXPECT_FALSE(manager.needsStartup());

    // A plain start right after a run is skipped, so the count stays at 1. Forcing ignores the
    // reuse time and makes it 2, and 31 s later the reuse time is over, so a plain start makes it
    // 3.
    start();
    EXPECT_EQ(requestsTo("/v1/bootstrap"), 1);
    start(true);
    EXPECT_EQ(requestsTo("/v1/bootstrap"), 2);
    Clock::advance(31s);
    start();
    EXPECT_EQ(requestsTo("/v1/bootstrap"), 3);
}

TEST_F(Startup, NoEndpointSkipsTheCheckEndsThePhaseAndRunsAgainNextTime) {
    // Nothing answers: discovery finds no endpoint.
    start();
    EXPECT_TRUE(manager.needsStartup());
    EXPECT_TRUE(StartupTrace::has(QStringLiteral("start-up sequence begin")));
    EXPECT_FALSE(StartupTrace::has(QStringLiteral("endpoint settled")));
    EXPECT_EQ(requestsTo("/v1/user"), 0);
    EXPECT_EQ(requestsTo("/v1/bootstrap"), 0);
    // The phase is over: a start-up request does not wait for it.
    bool waited = false;
    test::spawn([&]() -> QCoro::Task<void> { co_await manager.waitForStartupPhase(); waited = true; });
    EXPECT_TRUE(test::waitUntil([&] { return waited; }, 1s));
    // The second start is not forced. It runs because a run without an endpoint leaves the
    // start-up still needed, and only growth of the request count is asked for, not an exact
    // number.
    const int runs = int(service.requests().size());
    start();
    EXPECT_GT(int(service.requests().size()), runs);
}

// ---- The entry point's storage set-up

TEST_F(Facade, StorageSetUpRestoresTheSessionAndListsOfAPopulatedStore) {
    storeSession(QStringLiteral("tok"), Json{{"id", "1"}, {"status", "active"}});
    prefs.setString(SessionStore::kCurrentDeviceId, QStringLiteral("7"));
    prefs.setString(SessionStore::kUserDevices, QStringLiteral("[{\"id\":7},{\"id\":8}]"));
    prefs.setString(EndpointDiscovery::kStoredEndpointKey, seedOf("good"));
    // A new manager and facade over the filled stores play the next launch. Whatever they know
    // afterwards has come through setUpStorage.
    NetworkManager launchManager{discovery, QStringLiteral("linux")};
    ApiService launch{launchManager};
    ASSERT_TRUE(test::runTask(setUpStorage(launch, prefs, secure)));
    // The set-up also starts discovery from the same preferences: the stored seed becomes the
    // current endpoint before any request is made.
    EXPECT_EQ(discovery.currentEndpoint(), test::kApiEndpoint);
    ASSERT_TRUE(launch.userMap());
    EXPECT_EQ((*launch.userMap())["id"], "1");
    EXPECT_EQ(launchManager.token(), QStringLiteral("tok"));
    ASSERT_EQ(launch.devices().size(), 2u);
    // Restored devices are marked against the restored device id at the next restore.
    ASSERT_TRUE(test::runTask(launch.restoreSession()));
    EXPECT_EQ((*launch.devices()[0])["is_current"], true);
}

TEST_F(Facade, AnUnusablePreferencesFileIsLeftAloneAndTheStartGoesOn) {
    // A folder where the file should be: nothing can be read or written there.
    const QString path = dir.filePath(QStringLiteral("folder.ini"));
    // Makes folder.ini itself a folder with another one in it. That inner folder is the witness
    // that opening the preferences removed nothing.
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/inside")));
    std::unique_ptr<Preferences> opened = openPreferences(path);
    ASSERT_NE(dynamic_cast<MemoryPreferences *>(opened.get()), nullptr);
    EXPECT_TRUE(QFileInfo(path + QStringLiteral("/inside")).isDir());
    NetworkManager launchManager{discovery, QStringLiteral("linux")};
    ApiService launch{launchManager};
    // The set-up has to reach its end on the memory store too. That store takes writes, so
    // settings work during the run but last no longer than the object.
    ASSERT_TRUE(test::runTask(setUpStorage(launch, *opened, secure)));
    EXPECT_FALSE(launch.userMap());
    EXPECT_TRUE(opened->setString(QStringLiteral("k"), QStringLiteral("v")));

    // A readable settings file is used as it is.
    std::unique_ptr<Preferences> good = openPreferences(dir.filePath(QStringLiteral("good.ini")));
    EXPECT_NE(dynamic_cast<IniPreferences *>(good.get()), nullptr);
}

}  // namespace
}  // namespace orvo
