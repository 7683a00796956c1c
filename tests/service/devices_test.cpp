/*
 * Exercises device records, listing, removal, sign-out, password reset and account deletion
 * against a service double that answers with canned replies and records requests. The record tests
 * decode plain JSON; the rest use the Account fixture, where the facade `api` and the holder
 * `provider` work over the same stores and manager. A typical test routes a reply, runs a call,
 * then compares the returned envelope, the recorded requests and what is left in memory and in the
 * stores. Routes, request log and session outlast a step within a test, so the table-driven loops
 * reset what they depend on before each case.
 */
#include "app/service/holder/api_provider.h"
#include "app/service/facade/api_service.h"
#include "app/service/holder/app_cache.h"
#include "app/service/api/auth_api.h"
#include "app/service/core/clock.h"
#include "app/service/api/device_api.h"
#include "app/service/api/device_descriptor.h"
#include "app/service/core/outside_json.h"
#include "app/service/storage/session_store.h"
#include "app/service/transport/shared_http_client.h"
#include "app/service/api/user_profile.h"
#include "tests/service/api_double.h"
#include "tests/support/log_capture.h"


#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace orvo {
namespace {

using test::bodyOf;
using test::envelope;

// Wraps a value as immutable shared JSON, the form the facade's setters take and its signals
// carry.
JsonValue share(Json value) { return std::make_shared<const Json>(std::move(value)); }

// The id is a Json so that tests can pass it as a number or as text; both forms must decode to the
// same id. The two timestamps use different zone notations on purpose of the decode test below.
Json device(const Json &id, const char *serial) {
    return Json{{"id", id}, {"user_id", 3}, {"name", "Box"}, {"serial", serial}, {"system", "macos 14.1"},
                {"created_at", "2024-05-01T10:00:00Z"}, {"updated_at", "2024-05-02T10:00:00+02:00"}};
}

// The device id 12 inside the profile differs from the 7 that signIn() uses and the 5 that the
// reset answers use, so a stored id shows which source it came from.
const Json kProfile = Json{{"id", 42}, {"email", "a@b.test"}, {"status", "active"},
                           {"device", {{"id", 12}, {"name", "Box"}}},
                           {"created_at", "2024-05-01T10:00:00Z"}, {"updated_at", "2024-05-01T10:00:00Z"}};

// What a sign-out must remove. expectSignedOut() looks for each key in both stores, so a key that
// is written to the wrong one is noticed as well.
const QString kSessionKeys[] = {SessionStore::kAuthToken, SessionStore::kAuthTokenTimestamp,
                                SessionStore::kCurrentUser, SessionStore::kCurrentDeviceId,
                                SessionStore::kUserDevices, SessionStore::kUserBonusStatus};

// ordered_json keeps insertion order, so the returned list also shows the order in which the code
// under test wrote the keys.
QStringList keysOf(const Json &object) {
    QStringList keys;
    for (auto it = object.begin(); it != object.end(); ++it) keys << QString::fromStdString(it.key());
    return keys;
}

// A missing key and a value that is not text both give a null QString, which compares equal to an
// empty one. A check against "" therefore does not tell an absent message from an empty one.
QString text(const Json &result, const char *key) {
    const auto it = result.find(key);
    return it != result.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// ---- Records

TEST(DeviceRecords, EntryDecodeAndMapForm) {
    const DeviceEntry entry = DeviceEntry::fromJson(device(7, "s-7"));
    EXPECT_EQ(entry.id, QStringLiteral("7"));
    EXPECT_EQ(entry.userId, QStringLiteral("3"));
    const Json map = entry.toJson();
    EXPECT_EQ(keysOf(map), (QStringList{"id", "user_id", "name", "serial", "system", "created_at", "updated_at"}));
    EXPECT_EQ(map["serial"], "s-7");
    EXPECT_EQ(map["created_at"], "2024-05-01T10:00:00Z");
    // Times are written back in UTC: 10:00 at +02:00 becomes 08:00Z.
    EXPECT_EQ(map["updated_at"], "2024-05-02T08:00:00Z");
    // The map form reads back to the same record.
    EXPECT_EQ(DeviceEntry::fromJson(map).toJson(), map);

    // Null or absent fields are accepted. Texts become null strings, and a missing creation time
    // falls back to the present, checked with five seconds of leeway for a slow run.
    const DeviceEntry sparse = DeviceEntry::fromJson(Json{{"id", nullptr}, {"name", nullptr}});
    EXPECT_EQ(sparse.id, QString());
    EXPECT_EQ(sparse.name, QString());
    EXPECT_LE(std::abs(sparse.createdAt.toMSecsSinceEpoch() - Clock::nowMs()), 5000);

    struct Bad {
        const char *name;
        Json json;
    };
    // Each entry has just one thing wrong. Absent fields are fine, as the sparse record above
    // shows, so the exception must come from the field named in the case.
    const Bad bad[] = {
        {"not an object", Json::array()},
        {"name not a text", Json{{"name", 5}}},
        {"serial not a text", Json{{"serial", Json::object()}}},
        {"system not a text", Json{{"system", false}}},
        {"time that does not parse", Json{{"created_at", "yesterday"}}},
        {"time not a text", Json{{"updated_at", 12}}},
    };
    for (const Bad &c : bad) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(DeviceEntry::fromJson(c.json), FormatError);
    }
}

TEST(DeviceRecords, ListDecodeAndLimitForms) {
    struct Case {
        const char *name;
        Json data;
        size_t devices;
        std::optional<int> limit;
    };
    const Json two = Json::array({device(1, "a"), device(2, "b")});
    // The limit is read leniently: 3.9 is cut to 3, "5" is read as 5, and zero, negative values,
    // other text and 1e12, which does not fit an int, count as no limit. None of these makes the
    // decode fail.
    const Case cases[] = {
        {"bare list", two, 2, std::nullopt},
        {"limit as number", Json{{"devices", two}, {"device_limit", 5}, {"total", 2}}, 2, 5},
        {"limit as text", Json{{"devices", two}, {"device_limit", "5"}}, 2, 5},
        {"limit as fraction", Json{{"devices", two}, {"device_limit", 3.9}}, 2, 3},
        {"limit zero", Json{{"devices", two}, {"device_limit", 0}}, 2, std::nullopt},
        {"limit negative", Json{{"device_limit", -2}}, 0, std::nullopt},
        {"limit text not a number", Json{{"device_limit", "five"}}, 0, std::nullopt},
        {"limit too large", Json{{"device_limit", 1e12}}, 0, std::nullopt},
        {"no devices key", Json{{"total", 0}}, 0, std::nullopt},
        {"null devices", Json{{"devices", nullptr}}, 0, std::nullopt},
        {"neither list nor map", Json("devices"), 0, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const DeviceList list = DeviceList::fromJson(c.data);
        EXPECT_EQ(list.devices.size(), c.devices);
        EXPECT_EQ(list.deviceLimit, c.limit);
    }
    // The list itself is strict, unlike the limit: `devices` that is an object, a `total` given as
    // text, or one bad element rejects the whole answer instead of dropping a part of it.
    EXPECT_THROW(DeviceList::fromJson(Json{{"devices", Json::object()}}), FormatError);
    EXPECT_THROW(DeviceList::fromJson(Json{{"devices", two}, {"total", "2"}}), FormatError);
    EXPECT_THROW(DeviceList::fromJson(Json::array({device(1, "a"), 5})), FormatError);
}

TEST(DeviceRecords, PathSegmentStaysOneSegment) {
    struct Case {
        QString value;
        std::optional<QString> segment;
    };
    // A slash, question mark, hash, space or percent sign is escaped so that the value cannot add
    // path steps or a query: "../admin" becomes the single segment "..%2Fadmin". "." and ".." hold
    // nothing to escape, yet would be read as path steps, so they have no valid segment, and
    // neither has the empty text.
    const Case cases[] = {
        {"abc-9_x.~", QStringLiteral("abc-9_x.~")},
        {"a/b", QStringLiteral("a%2Fb")},
        {"x?y=1#f", QStringLiteral("x%3Fy%3D1%23f")},
        {"../admin", QStringLiteral("..%2Fadmin")},
        {"a b%", QStringLiteral("a%20b%25")},
        {"", std::nullopt},
        {".", std::nullopt},
        {"..", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        EXPECT_EQ(devicePathSegment(c.value), c.segment);
    }
}

TEST(DeviceRecords, AuthenticationBodiesKeepTheirKeyOrder) {
    // The descriptor lists system before name and has no serial. The body must still come out as
    // name, serial, system, with the missing serial sent as an empty text.
    const JsonValue descriptor = share(Json{{"system", "macos 14.1"}, {"name", "Mac"}});
    const Json reset = resetPasswordBody(descriptor, "a@b.test", "pw", std::nullopt);
    EXPECT_EQ(keysOf(reset), (QStringList{"email", "password", "name", "serial", "system"}));
    EXPECT_EQ(reset["serial"], "");
    // A null descriptor is allowed and still yields the three device keys. The code comes last and
    // only when one is given.
    EXPECT_EQ(keysOf(resetPasswordBody(nullptr, "a@b.test", "pw", QStringLiteral("123"))),
              (QStringList{"email", "password", "name", "serial", "system", "code"}));
    // Either the email or the username is passed; the one present becomes the first key and the
    // other is left out of the body.
    EXPECT_EQ(keysOf(deleteAccountBody(descriptor, QStringLiteral("a@b.test"), std::nullopt, "pw", QStringLiteral("9"))),
              (QStringList{"email", "password", "name", "serial", "system", "code"}));
    EXPECT_EQ(keysOf(deleteAccountBody(descriptor, std::nullopt, QStringLiteral("zed"), "pw", std::nullopt)),
              (QStringList{"username", "password", "name", "serial", "system"}));
}

// ---- Against the service double

// The facade and the holder over a manager, discovery and stores of their own.
struct Account : test::ApiDouble {
    // This machine, as the cache and the facade describe it to the service.
    struct Machine {
        // Members are built after the ApiDouble base and destroyed before it, so the replaced
        // source is in place for the constructor body and the tests, and is put back before the
        // base is torn down.
        Machine() {
            setMachineInfoSourceForTesting(
                [] { return MachineInfo{QStringLiteral("Mac"), QStringLiteral("ser-1"), QStringLiteral("macos 14.1")}; });
        }
        ~Machine() { setMachineInfoSourceForTesting({}); }
    } machine;

    Account() : ApiDoubleOver({.discoveryRun = false, .holderAtStart = true}) {
        // Start-up calls keep their usual attempt limit here.
        timings.timings().quickRequest = Timings().quickRequest;
        timings.timings().retryPauseStep = 50ms;
        timings.timings().currentDeviceDelay = 20ms;
        // An answered revoke never races its deadline, however busy the machine; a test of
        // the deadline sets a short one against an answer held longer.
        timings.timings().logoutRevoke = 10min;
        // The same name, serial and system as in Machine, so a request body reads the same
        // whichever of the two it is built from. The serial also forms the path /v1/device/ser-1
        // that logout revokes.
        api.setDeviceDescriptor(share(Json{{"name", "Mac"}, {"serial", "ser-1"}, {"system", "macos 14.1"}}));
    }

    // Fills the facade first, then saves, because saveSession() stores what the facade holds at
    // that moment. The default id 7 matches device(7, ...), which makes that entry the current
    // device. A failed assertion leaves only this helper, not the test that called it.
    void signIn(const Json &user = kProfile, const QString &deviceId = QStringLiteral("7")) {
        api.setToken(QStringLiteral("tok"));
        api.setUserMap(share(user));
        api.setDeviceId(deviceId);
        ASSERT_TRUE(test::runTask(api.saveSession()));
        api.publishUser();
        const JsonValue held = api.userMap();
        // The published user reaches the holder later, not during publishUser(). Without this wait
        // a test could still see the holder signed out, or with the user of an earlier signIn().
        ASSERT_TRUE(test::waitUntil([&] { return provider->currentUser() == held; }, 2s));
    }
    // Replaces the list in memory without touching the stored copy. Marking compares against the
    // device id held by then, so tests that need a marked entry set the id first.
    void holdDevices(std::vector<Json> devices) {
        std::vector<JsonValue> held;
        for (Json &d : devices) held.push_back(share(std::move(d)));
        api.setDevices(std::move(held));
        api.markCurrentDevice();
    }
    // The listing is a POST on the collection path, while removal is a DELETE on a path below it.
    // A later call replaces the earlier answer, so tests can change it between two steps.
    void listingAnswers(const QByteArray &body) {
        service.route("POST", QStringLiteral("/v1/device"), test::DoubleReply::json(body));
    }
    static QStringList serials(const Json &listing) {
        QStringList out;
        for (const Json &d : listing["data"]["devices"]) out << QString::fromStdString(d["serial"].get<std::string>());
        return out;
    }
    // Looks at the facade, the manager and both stores separately, since a value cleared in one
    // place can survive in another and bring the session back. The checks are EXPECTs, so one run
    // shows everything left behind.
    void expectSignedOut() {
        EXPECT_FALSE(api.token());
        EXPECT_FALSE(api.userMap());
        EXPECT_FALSE(api.deviceId());
        EXPECT_FALSE(api.restoredAtLaunch());
        EXPECT_FALSE(manager.token());
        EXPECT_TRUE(api.devices().empty());
        EXPECT_FALSE(api.membershipEnvelope());
        EXPECT_FALSE(api.bonusStatus());
        for (const QString &key : kSessionKeys) {
            EXPECT_FALSE(prefs.contains(key)) << key.toStdString();
            EXPECT_FALSE(secure.values().contains(key)) << key.toStdString();
        }
    }
};

// ---- Device listing

TEST_F(Account, ListingMarksStoresAndPublishes) {
    signIn();
    std::vector<JsonValue> published;
    int events = 0;
    // Declared after the variables the lambda captures, so it is destroyed first and the
    // connection ends before they do.
    QObject listener;
    QObject::connect(&api, &ApiService::devicesPublished, &listener, [&](std::vector<JsonValue> d) {
        published = std::move(d);
        ++events;
    });
    // One id is a number and the other a text, and the limit is a text. The result must show ids
    // as text and the limit as the number 5.
    listingAnswers(envelope(0, "ok", Json{{"devices", Json::array({device(7, "s7"), device("8", "s8")})},
                                          {"device_limit", "5"}, {"total", 2}}));
    const Json result = run(api.getDevices());
    EXPECT_EQ(result["code"], 0);
    EXPECT_EQ(text(result, "message"), QStringLiteral("Devices retrieved successfully"));
    const Json &data = result["data"];
    EXPECT_EQ(keysOf(data), (QStringList{"devices", "total", "offset", "limit", "device_limit"}));
    EXPECT_EQ(data["total"], 2);
    // A call without arguments reports the two devices received as its limit, not the 50 of the
    // signed-out answer.
    EXPECT_EQ(data["limit"], 2);
    EXPECT_EQ(data["device_limit"], 5);
    EXPECT_EQ(data["devices"][0]["is_current"], true);
    EXPECT_EQ(data["devices"][1]["is_current"], false);
    EXPECT_EQ(data["devices"][0]["id"], "7");
    EXPECT_EQ(service.requestsTo("/v1/device").value(0).header("authorization"), QByteArray("Bearer tok"));
    // The stored copy is taken after marking: it equals the returned list, is_current included.
    const Json stored = parseOutsideJson(prefs.getString(SessionStore::kUserDevices).value_or(QString()).toUtf8());
    EXPECT_EQ(stored, data["devices"]);
    // The signal is waited for, because it may be delivered after the call has finished.
    ASSERT_TRUE(test::waitUntil([&] { return events == 1; }, 2s));
    EXPECT_EQ(published.size(), 2u);

    // A bare list keeps the limit; an empty one keeps the stored copy.
    listingAnswers(envelope(0, "ok", Json::array()));
    const Json empty = run(api.getDevices());
    EXPECT_EQ(empty["code"], 0);
    EXPECT_EQ(empty["data"]["device_limit"], 5);
    EXPECT_TRUE(empty["data"]["devices"].empty());
    EXPECT_EQ(parseOutsideJson(prefs.getString(SessionStore::kUserDevices).value_or(QString()).toUtf8()), stored);
}

TEST_F(Account, ListingFallbacksKeepHonestCodes) {
    // `held` is the list in memory and `stored` the copy in prefs. `endpoint` false makes the
    // request raise an error rather than get an answer, and `message` is compared as a prefix
    // only, so "" accepts any text.
    struct Case {
        const char *name;
        bool signedIn;
        bool endpoint;
        std::optional<QByteArray> reply;
        bool held;
        bool stored;
        int code;
        QString message;
        QStringList serials;
        bool fromCache;
        bool withLimit;
    };
    const QByteArray refused = envelope(503, "Service busy");
    const QByteArray limited = envelope(429, "slow down");
    const QByteArray badDevice = envelope(0, "ok", Json::array({5}));
    // The two copies are not used alike. After a refusal only the list in memory is shown: the
    // second case has "st9" stored and still returns no devices. The stored copy is used once the
    // request itself raised an error. The code stays that of the failure, except when signed out,
    // where showing the held list counts as success and no device limit is given.
    const Case cases[] = {
        {"refused with held list", true, true, refused, true, false, 503, "Service busy", {"h7", "h8"}, true, true},
        {"refused without held list", true, true, refused, false, true, 503, "Service busy", {}, true, true},
        {"rate limited with held list", true, true, limited, true, false, 429,
         "Rate limit exceeded. Using cached data.", {"h7", "h8"}, true, true},
        {"rate limited without held list", true, true, limited, false, false, 429, "slow down", {}, true, true},
        {"undecodable device", true, true, badDevice, true, false, 500, "", {"h7", "h8"}, true, true},
        {"raised error with stored copy", true, false, std::nullopt, false, true, 500, "Failed to load devices: ",
         {"st9"}, true, true},
        {"raised error with nothing kept", true, false, std::nullopt, false, false, 500, "Failed to load devices: ",
         {}, true, true},
        {"signed out with held list", false, true, refused, true, false, 0, "Using cached devices", {"h7", "h8"},
         true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        api.setToken(c.signedIn ? std::optional<QString>(QStringLiteral("tok")) : std::nullopt);
        api.setDeviceId(QStringLiteral("7"));
        // Clearing the token in memory is not enough to be signed out: one left in the secure
        // store can be restored, as the test of logout with a stored token shows.
        if (!c.signedIn) test::runTask(secure.remove(SessionStore::kAuthToken));
        holdDevices(c.held ? std::vector<Json>{device(7, "h7"), device(8, "h8")} : std::vector<Json>{});
        if (c.stored) {
            // The stored entry has no is_current, so the mark checked at the end of the loop must
            // have been added when the list was read back.
            prefs.setString(SessionStore::kUserDevices, QString::fromStdString(Json::array({device(7, "st9")}).dump()));
        } else {
            prefs.remove(SessionStore::kUserDevices);
        }
        // Set on each pass, because the cases without an endpoint would otherwise leave the
        // following ones without it too.
        if (c.endpoint) discovery.setCurrentEndpoint(test::kApiEndpoint);
        else discovery.setCurrentEndpoint(std::nullopt);
        if (c.reply) listingAnswers(*c.reply);
        service.clearLog();

        const Json result = run(api.getDevices());
        EXPECT_EQ(result["code"], c.code);
        EXPECT_TRUE(text(result, "message").startsWith(c.message)) << text(result, "message").toStdString();
        EXPECT_EQ(serials(result), c.serials);
        EXPECT_EQ(result["data"].contains("fromCache"), c.fromCache);
        EXPECT_EQ(result["data"].contains("device_limit"), c.withLimit);
        // One request even for codes 503 and 429: a refusal by the service is not tried again.
        EXPECT_EQ(requestsTo("/v1/device"), c.signedIn && c.endpoint ? 1 : 0);
        // A list read back from the store is marked like a fresh one.
        if (c.serials == QStringList{"st9"}) {
            EXPECT_EQ(result["data"]["devices"][0]["is_current"], true);
        }
    }
}

TEST_F(Account, SignedOutWithNothingHeldAnswersNoDevices) {
    const Json result = run(api.getDevices());
    // Objects of ordered_json are equal only if their keys come in the same order, so this fixes
    // the order as well as the values. Nothing was taken from a cache, hence no fromCache key.
    EXPECT_EQ(result, Json::parse(R"({"code":0,"message":"No devices found",
        "data":{"devices":[],"total":0,"offset":0,"limit":50}})"));
    EXPECT_EQ(requestsTo("/v1/device"), 0);
}

TEST_F(Account, CurrentDeviceIsTheFirstMarkedOne) {
    // Two entries share the id, once as a number and once as text. Both match "7", and the earlier
    // one in the list, "a", is returned. Before a device id is set no entry can match, which gives
    // 404.
    holdDevices({device(8, "b"), device(7, "a"), device("7", "c")});
    EXPECT_EQ(run(api.getCurrentDevice())["code"], 404);
    api.setDeviceId(QStringLiteral("7"));
    const Json current = run(api.getCurrentDevice());
    EXPECT_EQ(current["code"], 0);
    EXPECT_EQ(current["data"]["serial"], "a");
}

// ---- Removal

TEST_F(Account, RemovalCases) {
    struct Case {
        const char *name;
        QString value;
        bool signedIn;
        std::optional<QByteArray> reply;
        int code;
        QString message;
        QByteArray sentPath;  // empty: nothing sent
        QStringList serialsAfter;
    };
    const QByteArray ok = envelope(0, "done");
    // The current device is refused whether named by id or by serial, before anything is sent.
    // After a successful removal the held list is matched by serial alone: "s8" drops the entry,
    // while "8" leaves it until the next listing. Values without a valid path segment are refused
    // with 400, and the others travel escaped as one segment.
    const Case cases[] = {
        {"current by id", "7", true, ok, 400, "The current device cannot be removed", {}, {"s7", "s8"}},
        {"current by serial", "s7", true, ok, 400, "The current device cannot be removed", {}, {"s7", "s8"}},
        {"other by id stays until reload", "8", true, ok, 0, "Device removed successfully", "/v1/device/8",
         {"s7", "s8"}},
        {"other by serial", "s8", true, ok, 0, "Device removed successfully", "/v1/device/s8", {"s7"}},
        {"refused without message", "s8", true, envelope(403, ""), 403, "Failed to remove device", "/v1/device/s8",
         {"s7", "s8"}},
        {"refused with message", "s8", true, envelope(404, "Unknown device"), 404, "Unknown device",
         "/v1/device/s8", {"s7", "s8"}},
        {"signed out", "s8", false, ok, 401, "Authentication required", {}, {"s7", "s8"}},
        {"empty id", "", true, ok, 400, "Invalid device id", {}, {"s7", "s8"}},
        {"dot segment", "..", true, ok, 400, "Invalid device id", {}, {"s7", "s8"}},
        {"slash and query", "a/b?c=..", true, ok, 0, "Device removed successfully", "/v1/device/a%2Fb%3Fc%3D..",
         {"s7", "s8"}},
        {"climbing path", "../../user", true, ok, 0, "Device removed successfully", "/v1/device/..%2F..%2Fuser",
         {"s7", "s8"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        api.setToken(c.signedIn ? std::optional<QString>(QStringLiteral("tok")) : std::nullopt);
        api.setDeviceId(QStringLiteral("7"));
        // A case that removes s8 also shortens the held list, so both entries are put back on each
        // pass. The device id is set before this, because holdDevices() marks against it.
        holdDevices({device(7, "s7"), device(8, "s8")});
        service.clearLog();
        if (c.reply && !c.sentPath.isEmpty()) service.route("DELETE", QString::fromLatin1(c.sentPath), test::DoubleReply::json(*c.reply));

        const Json result = run(api.removeDevice(c.value));
        EXPECT_EQ(result["code"], c.code);
        EXPECT_EQ(text(result, "message"), c.message);
        // The whole log is read, not just the expected path, so a stray request to another address
        // fails the case too.
        const QList<test::RecordedRequest> sent = service.requests();
        if (c.sentPath.isEmpty()) {
            EXPECT_TRUE(sent.isEmpty());
        } else {
            ASSERT_EQ(sent.size(), 1);
            EXPECT_EQ(sent[0].method, QByteArray("DELETE"));
            // Compared in its escaped form: a decoded "a/b" would hide whether the slash was sent
            // as %2F.
            EXPECT_EQ(sent[0].target, c.sentPath);
        }
        QStringList after;
        for (const JsonValue &d : api.devices()) after << QString::fromStdString((*d)["serial"].get<std::string>());
        EXPECT_EQ(after, c.serialsAfter);
    }
}

// ---- The holder's device operations

TEST_F(Account, HolderLoadsDevicesAndTheLimit) {
    signIn();
    // The holder starts at 10 before any listing, and a bare list, which carries no limit, leaves
    // that value alone.
    EXPECT_EQ(provider->deviceLimit(), 10);
    listingAnswers(envelope(0, "ok", Json::array({device(7, "s7")})));
    ASSERT_TRUE(test::runTask(provider->loadDevices(), 20s));
    EXPECT_EQ(provider->deviceLimit(), 10);
    ASSERT_EQ(provider->devices().size(), 1u);
    EXPECT_EQ((*provider->devices()[0])["is_current"], true);

    struct Step {
        Json limit;
        int expected;
    };
    // The steps build on each other. "5" replaces the initial 10; 0, -1 and "many" are not usable
    // limits and keep the 5; 7 then replaces it. In another order the expected values would be
    // different.
    const Step steps[] = {{"5", 5}, {0, 5}, {-1, 5}, {"many", 5}, {7, 7}};
    for (const Step &s : steps) {
        SCOPED_TRACE(s.limit.dump());
        listingAnswers(envelope(0, "ok", Json{{"devices", Json::array({device(7, "s7"), device(8, "s8")})},
                                              {"device_limit", s.limit}}));
        ASSERT_TRUE(test::runTask(provider->loadDevices(3, 1), 20s));
        EXPECT_EQ(provider->deviceLimit(), s.expected);
        EXPECT_EQ(provider->devices().size(), 2u);
        EXPECT_FALSE(provider->errorMessage());
        EXPECT_FALSE(provider->isLoading());
    }

    // A failed listing shows the service's text and keeps what was shown.
    listingAnswers(envelope(503, "Service busy"));
    ASSERT_TRUE(test::runTask(provider->loadDevices(), 20s));
    EXPECT_EQ(provider->errorMessage(), QStringLiteral("Service busy"));
    EXPECT_EQ(provider->devices().size(), 2u);
}

TEST_F(Account, HolderRemovesOthersAndRefusesTheCurrentDevice) {
    signIn();
    listingAnswers(envelope(0, "ok", Json::array({device(7, "s7"), device(8, "s8")})));
    ASSERT_TRUE(test::runTask(provider->loadDevices(), 20s));

    // The refusal happens locally, by serial, and comes back as false with the reason in
    // errorMessage(), without a request.
    EXPECT_EQ(test::runTask(provider->removeDevice(QStringLiteral("s7")), 20s), false);
    EXPECT_EQ(provider->errorMessage(), QStringLiteral("The current device cannot be removed"));
    EXPECT_EQ(requestsTo("/v1/device/s7"), 0);

    service.route("DELETE", QStringLiteral("/v1/device/8"), test::DoubleReply::json(envelope(0, "gone")));
    // Removal by id does not touch the held list, so s8 disappears only because this new listing
    // answer lacks it.
    listingAnswers(envelope(0, "ok", Json::array({device(7, "s7")})));
    // Cleared after the first listing, so that the single listing request counted below is the
    // reload.
    service.clearLog();
    EXPECT_EQ(test::runTask(provider->removeDevice(QStringLiteral("8")), 20s), true);
    // The removal reloads the list.
    EXPECT_EQ(requestsTo("/v1/device"), 1);
    EXPECT_EQ(provider->devices().size(), 1u);
    EXPECT_FALSE(provider->errorMessage());
}

// ---- Sign-out

TEST_F(Account, LogoutMessagesAndCompleteClearing) {
    struct Case {
        const char *name;
        std::optional<test::DoubleReply> reply;  // none: no request expected
        bool signedIn;
        bool localOnly;
        QString message;
        bool logged;
    };
    // The service's text is appended unchanged, spaces included, which is why two blanks follow
    // the semicolon. A blank text is replaced by the lower-case "server session" wording, while a
    // deadline or a raised error gives the capitalised one and a log entry. In each case the
    // sign-out itself succeeds.
    const Case cases[] = {
        {"revoked", test::DoubleReply::json(envelope(0, "bye")), true, false, "Logout successful", false},
        {"refused with message", test::DoubleReply::json(envelope(409, " Device  busy ")), true, false,
         "Logged out locally;  Device  busy ", false},
        {"refused with blank message", test::DoubleReply::json(envelope(409, "   ")), true, false,
         "Logged out locally; server session could not be revoked", false},
        {"no answer within the deadline", test::DoubleReply::json(envelope(0, "late")).afterHead(1s), true,
         false, "Logged out locally; Server session could not be revoked", true},
        {"no endpoint to ask", std::nullopt, true, false, "Logged out locally; Server session could not be revoked",
         true},
        {"already signed out", std::nullopt, false, false, "Logout successful", false},
        {"local only", std::nullopt, true, true, "Logout successful", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The deadline starts before the request goes out, so one shorter than the late
        // answer's hold always passes first.
        const bool late = c.reply && c.reply->delayBeforeHead > 0ms;
        // For the late answer this is 1s / 4 = 250ms, well before the reply is released. The other
        // cases get ten minutes, so a slow machine cannot turn them into a timeout.
        timings.timings().logoutRevoke = late ? c.reply->delayBeforeHead / 4 : 10min;
        // The request given up in the late case may still be running. It has to end before the log
        // is cleared, or it would be counted in the next case.
        test::waitUntil([] { return SharedHttpClient::current()->inFlight() == 0; }, 10s);
        service.clearLog();
        // Fills the places that expectSignedOut() inspects and that signIn() leaves empty. Without
        // this, the checks on membership, bonus and device list would pass even if logout cleared
        // nothing there.
        if (c.signedIn) {
            signIn();
            holdDevices({device(7, "s7")});
            api.setMembershipEnvelope(share(Json{{"code", 0}}));
            api.setBonusStatus(share(Json{{"code", 0}}));
            prefs.setString(SessionStore::kUserDevices, QStringLiteral("[]"));
            prefs.setString(SessionStore::kUserBonusStatus, QStringLiteral("{}"));
        }
        if (c.reply) service.route("DELETE", QStringLiteral("/v1/device/ser-1"), *c.reply);
        // Without an endpoint the request routine raises instead of answering.
        discovery.setCurrentEndpoint(c.reply || !c.logged ? std::optional<QString>(test::kApiEndpoint) : std::nullopt);
        // Both start with a value that a sign-out does not publish, a non-null user and an unset
        // count, so null and 0 can only come from the signals.
        JsonValue publishedUser = share(Json::object());
        std::optional<size_t> publishedDevices;
        QObject listener;
        QObject::connect(&api, &ApiService::userPublished, &listener, [&](JsonValue u) { publishedUser = u; });
        QObject::connect(&api, &ApiService::devicesPublished, &listener,
                         [&](std::vector<JsonValue> d) { publishedDevices = d.size(); });
        // Capture starts after signIn(), so the log check covers the logout and not the set-up.
        test::LogCapture log;

        const Json result = run(provider->logout(c.localOnly));
        EXPECT_EQ(result["code"], 0);
        EXPECT_EQ(text(result, "message"), c.message);
        EXPECT_EQ(log.contains(QStringLiteral("[ApiService] Remote logout cleanup failed")), c.logged);
        // A deadline may pass before the request has reached the service.
        EXPECT_TRUE(test::waitUntil([&] { return requestsTo("/v1/device/ser-1") == (c.reply ? 1 : 0); }, 10s));
        expectSignedOut();
        EXPECT_FALSE(provider->isLoggedIn());
        EXPECT_FALSE(provider->currentUser());
        EXPECT_TRUE(provider->devices().empty());
        EXPECT_TRUE(test::waitUntil([&] { return !publishedUser && publishedDevices == 0u; }, 2s));
    }
}

TEST_F(Account, LogoutRevokesTheDescriptorsSerialOrElseTheDeviceId) {
    struct Case {
        const char *name;
        Json descriptor;
        QByteArray path;
    };
    // The serial is trimmed first and then escaped: "  box/1 " becomes "box/1" and is sent as
    // box%2F1. A missing or blank serial falls back to 7, the device id from signIn().
    const Case cases[] = {
        {"trimmed serial", Json{{"serial", "  box/1 "}}, "/v1/device/box%2F1"},
        {"no serial", Json{{"name", "Mac"}}, "/v1/device/7"},
        {"blank serial", Json{{"serial", "  "}}, "/v1/device/7"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        signIn();
        // Set after signIn() and before the logout, which reads the descriptor to choose the path.
        api.setDeviceDescriptor(share(c.descriptor));
        service.clearLog();
        service.route("DELETE", QString::fromLatin1(c.path), test::DoubleReply::json(envelope(0, "bye")));
        const Json result = run(api.logout());
        EXPECT_EQ(text(result, "message"), QStringLiteral("Logout successful"));
        ASSERT_EQ(service.requests().size(), 1);
        EXPECT_EQ(service.requests()[0].target, c.path);
        EXPECT_EQ(service.requests()[0].header("authorization"), QByteArray("Bearer tok"));
    }
}

TEST_F(Account, LogoutRestoresAStoredTokenToRevokeIt) {
    // Written to the store only; the facade holds no token in memory. Logout therefore has to read
    // it back before the revoke request, and the header below shows that it did.
    ASSERT_TRUE(test::runTask(store->setString(SessionStore::kAuthToken, QStringLiteral("stored"))));
    service.route("DELETE", QStringLiteral("/v1/device/ser-1"), test::DoubleReply::json(envelope(0, "bye")));
    const Json result = run(api.logout());
    EXPECT_EQ(text(result, "message"), QStringLiteral("Logout successful"));
    ASSERT_EQ(requestsTo("/v1/device/ser-1"), 1);
    EXPECT_EQ(service.requestsTo("/v1/device/ser-1")[0].header("authorization"), QByteArray("Bearer stored"));
    expectSignedOut();
}

TEST_F(Account, HolderLogoutClearsTheCachedServerData) {
    signIn();
    // Cached server data lives apart from the session, so expectSignedOut() does not cover it. The
    // holder has to drop it even for a local sign-out that sends nothing.
    ASSERT_TRUE(cache->setBonuses(Json::array({{{"name", "welcome_bonus"}}})));
    ASSERT_TRUE(cache->setEncodedConfig(QStringLiteral("e30=")));
    int changes = 0;
    QObject listener;
    QObject::connect(provider.get(), &ApiProvider::changed, &listener, [&] { ++changes; });
    const Json result = run(provider->logout(true, false));
    EXPECT_EQ(text(result, "message"), QStringLiteral("Logout successful"));
    EXPECT_FALSE(cache->cachedBonuses());
    EXPECT_FALSE(cache->encodedConfig());
    // At least one notice is required. The exact number is left open, since several values change
    // during a sign-out.
    EXPECT_GE(changes, 1);
    EXPECT_EQ(requestsTo("/v1/device/ser-1"), 0);
}

// ---- Password reset

TEST_F(Account, ResetCodeRequestAnswers) {
    struct Case {
        const char *name;
        QByteArray reply;
        int code;
        QString message;
        bool verification;
        bool success;
    };
    // A 401 counts as success when its text speaks of a verification code, in whatever letter
    // case: the code is rewritten to 0 and verification_required is set. Any other 401, such as
    // "Unknown e-mail", keeps its code and text.
    const Case cases[] = {
        {"refusal that means the code was mailed", envelope(401, "VERIFICATION code required"), 0,
         "Verification code sent to your email", true, true},
        {"plain success", envelope(0, "Code mailed"), 0, "Code mailed", false, true},
        {"success without message", envelope(0, ""), 0, "Verification code sent", false, true},
        {"unauthorized otherwise", envelope(401, "Unknown e-mail"), 401, "Unknown e-mail", false, false},
        {"refused without message", envelope(422, ""), 422, "Failed to send verification code", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service.clearLog();
        service.route("POST", QStringLiteral("/v1/auth/reset"), test::DoubleReply::json(c.reply));
        const Json result = run(api.requestPasswordReset(api.deviceDescriptor(), "a@b.test", "new-pw"));
        EXPECT_EQ(result["code"], c.code);
        EXPECT_EQ(text(result, "message"), c.message);
        // contains() is asked first because reading a missing key with [] on a const JSON object
        // is not allowed.
        EXPECT_EQ(result.contains("data") && result["data"].value("verification_required", false), c.verification);
        // Counted before the holder repeats the request below against the same route, which adds a
        // second entry to the log.
        ASSERT_EQ(requestsTo("/v1/auth/reset"), 1);
        const test::RecordedRequest sent = service.requestsTo("/v1/auth/reset")[0];
        EXPECT_FALSE(sent.hasHeader("authorization"));
        EXPECT_EQ(bodyOf(sent), Json::parse(R"({"email":"a@b.test","password":"new-pw","name":"Mac",
            "serial":"ser-1","system":"macos 14.1"})"));

        // The holder turns the facade's code into a success flag and keeps the message. A refusal
        // also goes to errorMessage(), while a success leaves that empty.
        const Json outcome = run(provider->requestPasswordReset("a@b.test", "new-pw"));
        EXPECT_EQ(outcome["success"], c.success);
        EXPECT_EQ(text(outcome, "message"), c.message);
        EXPECT_EQ(provider->errorMessage(), c.success ? std::nullopt : std::optional<QString>(c.message));
    }
}

TEST_F(Account, ResetInTwoStepsSignsIn) {
    api.setToken(QStringLiteral("tok"));
    // A local logout gives the two steps a signed-out start without any request to the service.
    ASSERT_TRUE(test::runTask(api.logout(true)));
    service.route("POST", QStringLiteral("/v1/auth/reset"),
                  test::DoubleReply::json(envelope(401, "Verification code sent")));
    const Json first = run(provider->requestPasswordReset("a@b.test", "new-pw"));
    EXPECT_EQ(first["success"], true);

    // Replaces the 401 answer on the same path. The first request asked for a code, and this one
    // brings the token that starts the session.
    service.route("POST", QStringLiteral("/v1/auth/reset"),
                  test::DoubleReply::json(envelope(0, "ok", Json{{"token", "t-new"}, {"id", 12}})));
    service.route("POST", QStringLiteral("/v1/user"), test::DoubleReply::json(envelope(0, "ok", kProfile)));
    // This route answers 503, and resetPassword() is still expected to return true: once the token
    // is there, a failing membership answer does not undo the sign-in.
    service.route("GET", QStringLiteral("/v1/member"), test::DoubleReply::json(envelope(503, "later")));
    service.route("GET", QStringLiteral("/v1/bonus"), test::DoubleReply::json(envelope(0, "ok", Json::array())));
    service.route("GET", QStringLiteral("/v1/public/bonus"), test::DoubleReply::json(envelope(0, "ok", Json::array())));
    EXPECT_EQ(test::runTask(provider->resetPassword("a@b.test", "123456", "new-pw"), 20s), true);
    // The log was not cleared between the steps, so entry 0 is the request without a code and
    // entry 1 the one with it.
    const QList<test::RecordedRequest> resets = service.requestsTo("/v1/auth/reset");
    ASSERT_EQ(resets.size(), 2);
    EXPECT_EQ(bodyOf(resets[1])["code"], "123456");
    EXPECT_FALSE(bodyOf(resets[0]).contains("code"));
    EXPECT_EQ(api.token(), QStringLiteral("t-new"));
    EXPECT_EQ(manager.token(), QStringLiteral("t-new"));
    EXPECT_EQ(secure.values().value(SessionStore::kAuthToken), QStringLiteral("t-new"));
    EXPECT_EQ(prefs.getString(SessionStore::kCurrentDeviceId), QStringLiteral("12"));
    EXPECT_TRUE(prefs.contains(SessionStore::kCurrentUser));
    // The profile request already carries the new token, so the token must be in place before the
    // profile is fetched.
    EXPECT_EQ(service.requestsTo("/v1/user").value(0).header("authorization"), QByteArray("Bearer t-new"));
    EXPECT_TRUE(test::waitUntil([&] { return provider->isLoggedIn(); }, 2s));
    // The count of running sign-in flows has to return to 0. LocalErrorsBecomeCode500 checks the
    // same after flows that fail.
    EXPECT_EQ(api.authFlowCount(), 0);
}

TEST_F(Account, ResetAnswerCases) {
    struct Case {
        const char *name;
        QByteArray reset;
        QByteArray profile;
        int code;
        QString message;
        std::optional<QString> storedToken;
        std::optional<QString> storedDevice;
        bool storedUser;
    };
    // The token alone decides whether a session starts. With a failing profile the token and the
    // id from the reset answer, "d-5", are kept without a user. With a profile its device id 12
    // replaces the 5. An empty or missing token is still reported as success, but nothing is
    // stored and no profile is requested.
    const Case cases[] = {
        {"profile step fails", envelope(0, "", Json{{"token", "t-1"}, {"id", "d-5"}}), envelope(500, "down"), 0,
         "Password reset successful", QStringLiteral("t-1"), QStringLiteral("d-5"), false},
        {"profile step answers", envelope(0, "", Json{{"token", "t-2"}, {"id", 5}}), envelope(0, "ok", kProfile), 0,
         "Password reset successful", QStringLiteral("t-2"), QStringLiteral("12"), true},
        {"no token", envelope(0, "", Json{{"token", ""}, {"id", 5}}), envelope(0, "ok", kProfile), 0,
         "Password reset successful", std::nullopt, std::nullopt, false},
        {"refused", envelope(400, "Invalid code"), envelope(0, "ok", kProfile), 400, "Invalid code", std::nullopt,
         std::nullopt, false},
        {"refused without message", envelope(400, ""), envelope(0, "ok", kProfile), 400, "Password reset failed",
         std::nullopt, std::nullopt, false},
        {"success without data", envelope(0, "ok"), envelope(0, "ok", kProfile), 0, "ok", std::nullopt,
         std::nullopt, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a token from an earlier case would still be there and pass for one stored
        // by the current case.
        ASSERT_TRUE(test::runTask(api.logout(true)));
        service.clearLog();
        service.route("POST", QStringLiteral("/v1/auth/reset"), test::DoubleReply::json(c.reset));
        service.route("POST", QStringLiteral("/v1/user"), test::DoubleReply::json(c.profile));
        const Json result = run(api.resetPassword(api.deviceDescriptor(), "a@b.test", "pw", "111"));
        EXPECT_EQ(result["code"], c.code);
        EXPECT_EQ(text(result, "message"), c.message);
        EXPECT_EQ(api.authFlowCount(), 0);
        const QString token = secure.values().value(SessionStore::kAuthToken);
        // An absent key reads as an empty text, which is mapped to nullopt so that it can be
        // compared with the expected optional.
        EXPECT_EQ(token.isEmpty() ? std::nullopt : std::optional<QString>(token), c.storedToken);
        EXPECT_EQ(api.token(), c.storedToken);
        EXPECT_EQ(prefs.getString(SessionStore::kCurrentDeviceId), c.storedDevice);
        EXPECT_EQ(prefs.contains(SessionStore::kCurrentUser), c.storedUser);
        EXPECT_EQ(bool(api.userMap()), c.storedUser);
        EXPECT_EQ(requestsTo("/v1/user"), c.storedToken ? 1 : 0);
    }
}

// ---- Account deletion

TEST_F(Account, DeletionRefusalsSendNothing) {
    provider->setErrorMessage(QStringLiteral("earlier"));
    // The profile has both a username and an email. The username takes precedence, so the flow
    // with a mailed code is refused although an address is available.
    signIn(Json{{"id", 1}, {"username", "zed"}, {"email", "z@z.test"}});
    const Json code = run(provider->requestAccountDeletionCode("pw"));
    EXPECT_EQ(code["success"], false);
    EXPECT_EQ(text(code, "message"), QStringLiteral("This account was registered with a username and is deleted in one step"));
    // Refusing to request a code reports through its result only and leaves the earlier message
    // alone, whereas deleteAccount() returns a bare bool and so puts its reason into
    // errorMessage().
    EXPECT_EQ(provider->errorMessage(), QStringLiteral("earlier"));
    EXPECT_EQ(test::runTask(provider->deleteAccount("1", "pw")), false);
    EXPECT_EQ(provider->errorMessage(),
              QStringLiteral("This account was registered with a username and is deleted in one step"));

    // An empty email counts as none. With no username either, both ways of deletion are refused,
    // each with its own text.
    signIn(Json{{"id", 1}, {"email", ""}});
    const Json noMail = run(provider->requestAccountDeletionCode("pw"));
    EXPECT_EQ(noMail["success"], false);
    EXPECT_EQ(text(noMail, "message"), QStringLiteral("User email not found"));
    EXPECT_EQ(test::runTask(provider->deleteAccount("1", "pw")), false);
    EXPECT_EQ(provider->errorMessage(), QStringLiteral("User email not found"));
    EXPECT_EQ(test::runTask(provider->deleteUsernameAccount("pw")), false);
    EXPECT_EQ(provider->errorMessage(), QStringLiteral("Username not found"));

    // The log was not cleared in this test, so this covers the refusals of both accounts, and also
    // shows that signIn() itself sends nothing.
    EXPECT_TRUE(service.requests().isEmpty());
    EXPECT_TRUE(provider->isLoggedIn());
}

TEST_F(Account, EmailAccountIsDeletedInTwoSteps) {
    signIn();
    service.route("POST", QStringLiteral("/v1/auth/delete"),
                  test::DoubleReply::json(envelope(401, "verification code required")));
    const Json first = run(provider->requestAccountDeletionCode("pw"));
    EXPECT_EQ(first["success"], true);
    EXPECT_EQ(text(first, "message"), QStringLiteral("Verification code sent to your email"));

    // A refusal keeps the session.
    service.route("POST", QStringLiteral("/v1/auth/delete"), test::DoubleReply::json(envelope(400, "")));
    // The refusal has an empty message, so the holder shows its default text.
    EXPECT_EQ(test::runTask(provider->deleteAccount("000", "pw")), false);
    EXPECT_EQ(provider->errorMessage(), QStringLiteral("Account deletion failed"));
    EXPECT_TRUE(provider->isLoggedIn());
    EXPECT_TRUE(secure.values().contains(SessionStore::kAuthToken));

    service.route("POST", QStringLiteral("/v1/auth/delete"),
                  test::DoubleReply::json(envelope(0, "", Json{{"deleted", true}})));
    EXPECT_EQ(test::runTask(provider->deleteAccount("123456", "pw")), true);
    const QList<test::RecordedRequest> sent = service.requestsTo("/v1/auth/delete");
    // The code request, the refused attempt and the accepted one. Only the attempts carry a code,
    // which is why entries 0 and 2 are compared in full.
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(bodyOf(sent[0]), Json::parse(R"({"email":"a@b.test","password":"pw","name":"Mac","serial":"ser-1",
        "system":"macos 14.1"})"));
    EXPECT_EQ(bodyOf(sent[2]), Json::parse(R"({"email":"a@b.test","password":"pw","name":"Mac","serial":"ser-1",
        "system":"macos 14.1","code":"123456"})"));
    // The account is identified by the email and password in the body. No bearer token is sent,
    // though one is held at this point.
    EXPECT_FALSE(sent[2].hasHeader("authorization"));
    // The service has removed the account: nothing is sent to revoke the device.
    EXPECT_EQ(requestsTo("/v1/device/ser-1"), 0);
    expectSignedOut();
    EXPECT_FALSE(provider->isLoggedIn());
    // The successful attempt has to clear the text that the refused one left behind.
    EXPECT_FALSE(provider->errorMessage());
}

TEST_F(Account, UsernameAccountIsDeletedInOneStep) {
    signIn(Json{{"id", 1}, {"username", "zed"}});
    service.route("POST", QStringLiteral("/v1/auth/delete"), test::DoubleReply::json(envelope(0, "Deleted")));
    const Json direct = run(api.deleteUsernameAccount(api.deviceDescriptor(), "zed", "pw"));
    EXPECT_EQ(direct["code"], 0);
    // The service's "Deleted" is replaced by a fixed text on success, while a refusal further down
    // passes the service's own text on.
    EXPECT_EQ(text(direct, "message"), QStringLiteral("Account deleted successfully"));
    expectSignedOut();

    // The first deletion ended the session, so the holder's variant needs a new one, from which it
    // takes the username.
    signIn(Json{{"id", 1}, {"username", "zed"}});
    service.clearLog();
    EXPECT_EQ(test::runTask(provider->deleteUsernameAccount("pw")), true);
    ASSERT_EQ(requestsTo("/v1/auth/delete"), 1);
    EXPECT_EQ(bodyOf(service.requestsTo("/v1/auth/delete")[0]),
              Json::parse(R"({"username":"zed","password":"pw","name":"Mac","serial":"ser-1","system":"macos 14.1"})"));
    // The deletion is the only request, so no revoke of the device follows it.
    EXPECT_EQ(service.requests().size(), 1);
    expectSignedOut();
    EXPECT_FALSE(provider->currentUser());

    // The service's refusal keeps its text.
    signIn(Json{{"id", 1}, {"username", "zed"}});
    service.route("POST", QStringLiteral("/v1/auth/delete"), test::DoubleReply::json(envelope(403, "Wrong password")));
    EXPECT_EQ(test::runTask(provider->deleteUsernameAccount("bad")), false);
    EXPECT_EQ(provider->errorMessage(), QStringLiteral("Wrong password"));
    EXPECT_TRUE(provider->isLoggedIn());
}

TEST_F(Account, LocalErrorsBecomeCode500) {
    // Without an endpoint the requests raise an error. The calls must turn it into an answer with
    // code 500 and a prefix naming the step, rather than let it reach the caller. The null
    // descriptor is accepted here as well.
    discovery.setCurrentEndpoint(std::nullopt);
    const Json deletion = run(api.deleteAccount(nullptr, "a@b.test", "pw", "1"));
    EXPECT_EQ(deletion["code"], 500);
    EXPECT_TRUE(text(deletion, "message").startsWith(QStringLiteral("Account deletion error: ")));
    const Json reset = run(api.resetPassword(nullptr, "a@b.test", "pw", "1"));
    EXPECT_EQ(reset["code"], 500);
    EXPECT_TRUE(text(reset, "message").startsWith(QStringLiteral("Password reset error: ")));
    // Checked after two failed calls: an error must not leave a flow counted as running.
    EXPECT_EQ(api.authFlowCount(), 0);
    const Json code = run(api.requestAccountDeletionCode(nullptr, "a@b.test", "pw"));
    EXPECT_EQ(code["code"], 500);
    EXPECT_TRUE(text(code, "message").startsWith(QStringLiteral("Failed to send verification code: ")));
    const Json removal = run(api.removeDevice(QStringLiteral("x")));
    // Without a session nothing is tried.
    EXPECT_EQ(removal["code"], 401);
}

}  // namespace
}  // namespace orvo
