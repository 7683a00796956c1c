/*
 * Drives a NetworkManager against a service double to check when several requests for one route
 * end up as a single exchange. Silent prefetches fill a shared map under keys such as "GET
 * /member", and later reads of the same route either join a pending entry, take its settled answer
 * or send their own request. A startup phase can hold reads until it is released, ended or past
 * its deadline, while token changes and writes drop the answers tied to a session. Most tests
 * prove sharing by counting the requests logged at the double, so the log is cleared wherever
 * earlier traffic would spoil the count.
 */
#include "app/service/discovery/endpoint_discovery.h"
#include "app/service/requests/network_manager_json.h"
#include "app/service/requests/request_sharing.h"
#include "tests/support/run_task.h"
#include "tests/support/scoped_timings.h"
#include "tests/support/service_double.h"
#include "tests/support/test_certificates.h"

#include <QtCore/QElapsedTimer>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace orvo {
namespace {

// The manager is given paths without the /v1 prefix, and the double sees them with it: a call for
// "/member" is counted under "/v1/member".
const QString kEndpoint = QStringLiteral("https://api.orvo.test/v1");
const QString kOtherEndpoint = QStringLiteral("https://other.orvo.test/v1");
// The value n = 1 marks an answer that came from the double. The age test stores n = 2 by hand, so
// the data alone tells which source answered.
const QByteArray kOk = R"({"code":0,"message":"ok","data":{"n":1}})";

// Members are built in declaration order, so discovery has to stay above manager, whose
// constructor takes it.
struct SharingFixture : ::testing::Test {
    test::ServiceDouble service;
    EndpointDiscovery discovery{{QStringLiteral("api"), QStringLiteral("orvo.test"), {}, {}}};
    NetworkManager manager{discovery, QStringLiteral("macos")};
    test::ScopedClockOffset clock;

    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with a
        // double that failed to start.
        ASSERT_TRUE(service.error().isEmpty()) << service.error().toStdString();
        service.install();
        discovery.setCurrentEndpoint(kEndpoint);
        for (const char *host : {"api.orvo.test", "other.orvo.test"})
            test::TestCertificates::shared().serverIdentity({QString::fromLatin1(host)});
        // The prefix test picks the method: /v1/ticket is answered for POST, the other paths in
        // this list for GET. Tests that need a delay or a failure register their route again.
        for (const char *path : {"/v1/ed25519.pub", "/v1/member", "/v1/bonus", "/v1/notices/unread-count",
                                 "/v1/public/server", "/v1/ticket"})
            service.route(QByteArray(path).startsWith("/v1/ticket") ? "POST" : "GET", QString::fromLatin1(path),
                          test::DoubleReply::json(kOk));
        service.route("POST", QStringLiteral("/v1/user"), test::DoubleReply::json(kOk));
    }

    // Starts a request nobody awaits yet; the response lands in *out.
    void start(const QString &method, const QString &path, RequestOptions options,
               std::shared_ptr<std::optional<ApiResponse<Json>>> out) {
        // The optional behind out stays empty until the answer is in, so callers poll has_value().
        // It is held by a shared pointer because start() returns before the request has finished.
        test::spawn([this, method, path, options, out]() -> QCoro::Task<void> {
            JsonConverter<Json> same = [](const Json &d) { return d; };
            *out = co_await manager.request<Json>(path, same, method, options);
        });
    }

    // Unlike start(), this comes back only with the finished answer, so its effects can be checked
    // on the next line. The converter returns its input unchanged, which lets tests compare the
    // raw data.
    ApiResponse<Json> call(const QString &method, const QString &path, RequestOptions options = {}) {
        JsonConverter<Json> same = [](const Json &d) { return d; };
        return test::runTask(manager.request<Json>(path, same, method, options), 30s).value();
    }

    RequestOptions authed() {
        RequestOptions o;
        o.authRequired = true;
        return o;
    }

    // Fills the shared map through silent prefetches and waits for their answers.
    void prefetchAll() {
        QStringList routes;
        for (const auto &r : bootstrapSections()) routes << r.key;
        manager.prefetchRoutes(routes, manager.token());
        // A fatal failure here leaves only this helper, and the calling test continues with its
        // own checks.
        ASSERT_TRUE(test::waitUntil([&] {
            for (const auto &r : bootstrapSections()) {
                // A missing entry counts as unfinished, just like one whose result is not settled
                // yet.
                auto e = manager.sharing().entryFor(r.key);
                if (!e || !e->result.isSettled()) return false;
            }
            return true;
        }));
    }
};

TEST(RequestShareKey, OnlyStartupRoutesWithoutABodyShare) {
    const Json empty = Json::object();
    const Json filled = Json{{"email", "a@b.c"}};
    struct Case {
        const char *method;
        const char *path;
        const Json *body;
        const char *key;  // nullptr: none
    };
    // The method is part of the key and is put in upper case, so "get" gives "GET /member". An
    // empty object counts as no body, whereas one filled field removes the key. POST /user has a
    // key but GET /user has none.
    const Case cases[] = {
        {"get", "/member", nullptr, "GET /member"},
        {"POST", "/user", nullptr, "POST /user"},
        {"POST", "/user", &empty, "POST /user"},
        {"POST", "/user", &filled, nullptr},
        {"GET", "/user", nullptr, nullptr},
        {"GET", "/public/server", nullptr, "GET /public/server"},
        {"GET", "/ticket", nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        const auto key = requestShareKey(QString::fromLatin1(c.method), QString::fromLatin1(c.path), c.body);
        // This has to be fatal: on a mismatch the code below could dereference an empty optional.
        ASSERT_EQ(key.has_value(), c.key != nullptr);
        if (c.key) {
            EXPECT_EQ(*key, QString::fromLatin1(c.key));
        }
    }
}

TEST_F(SharingFixture, WaitersForThePhaseTakeThePrefetchedAnswerAndSendNothing) {
    // The 150 ms delay keeps the prefetch unanswered when the waiters are released, so they join a
    // pending entry instead of reading a settled one.
    service.route("GET", QStringLiteral("/v1/member"), test::DoubleReply::json(kOk).afterHead(150ms));
    manager.setToken(QStringLiteral("tok-a"));
    manager.beginStartupPhase();
    QList<std::shared_ptr<std::optional<ApiResponse<Json>>>> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters << std::make_shared<std::optional<ApiResponse<Json>>>();
        start(QStringLiteral("GET"), QStringLiteral("/member"), authed(), waiters.last());
    }
    // They wait for the phase, so nothing has gone out.
    test::waitUntil([] { return false; }, 100ms);
    // The condition above is never true, so waitUntil lasts its full 100 ms. That gives the three
    // requests time to reach the double if they were not being held.
    EXPECT_TRUE(service.requestsTo("/v1/member").isEmpty());

    // The prefetch has to come before the release, because a waiter let go with no entry in the
    // map would have nothing to join.
    manager.prefetchRoutes({QStringLiteral("GET /member")}, QStringLiteral("tok-a"));
    manager.releaseStartupWaiters();
    ASSERT_TRUE(test::waitUntil([&] {
        for (const auto &w : waiters)
            if (!w->has_value()) return false;
        return true;
    }));
    for (const auto &w : waiters) {
        EXPECT_EQ((*w)->code, 0);
        EXPECT_EQ((*w)->data, Json({{"n", 1}}));
    }
    // One request serves four parties: the prefetch itself and the three waiters.
    EXPECT_EQ(service.requestsTo("/v1/member").size(), 1);

    // A capture of a waiter stays empty: nothing arrived for it.
    auto capture = std::make_shared<ResponseCapture>();
    RequestOptions options = authed();
    options.capture = capture;
    // The phase is still on, but its waiters were released, so this later call is not held either.
    // It is answered from the map and the count stays at 1.
    EXPECT_EQ(call(QStringLiteral("GET"), QStringLiteral("/member"), options).code, 0);
    EXPECT_FALSE(capture->status.has_value());
    EXPECT_EQ(service.requestsTo("/v1/member").size(), 1);
    manager.endStartupPhase();
}

TEST_F(SharingFixture, ThePhaseHoldsRequestsUntilReleasedOrItsDeadline) {
    // The phase as long as in the product: a request held to its deadline would outlast
    // the wait for the answer below, so a hold shows however slow the exchange is. The
    // deadline case moves the clock to shortly before the deadline.
    test::ScopedTimings timings{Timings()};
    struct Case {
        const char *what;
        bool phase;
        bool silent;
        bool endAfter100ms;
        bool nearTheDeadline;
        int minMs;
    };
    // The minimum times leave 20 ms of slack: a release after 100 ms must show at least 80, and a
    // deadline 300 ms away at least 280.
    const Case cases[] = {
        {"phase off: no wait", false, false, false, false, 0},
        {"silent: no wait", true, true, false, false, 0},
        {"the end of the phase releases", true, false, true, false, 80},
        {"the deadline releases", true, false, false, true, 280},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Both calls are needed between cases: one ends a phase still running, the other clears
        // the map so that an earlier answer cannot stand in for this case's request.
        manager.endStartupPhase();
        manager.resetSharedRequests();
        if (c.phase) manager.beginStartupPhase();
        // This leaves 300 ms of the phase. It must follow beginStartupPhase(), since time skipped
        // before the start would not shorten the phase.
        if (c.nearTheDeadline) clock.advance(Timings::current().startupPhase - 300ms);
        auto out = std::make_shared<std::optional<ApiResponse<Json>>>();
        RequestOptions options;
        options.silent = c.silent;
        // QElapsedTimer runs on real time, so the skipped part of the phase does not count towards
        // minMs.
        QElapsedTimer elapsed;
        elapsed.start();
        start(QStringLiteral("GET"), QStringLiteral("/public/server"), options, out);
        if (c.endAfter100ms) {
            test::waitUntil([] { return false; }, 100ms);
            manager.endStartupPhase();
        }
        ASSERT_TRUE(test::waitUntil([&] { return out->has_value(); }, 20s));
        EXPECT_EQ((*out)->code, 0);
        // With minMs at 0 this check cannot fail. For the two cases without a wait, the proof is
        // that the answer came within the 20 s above.
        EXPECT_GE(elapsed.elapsed(), c.minMs);
    }
    manager.endStartupPhase();
}

TEST_F(SharingFixture, ATokenChangeOrAWriteDropsTheSessionBoundAnswers) {
    // The two flags are independent: another token drops answers but leaves the phase on, while a
    // write that is not silent drops them and ends the phase too.
    struct Case {
        const char *what;
        std::function<void(SharingFixture &)> act;
        bool dropped;
        bool phaseStaysOn;
    };
    const Case cases[] = {
        {"another token", [](SharingFixture &f) { f.manager.setToken(QStringLiteral("tok-b")); }, true, true},
        {"the same token", [](SharingFixture &f) { f.manager.setToken(QStringLiteral("tok-a")); }, false, true},
        {"a write", [](SharingFixture &f) { f.call(QStringLiteral("POST"), QStringLiteral("/ticket")); }, true, false},
        {"a POST /user with a body",
         [](SharingFixture &f) {
             RequestOptions o;
             o.body = jsonBody(Json{{"name", "x"}});
             f.call(QStringLiteral("POST"), QStringLiteral("/user"), o);
         },
         true, false},
        {"a silent write",
         [](SharingFixture &f) {
             RequestOptions o;
             o.silent = true;
             f.call(QStringLiteral("POST"), QStringLiteral("/ticket"), o);
         },
         false, true},
        {"a read of another route", [](SharingFixture &f) { f.call(QStringLiteral("GET"), QStringLiteral("/ticket")); },
         false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The first case leaves tok-b behind, so going back to tok-a is itself a token change. It
        // has to happen before the prefetch, or it would drop the answers just fetched.
        manager.setToken(QStringLiteral("tok-a"));
        manager.beginStartupPhase();
        manager.releaseStartupWaiters();
        prefetchAll();
        // Read after the prefetch, so that a difference later on can come only from the action
        // under test.
        const quint64 generation = manager.sharing().generation();
        c.act(*this);
        EXPECT_EQ(manager.sharing().isPhaseOn(), c.phaseStaysOn);
        EXPECT_EQ(manager.sharing().generation() != generation, c.dropped);
        for (const auto &r : bootstrapSections()) {
            SCOPED_TRACE(r.key.toStdString());
            // A drop is selective: routes that are not bound to a session keep their entry even
            // when the generation moves on.
            const bool gone = c.dropped && isSessionBoundRoute(r.key);
            EXPECT_EQ(manager.sharing().entryFor(r.key) == nullptr, gone);
        }
        // A screen's read after the drop goes out again.
        service.clearLog();
        call(QStringLiteral("GET"), QStringLiteral("/member"), authed());
        call(QStringLiteral("GET"), QStringLiteral("/public/server"));
        EXPECT_EQ(service.requestsTo("/v1/member").size(), c.dropped ? 1 : 0);
        // This holds for the writes too, after which the phase is off: a shared public answer
        // outlives the phase it was fetched in.
        EXPECT_TRUE(service.requestsTo("/v1/public/server").isEmpty());
        manager.endStartupPhase();
    }

    // With the phase off and nothing shared, a write changes nothing here.
    manager.resetSharedRequests();
    const quint64 generation = manager.sharing().generation();
    call(QStringLiteral("POST"), QStringLiteral("/ticket"));
    EXPECT_EQ(manager.sharing().generation(), generation);
}

TEST_F(SharingFixture, AWriteEndsThePhaseButWaitersStayUntilRelease) {
    test::ScopedTimings timings{Timings()};
    // Far longer than the 150 ms pause below, so the deadline cannot be what lets the waiter go.
    timings.timings().startupPhase = 5s;
    manager.beginStartupPhase();
    auto out = std::make_shared<std::optional<ApiResponse<Json>>>();
    start(QStringLiteral("GET"), QStringLiteral("/public/server"), {}, out);
    // The write has to get through while the read is still held. If it were held as well, call()
    // would last until the deadline, which frees the read too.
    call(QStringLiteral("POST"), QStringLiteral("/ticket"));
    EXPECT_FALSE(manager.sharing().isPhaseOn());
    test::waitUntil([] { return false; }, 150ms);
    // This is where a write differs from endStartupPhase(), which does let held requests go.
    EXPECT_FALSE(out->has_value());
    manager.releaseStartupWaiters();
    ASSERT_TRUE(test::waitUntil([&] { return out->has_value(); }));
    EXPECT_EQ((*out)->code, 0);
}

// Entries are registered by hand rather than prefetched, so each case can choose the token and age
// of its answer. The age limit lies between 29 s and 31 s.
TEST_F(SharingFixture, AnAnswerIsReusedOnlyWhileYoungAndForItsOwnSession) {
    struct Case {
        const char *what;
        const char *route;
        const char *path;
        // The token the answer was made with, compared with the current tok-a. An empty optional
        // means it was made without a session, which does not match either.
        std::optional<QString> entryToken;
        std::chrono::milliseconds age;
        bool shared;
    };
    const Case cases[] = {
        {"29 s old", "GET /member", "/v1/member", QStringLiteral("tok-a"), 29s, true},
        {"31 s old, even a success", "GET /member", "/v1/member", QStringLiteral("tok-a"), 31s, false},
        {"made for another session", "POST /user", "/v1/user", QStringLiteral("tok-old"), 0s, false},
        {"made without a session", "GET /bonus", "/v1/bonus", std::nullopt, 0s, false},
        {"a public route, any session", "GET /public/server", "/v1/public/server", QStringLiteral("tok-old"), 0s, true},
    };
    manager.setToken(QStringLiteral("tok-a"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts without an offset, so the advance made after registering is the entry's
        // whole age.
        Clock::resetOffset();
        service.clearLog();
        const QString route = QString::fromLatin1(c.route);
        const Json stored = Json{{"code", 0}, {"message", "stored"}, {"data", {{"n", 2}}}};
        manager.sharing().registerAnswer(route, c.entryToken, std::make_shared<const Json>(stored));
        clock.advance(c.age);
        // For "GET /member" the blank is at index 3, which gives the method "GET" and the path
        // "/member".
        const qsizetype blank = route.indexOf(QLatin1Char(' '));
        RequestOptions options = authed();
        const auto r = call(route.left(blank), route.mid(blank + 1), options);
        EXPECT_EQ(r.data, c.shared ? Json({{"n", 2}}) : Json({{"n", 1}}));
        EXPECT_EQ(service.requestsTo(c.path).size(), c.shared ? 0 : 1);
        // An unusable entry is removed on that look-up.
        if (!c.shared) {
            // The call has finished by now, so null also shows that its own fresh answer was not
            // stored in place of the old one.
            EXPECT_EQ(manager.sharing().entryFor(route), nullptr);
        }
        manager.resetSharedRequests();
    }
}

TEST_F(SharingFixture, OnlyAnswersWithCodeZeroAreShared) {
    service.route("GET", QStringLiteral("/v1/bonus"),
                  test::DoubleReply::json(R"({"code":7,"message":"No bonus"})").afterHead(150ms));
    manager.setToken(QStringLiteral("tok-a"));
    manager.beginStartupPhase();
    manager.releaseStartupWaiters();
    manager.prefetchRoutes({QStringLiteral("GET /bonus")}, QStringLiteral("tok-a"));
    // No event loop has run since the prefetch, so the entry must exist as soon as
    // prefetchRoutes() returns. The delayed reply keeps it pending for the waiter below.
    ASSERT_NE(manager.sharing().entryFor(QStringLiteral("GET /bonus")), nullptr);
    // A request already waiting gets the answer it waited for.
    auto waiter = std::make_shared<std::optional<ApiResponse<Json>>>();
    start(QStringLiteral("GET"), QStringLiteral("/bonus"), authed(), waiter);
    ASSERT_TRUE(test::waitUntil([&] { return waiter->has_value(); }));
    EXPECT_EQ((*waiter)->code, 7);
    EXPECT_EQ((*waiter)->message, QStringLiteral("No bonus"));
    EXPECT_EQ(service.requestsTo("/v1/bonus").size(), 1);
    // Nobody later does.
    EXPECT_EQ(manager.sharing().entryFor(QStringLiteral("GET /bonus")), nullptr);
    call(QStringLiteral("GET"), QStringLiteral("/bonus"), authed());
    // The failed prefetch made the first request. This read found no entry and had to make the
    // second.
    EXPECT_EQ(service.requestsTo("/v1/bonus").size(), 2);
    manager.endStartupPhase();
}

TEST_F(SharingFixture, AWaiterWithoutAResultSendsItsOwn) {
    test::ScopedTimings timings{Timings()};
    struct Case {
        const char *what;
        test::DoubleReply ownerReply;
        bool ownerSucceeds;
        std::chrono::milliseconds sharedWait;
    };
    // The owner fails with a garbled answer rather than a dropped connection: a dropped
    // connection is sent again at once, and that second try may still answer in time.
    // Where the owner fails, the wait is long: a wait running out on a loaded machine
    // would send the waiter's own request beside the owner's, and the double may then
    // hand the garbled answer to the waiter.
    const Case cases[] = {
        {"the owner failed", test::DoubleReply::json("{garbled"), false, 10s},
        {"the shared wait ran out", test::DoubleReply::json(kOk).afterHead(1500ms), true, 200ms},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        timings.timings().sharedAnswerWait = c.sharedWait;
        service.clearLog();
        manager.resetSharedRequests();
        // The replies are handed out in order of arrival: the owner's request takes the first, and
        // the waiter's own takes the good second one.
        service.routeSequence("GET", QStringLiteral("/v1/public/server"), {c.ownerReply, test::DoubleReply::json(kOk)});
        auto owner = std::make_shared<std::optional<ApiResponse<Json>>>();
        RequestOptions silent;
        silent.silent = true;
        // A retry by the owner would take the second reply, which is meant for the waiter, and
        // would raise the count above 2.
        silent.retry = false;
        start(QStringLiteral("GET"), QStringLiteral("/public/server"), silent, owner);
        // A silent request registers itself even with no phase on. The entry has to be there
        // before call(), or the second request would have nothing to wait for.
        ASSERT_NE(manager.sharing().entryFor(QStringLiteral("GET /public/server")), nullptr);
        QElapsedTimer took;
        took.start();
        // In the second case the wait ends after 200 ms while the owner needs 1500 ms, so the
        // waiter sends its own request and is answered first.
        const auto r = call(QStringLiteral("GET"), QStringLiteral("/public/server"));
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(service.requestsTo("/v1/public/server").size(), 2);
        // A failed owner lets its waiters go at once, not when their wait runs out.
        if (!c.ownerSucceeds) {
            EXPECT_LT(took.elapsed(), c.sharedWait.count());
        }
        // Waiting for the owner also keeps its late answer from running into the next case.
        ASSERT_TRUE(test::waitUntil([&] { return owner->has_value(); }));
        EXPECT_EQ((*owner)->code == 0, c.ownerSucceeds);
    }
}

TEST_F(SharingFixture, AQuickRouteThatFailedInThePhaseIsNotRetriedAtThatEndpoint) {
    test::ScopedTimings timings{Timings()};
    // Long enough for each attempt to reach the double on a busy machine before it runs
    // out of time, since the double's log is what counts the attempts.
    timings.timings().quickRequest = 1s;
    timings.timings().retryPauseStep = 20ms;
    // Every attempt runs out of time: one request at the double each.
    service.route("GET", QStringLiteral("/v1/bonus"), test::DoubleReply::json(kOk).afterHead(1500ms));
    manager.setToken(QStringLiteral("tok-a"));
    RequestOptions quick = authed();
    quick.quick = true;
    // Returns how many requests one failing call makes at the given endpoint. The check inside is
    // an EXPECT because gtest's ASSERT macros need a function returning void.
    auto attempts = [&](const QString &endpoint) {
        discovery.setCurrentEndpoint(endpoint);
        service.clearLog();
        EXPECT_EQ(call(QStringLiteral("GET"), QStringLiteral("/bonus"), quick).code, 408);
        return service.requestsTo("/v1/bonus").size();
    };
    manager.beginStartupPhase();
    manager.releaseStartupWaiters();
    // The first call makes its attempt and one retry. That failure is remembered, so the same call
    // then gets a single attempt.
    EXPECT_EQ(attempts(kEndpoint), 2);
    EXPECT_EQ(attempts(kEndpoint), 1);
    // Also after the phase, until the next one begins; and only at that endpoint.
    manager.endStartupPhase();
    EXPECT_EQ(attempts(kEndpoint), 1);
    EXPECT_EQ(attempts(kOtherEndpoint), 2);
    // A new phase forgets the remembered failure, so kEndpoint is back to two attempts below.
    manager.beginStartupPhase();
    manager.releaseStartupWaiters();
    EXPECT_EQ(attempts(kEndpoint), 2);
    manager.endStartupPhase();
}

}  // namespace
}  // namespace orvo
