/*
 * Checks how NetworkManager fills its shared answers at start-up, either with one POST to
 * /v1/bootstrap that carries several sections or with a single request per route. The fixture
 * points the manager at a service double, and the tests judge the outcome by the requests that
 * double logged and by the entries held in manager.sharing(). Because single prefetches run
 * detached, a test has to let them settle before it counts requests or clears the log. One manager
 * serves a whole test, so table-driven tests reset the shared requests and the log at the start of
 * a pass. The later tests cover the stored memory of endpoints without the combined route, the
 * mark left by a transport failure, and a missing endpoint.
 */
#include "app/service/core/clock.h"
#include "app/service/discovery/endpoint_discovery.h"
#include "app/service/requests/network_manager_json.h"
#include "app/service/storage/preferences.h"
#include "app/service/requests/request_sharing.h"
#include "app/service/requests/startup_prefetch.h"
#include "tests/support/run_task.h"
#include "tests/support/scoped_timings.h"
#include "tests/support/service_double.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificates.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace orvo {
namespace {

// The /v1 part ends up in front of the request paths, so call() takes "/member" while the double
// logs "/v1/member".
const QString kEndpoint = QStringLiteral("https://api.orvo.test/v1");
const Json kKeyBody = Json{{"code", 0}, {"message", "ok"}, {"data", {{"id", "k1"}, {"key", "AAAA"}}}};
// Same envelope as the good body, code 0 included, but data has no "key", so only a check of the
// content can turn it down.
const Json kBadKeyBody = Json{{"code", 0}, {"message", "ok"}, {"data", {{"id", "k1"}}}};

// The number n tells which answer a caller received: sections use 1 to 5, single routes start at
// 10.
Json okBody(int n) { return Json{{"code", 0}, {"message", "ok"}, {"data", {{"n", n}}}}; }
// A section carries its own status, so one part can fail inside a combined reply that is itself a
// success.
Json section(const Json &body, int status = 200) { return Json{{"status", status}, {"body", body}}; }

// Every start-up section, answered.
Json allSections() {
    Json s = Json::object();
    s["ed25519_pub"] = section(kKeyBody);
    s["user"] = section(okBody(1));
    s["member"] = section(okBody(2));
    s["bonus"] = section(okBody(3));
    s["notices_unread"] = section(okBody(4));
    s["server"] = section(okBody(5));
    return s;
}

test::DoubleReply bootstrapReply(const Json &sections) {
    const Json body = Json{{"code", 0}, {"message", "ok"}, {"data", {{"sections", sections}}}};
    return test::DoubleReply::json(QByteArray::fromStdString(body.dump()));
}

// The single routes for the sections in allSections, in the same order.
const char *const kSinglePaths[] = {"/v1/ed25519.pub", "/v1/user", "/v1/member", "/v1/bonus",
                                    "/v1/notices/unread-count", "/v1/public/server"};

// Member order matters: prefs uses a file under dir and manager is built on discovery, so each is
// constructed after what it relies on and destroyed before it.
struct PrefetchFixture : ::testing::Test {
    test::ServiceDouble service;
    test::TempDir dir;
    IniPreferences prefs{dir.filePath(QStringLiteral("preferences.ini"))};
    EndpointDiscovery discovery{{QStringLiteral("api"), QStringLiteral("orvo.test"), {}, {}}};
    NetworkManager manager{discovery, QStringLiteral("macos")};
    test::ScopedClockOffset clock;

    void SetUp() override {
        ASSERT_TRUE(service.error().isEmpty()) << service.error().toStdString();
        service.install();
        test::runTask(discovery.initialize(prefs));
        discovery.setCurrentEndpoint(kEndpoint);
        test::TestCertificates::shared().serverIdentity({QStringLiteral("api.orvo.test")});
        service.route("GET", QStringLiteral("/v1/ed25519.pub"),
                      test::DoubleReply::json(QByteArray::fromStdString(kKeyBody.dump())));
        // The key route already has its real body, so the others count up from 10: user 10, member
        // 11, bonus 12, unread count 13, server 14. A screen that reads 2 for member was therefore
        // served by the combined call, and one that reads 11 by the single route.
        int n = 10;
        for (const char *path : kSinglePaths) {
            if (QByteArray(path) == "/v1/ed25519.pub") continue;
            const QByteArray body = QByteArray::fromStdString(okBody(n++).dump());
            service.route(QByteArray(path) == "/v1/user" ? "POST" : "GET", QString::fromLatin1(path),
                          test::DoubleReply::json(body));
        }
    }

    // Prefetches run detached; the manager must not go while one is still answering.
    void TearDown() override {
        EXPECT_TRUE(test::waitUntil([&] { return manager.exchangesInFlight() == 0; }));
    }

    BootstrapOutcome bootstrap(bool withKey) { return test::runTask(manager.bootstrap(withKey), 30s).value(); }

    ApiResponse<Json> call(const QString &method, const QString &path, bool authRequired = true) {
        // Hands the data back unchanged, so tests can compare it directly with an object such as
        // {"n": 2}.
        JsonConverter<Json> same = [](const Json &d) { return d; };
        RequestOptions options;
        options.authRequired = authRequired;
        return test::runTask(manager.request<Json>(path, same, method, options), 30s).value();
    }

    int sent(const char *path) const { return int(service.requestsTo(path).size()); }

    // The single prefetches run detached: let the expected ones arrive and finish.
    void settle(const QList<const char *> &paths) {
        // Waits for at least one request per path; counting the exact number is left to the
        // caller.
        EXPECT_TRUE(test::waitUntil([&] {
            for (const char *p : paths)
                if (sent(p) == 0) return false;
            return true;
        }));
        // The condition never holds, so this is a plain 150 ms pause and its result is ignored. It
        // gives answers time to finish and lets an unwanted second request show up before the
        // caller counts.
        test::waitUntil([] { return false; }, 150ms);
    }

    // Reads the section list of the latest combined call. With no such call it returns a JSON
    // null, which equals none of the expected arrays; a body without "sections" makes at() throw.
    Json sectionsAsked() const {
        const auto posts = service.requestsTo("/v1/bootstrap");
        if (posts.isEmpty()) return {};
        return Json::parse(posts.last().body.toStdString()).at("sections");
    }
};

// The sections asked for depend on two things: the key section is there only when the key is to be
// checked, and the four session sections only when a token is set. Signed out with a key check
// leaves just the key and the server section.
TEST_F(PrefetchFixture, ServedSectionsAnswerTheScreensWithoutSending) {
    struct Case {
        const char *what;
        std::optional<QString> token;
        bool withKey;
        Json asked;
    };
    const Case cases[] = {
        {"signed in, key check", QStringLiteral("tok-a"), true,
         Json{"ed25519_pub", "user", "member", "bonus", "notices_unread", "server"}},
        {"signed in, no key check", QStringLiteral("tok-a"), false,
         Json{"user", "member", "bonus", "notices_unread", "server"}},
        {"signed out, key check", std::nullopt, true, Json{"ed25519_pub", "server"}},
    };
    service.route("POST", QStringLiteral("/v1/bootstrap"), bootstrapReply(allSections()));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        service.clearLog();
        manager.setToken(c.token);
        // Without this, answers shared in the previous pass would still be there and the entry
        // checks below would prove nothing.
        manager.resetSharedRequests();
        EXPECT_TRUE(bootstrap(c.withKey).keyVerified);
        EXPECT_EQ(sectionsAsked(), c.asked);
        const auto posts = service.requestsTo("/v1/bootstrap");
        // Has to stop the test on a mismatch, since the next line indexes the first post.
        ASSERT_EQ(posts.size(), 1);
        EXPECT_EQ(posts[0].hasHeader("Authorization"), c.token.has_value());
        for (const auto &r : bootstrapSections()) {
            SCOPED_TRACE(r.key.toStdString());
            // The double returns all six sections in every case, so an entry for a section that
            // was not asked for would mean the manager shared something it never requested.
            const bool expected = std::find(c.asked.begin(), c.asked.end(), r.section.toStdString()) != c.asked.end();
            EXPECT_EQ(manager.sharing().entryFor(r.key) != nullptr, expected);
        }
        if (c.token) {
            const auto member = call(QStringLiteral("GET"), QStringLiteral("/member"));
            EXPECT_EQ(member.data, Json({{"n", 2}}));
            const auto user = call(QStringLiteral("POST"), QStringLiteral("/user"));
            EXPECT_EQ(user.data, Json({{"n", 1}}));
        }
        EXPECT_EQ(call(QStringLiteral("GET"), QStringLiteral("/public/server"), false).data, Json({{"n", 5}}));
        // The one request is the bootstrap POST; the screen calls above added none.
        EXPECT_EQ(service.requests().size(), 1);
    }
}

TEST_F(PrefetchFixture, SectionsThatDidNotComeAreFetchedOneByOne) {
    Json sections = allSections();
    // Three ways for a section to be unusable: a status of 500, no section at all, and a body that
    // is a string instead of an object. The other three stay good and must not be fetched again.
    sections["member"] = section(okBody(2), 500);
    sections.erase("bonus");
    sections["notices_unread"] = Json{{"status", 200}, {"body", "text"}};
    service.route("POST", QStringLiteral("/v1/bootstrap"), bootstrapReply(sections));
    manager.setToken(QStringLiteral("tok-a"));
    EXPECT_TRUE(bootstrap(true).keyVerified);
    settle({"/v1/member", "/v1/bonus", "/v1/notices/unread-count"});
    EXPECT_EQ(sent("/v1/member"), 1);
    EXPECT_EQ(sent("/v1/bonus"), 1);
    EXPECT_EQ(sent("/v1/notices/unread-count"), 1);
    EXPECT_EQ(sent("/v1/user"), 0);
    EXPECT_EQ(sent("/v1/public/server"), 0);
    EXPECT_EQ(sent("/v1/ed25519.pub"), 0);
    // The screens share the single answers too.
    service.clearLog();
    call(QStringLiteral("GET"), QStringLiteral("/member"));
    call(QStringLiteral("GET"), QStringLiteral("/bonus"));
    EXPECT_TRUE(service.requests().isEmpty());
}

// Changes the session while the combined call is still open, then checks which sections of its
// reply are kept. Sections not bound to the session stay valid in both cases.
TEST_F(PrefetchFixture, SessionSectionsCountOnlyWhileTheSessionIsUnchanged) {
    struct Case {
        const char *what;
        std::function<void(NetworkManager &)> duringCall;
        bool fetchedSingly;  // the session still matches, so the routes go one by one
    };
    const Case cases[] = {
        {"a sign-in changed the token", [](NetworkManager &m) { m.setToken(QStringLiteral("tok-b")); }, false},
        {"a write dropped the session's answers", [](NetworkManager &m) { m.sharing().dropSessionBoundRequests(); },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        service.clearLog();
        manager.setToken(QStringLiteral("tok-a"));
        manager.resetSharedRequests();
        const QByteArray reply = bootstrapReply(allSections()).body;
        // The change is made inside the handler, after the request was sent and before its reply
        // exists, which fixes the order without timing. The lambda refers to this pass's reply, so
        // the route must not be called once the pass is over; the next pass replaces it.
        service.routeHandler("POST", QStringLiteral("/v1/bootstrap"), [&](const test::RecordedRequest &) {
            c.duringCall(manager);
            return test::DoubleReply::json(reply);
        });
        EXPECT_TRUE(bootstrap(true).keyVerified);
        for (const auto &r : bootstrapSections()) {
            SCOPED_TRACE(r.key.toStdString());
            const auto entry = manager.sharing().entryFor(r.key);
            // Not bound to the session, so the served answer must be present with a value whatever
            // happened to the token.
            if (!isSessionBoundRoute(r.key)) {
                ASSERT_NE(entry, nullptr);
                EXPECT_TRUE(entry->result.hasValue());
            } else if (!c.fetchedSingly) {
                // With a new token, the old session's answers must not be shared. The other case
                // has no check here because its single fetches are detached and may already have
                // made entries; the counts below cover it.
                EXPECT_EQ(entry, nullptr);
            }
        }
        // Where no request is expected there is nothing to wait for, so the else branch pauses 150
        // ms to give a wrong one time to arrive.
        if (c.fetchedSingly) settle({"/v1/user", "/v1/member", "/v1/bonus", "/v1/notices/unread-count"});
        else test::waitUntil([] { return false; }, 150ms);
        for (const char *path : {"/v1/user", "/v1/member", "/v1/bonus", "/v1/notices/unread-count"}) {
            SCOPED_TRACE(path);
            EXPECT_EQ(sent(path), c.fetchedSingly ? 1 : 0);
        }
    }
}

// A failed key check must also discard answers that were good in themselves, such as the member
// section served next to a bad key.
TEST_F(PrefetchFixture, AKeyThatFailsItsCheckLeavesNothingShared) {
    struct Case {
        const char *what;
        test::DoubleReply bootstrapAnswer;
        test::DoubleReply keyAnswer;
        // Expected number of requests to the single key route. In the first case that route would
        // give a good key, so a zero here shows the bad served section was not papered over by a
        // second try.
        int keyRequests;
    };
    Json badKeySections = allSections();
    badKeySections["ed25519_pub"] = section(kBadKeyBody);
    const Case cases[] = {
        // The key request takes the served section as a shared answer and sends nothing.
        {"a served key section fails", bootstrapReply(badKeySections),
         test::DoubleReply::json(QByteArray::fromStdString(kKeyBody.dump())), 0},
        {"no bootstrap route, the key request fails", test::DoubleReply::json(R"({"code":404})", 404),
         test::DoubleReply::json(QByteArray::fromStdString(kBadKeyBody.dump())), 1},
        {"no bootstrap route, the key is not JSON", test::DoubleReply::json(R"({"code":404})", 405),
         test::DoubleReply::text("<html>hi</html>", "text/html"), 1},
    };
    manager.setToken(QStringLiteral("tok-a"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        service.clearLog();
        manager.resetSharedRequests();
        service.route("POST", QStringLiteral("/v1/bootstrap"), c.bootstrapAnswer);
        service.route("GET", QStringLiteral("/v1/ed25519.pub"), c.keyAnswer);
        EXPECT_FALSE(bootstrap(true).keyVerified);
        EXPECT_EQ(sent("/v1/ed25519.pub"), c.keyRequests);
        // Without the combined route, the other routes are fetched alongside the key. Their
        // answers have to arrive first, or the entries below could be missing merely because
        // nothing had come yet.
        if (c.keyRequests) settle({"/v1/member", "/v1/public/server"});
        for (const auto &r : bootstrapSections()) {
            SCOPED_TRACE(r.key.toStdString());
            EXPECT_EQ(manager.sharing().entryFor(r.key), nullptr);
        }
        // An unverified endpoint is not remembered as one without the route.
        EXPECT_FALSE(prefs.contains(kNoBootstrapMemoryKey));
    }
}

TEST_F(PrefetchFixture, AServiceWithoutTheRouteIsRememberedForADay) {
    struct Case {
        const char *what;
        test::DoubleReply answer;
        // True for replies that show the route is not there: 404, 405, 501, or a success without
        // sections. A 500 or a failure code in a 200 says nothing about the route, so it is asked
        // again next time.
        bool remembered;
    };
    const Case cases[] = {
        {"404", test::DoubleReply::json(R"({"code":404,"message":"Not found"})", 404), true},
        {"405", test::DoubleReply::text("Method Not Allowed", "text/plain", 405), true},
        {"501", test::DoubleReply::json(R"({"code":501})", 501), true},
        {"200 without sections", test::DoubleReply::json(R"({"code":0,"message":"ok","data":{}})"), true},
        {"500", test::DoubleReply::json(R"({"code":500,"message":"busy"})", 500), false},
        {"200 with a failure code", test::DoubleReply::json(R"({"code":3,"message":"no"})"), false},
    };
    manager.setToken(QStringLiteral("tok-a"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The previous pass left the clock a day and a minute ahead and may have left a stored
        // memory. Both must go, along with the run log, or this pass would start from the wrong
        // state.
        Clock::resetOffset();
        prefs.remove(kNoBootstrapMemoryKey);
        discovery.clearRunLog();
        service.clearLog();
        manager.resetSharedRequests();
        service.route("POST", QStringLiteral("/v1/bootstrap"), c.answer);
        EXPECT_TRUE(bootstrap(true).keyVerified);
        // The key and the routes went one by one, side by side.
        settle({"/v1/ed25519.pub", "/v1/user", "/v1/member", "/v1/bonus", "/v1/notices/unread-count",
                "/v1/public/server"});
        for (const char *path : kSinglePaths) EXPECT_EQ(sent(path), 1) << path;

        const auto memory = loadNoBootstrapMemory(discovery);
        EXPECT_EQ(memory.contains(kEndpoint), c.remembered);
        EXPECT_EQ(isKnownNoBootstrap(discovery, kEndpoint), c.remembered);
        if (c.remembered) {
            // The stored value is an end time in milliseconds: now plus 86,400,000, which is 24
            // hours. The 60,000 tolerance allows a minute for the time spent since it was written.
            EXPECT_NEAR(double(memory.value(kEndpoint)), double(Clock::nowMs() + 86'400'000), 60'000.0);
            EXPECT_TRUE(discovery.runLog().join('\n').contains(
                QStringLiteral("[Bootstrap] ") + kEndpoint + QStringLiteral(" has no bootstrap route - remembered for 24 h")));
        }

        // The next call skips the combined route while the memory holds.
        service.clearLog();
        manager.resetSharedRequests();
        // Without a key check the outcome still reports the key as verified, and no key request is
        // needed.
        EXPECT_TRUE(bootstrap(false).keyVerified);
        EXPECT_EQ(sent("/v1/bootstrap"), c.remembered ? 0 : 1);
        // Lets the detached fetches finish before the log is cleared, so a late one is not counted
        // in the next step.
        settle({"/v1/member"});

        // A day later it is asked again.
        clock.advance(24h + 1min);
        service.clearLog();
        manager.resetSharedRequests();
        EXPECT_FALSE(isKnownNoBootstrap(discovery, kEndpoint));
        EXPECT_TRUE(bootstrap(false).keyVerified);
        EXPECT_EQ(sent("/v1/bootstrap"), 1);
        settle({"/v1/member"});
    }
}

// Covers what a look-up makes of stored text: only an integer end time that lies ahead, but not
// too far ahead, counts as known.
TEST_F(PrefetchFixture, TheMemoryKeepsOnlyPlausibleEntries) {
    const qint64 now = Clock::nowMs();
    struct Case {
        const char *what;
        QString stored;
        bool known;
        // A look-up removes the stored value only when its end is too far ahead. Expired or
        // unreadable text reads as unknown but stays in the preferences.
        bool keptAfterLookUp;
    };
    const Case cases[] = {
        {"live", QStringLiteral(R"({"%1":%2})").arg(kEndpoint).arg(now + 3'600'000), true, true},
        {"three days ahead", QStringLiteral(R"({"%1":%2})").arg(kEndpoint).arg(now + 3 * 86'400'000LL), false, false},
        {"expired: left for the next remember", QStringLiteral(R"({"%1":%2})").arg(kEndpoint).arg(now - 1), false, true},
        {"not an integer", QStringLiteral(R"({"%1":"%2"})").arg(kEndpoint).arg(now + 3'600'000), false, true},
        {"not JSON", QStringLiteral("{nope"), false, true},
        {"not an object", QStringLiteral("[1,2]"), false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        discovery.clearRunLog();
        prefs.setString(kNoBootstrapMemoryKey, c.stored);
        EXPECT_EQ(isKnownNoBootstrap(discovery, kEndpoint), c.known);
        EXPECT_EQ(prefs.contains(kNoBootstrapMemoryKey), c.keptAfterLookUp);
        const bool dropped = discovery.runLog().join('\n').contains(QStringLiteral(
            "[Bootstrap] Dropping a \"no bootstrap\" memory that ends implausibly far in the future"));
        // The log line and the removal go together: one without the other fails the test.
        EXPECT_EQ(dropped, !c.keptAfterLookUp);
    }

    // Remembering prunes what is not live and keeps other endpoints' live entries.
    prefs.setString(kNoBootstrapMemoryKey, QStringLiteral(R"({"https://a.test":%1,"https://b.test":%2,"x":"y"})")
                                               .arg(now + 3'600'000)
                                               .arg(now - 5));
    rememberNoBootstrap(discovery, kEndpoint);
    const auto memory = loadNoBootstrapMemory(discovery);
    EXPECT_EQ(memory.keys(), (QList<QString>{QStringLiteral("https://a.test"), kEndpoint}));
    forgetNoBootstrap(discovery, kEndpoint);
    forgetNoBootstrap(discovery, QStringLiteral("https://a.test"));
    // Forgetting the last entry removes the preference itself instead of leaving an empty object
    // behind.
    EXPECT_FALSE(prefs.contains(kNoBootstrapMemoryKey));

    // A three-day entry gives way to the combined call.
    prefs.setString(kNoBootstrapMemoryKey, QStringLiteral(R"({"%1":%2})").arg(kEndpoint).arg(now + 3 * 86'400'000LL));
    service.route("POST", QStringLiteral("/v1/bootstrap"), bootstrapReply(allSections()));
    EXPECT_TRUE(bootstrap(true).keyVerified);
    EXPECT_EQ(sent("/v1/bootstrap"), 1);
}

// The double closes the connection without an answer. That sets a mark in the sharing object, kept
// apart from both the stored memory and the manager's last failure.
TEST_F(PrefetchFixture, AnEndpointWhoseCombinedCallFailedInTransportIsNotAskedAgain) {
    service.route("POST", QStringLiteral("/v1/bootstrap"), test::DoubleReply::close());
    manager.setToken(QStringLiteral("tok-a"));
    EXPECT_TRUE(bootstrap(true).keyVerified);
    // At least one, because the number of attempts at transport level is not what this test fixes.
    EXPECT_GE(sent("/v1/bootstrap"), 1);
    EXPECT_TRUE(manager.sharing().prefetchFailedAt(kEndpoint));
    // The key went alone; the routes follow once it passed.
    settle({"/v1/ed25519.pub", "/v1/member", "/v1/public/server"});
    EXPECT_EQ(sent("/v1/ed25519.pub"), 1);
    EXPECT_EQ(sent("/v1/member"), 1);
    // Not a failure of the endpoint, and not a service without the route.
    EXPECT_FALSE(manager.lastFailure().has_value());
    EXPECT_FALSE(prefs.contains(kNoBootstrapMemoryKey));

    service.clearLog();
    manager.resetSharedRequests();
    // The reset drops shared answers but keeps this mark, which is why the next bootstrap goes
    // straight to the single routes.
    EXPECT_TRUE(manager.sharing().prefetchFailedAt(kEndpoint));
    EXPECT_TRUE(bootstrap(false).keyVerified);
    EXPECT_EQ(sent("/v1/bootstrap"), 0);
    settle({"/v1/user", "/v1/member", "/v1/bonus", "/v1/notices/unread-count", "/v1/public/server"});
    // The key is not asked for because this bootstrap ran without the key check.
    EXPECT_EQ(sent("/v1/ed25519.pub"), 0);
}

// With no endpoint set, the key cannot count as verified, and the call must still return an
// outcome instead of sending anything.
TEST_F(PrefetchFixture, WithoutAnEndpointNothingIsAsked) {
    discovery.setCurrentEndpoint(std::nullopt);
    EXPECT_FALSE(bootstrap(true).keyVerified);
    EXPECT_TRUE(service.requests().isEmpty());
}

}  // namespace
}  // namespace orvo
