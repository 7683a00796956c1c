/*
 * Runs a NetworkManager against a local service double and compares what goes out on the wire with
 * the ApiResponse that comes back. A test scripts routes on the double, sends through the
 * fixture's call(), which blocks until the coroutine has finished, and then looks at the double's
 * request log and connection count, the last failure kept by the discovery object and the counter
 * behind the unauthorized hook. Tests that depend on time install shortened timings before they
 * call, because their bounds are computed from those values. The shared HTTP client is reached
 * through static functions and is not owned by the fixture, so tests about connections retire it
 * or remember the current one first.
 */
#include "app/service/discovery/endpoint_discovery.h"
#include "app/service/requests/network_manager_json.h"
#include "app/service/transport/shared_http_client.h"
#include "tests/support/log_capture.h"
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

// The path part of the endpoint is put in front of each request path: a call for "/member" reaches
// the double as "/v1/member", which is why routes are registered with the prefix and calls are
// made without it.
const QString kEndpoint = QStringLiteral("https://api.orvo.test/v1");
const QString kRoomId = QStringLiteral("cm9vbS1pZC1vZi10aGUtdGVzdC1kZXBsb3ltZW50LTAw");
const QByteArray kOk = R"({"code":0,"message":"ok","data":{"n":1}})";

// The two names joined by a dot give the host in kEndpoint; the other two settings stay empty.
EndpointSettings testSettings() { return {QStringLiteral("api"), QStringLiteral("orvo.test"), {}, {}}; }

// The manager is built from the discovery object, so discovery has to be declared before it:
// members are constructed in this order and destroyed in reverse.
struct RequestFixture : ::testing::Test {
    test::ServiceDouble service;
    EndpointDiscovery discovery{testSettings()};
    NetworkManager manager{discovery, QStringLiteral("macos")};
    // Counts runs of the unauthorized hook. Tests that look at it set it back to zero before each
    // step, so that a value stands for that step alone.
    int unauthorized = 0;

    // A double that could not start ends SetUp at the first assertion, and the test body is then
    // skipped instead of failing with unrelated network errors. The endpoint is set by hand, so
    // requests have a base URL without a discovery run.
    void SetUp() override {
        ASSERT_TRUE(service.error().isEmpty()) << service.error().toStdString();
        service.install();
        discovery.setCurrentEndpoint(kEndpoint);
        manager.setOnUnauthorized([this] { ++unauthorized; });
        // Certificates are made on first use; not inside a timed attempt.
        for (const char *host : {"api.orvo.test", "down.orvo.test", "slow.orvo.test"})
            test::TestCertificates::shared().serverIdentity({QString::fromLatin1(host)});
    }

    // Takes method and path in the opposite order to request(), which wants the path and the
    // converter first. With the default empty converter the answer's data comes back as plain
    // JSON. The 60 s are a ceiling for a call that hangs; they lie above the longest attempt limit
    // used here, 30 s.
    ApiResponse<Json> call(const QString &method, const QString &path, RequestOptions options = {},
                           JsonConverter<Json> convert = {}) {
        return test::runTask(manager.request<Json>(path, convert, method, options), 60s).value();
    }
};

// Whether a token goes out depends on the options and not on a token being held: the last case
// holds "tok-3" but asks for neither kind of authentication, so no Authorization header may
// appear.
TEST_F(RequestFixture, SendsTheFixedHeadersAndTheTokenOnlyWhereAsked) {
    service.route("GET", QStringLiteral("/v1/member"), test::DoubleReply::json(kOk));
    struct Case {
        const char *what;
        std::optional<QString> token;
        bool authRequired;
        bool optionalAuth;
        bool roomId;
        bool global;
        const char *authorization;  // nullptr: absent
    };
    const Case cases[] = {
        {"required, with a token", QStringLiteral("tok-1"), true, false, true, false, "Bearer tok-1"},
        {"optional, with a token", QStringLiteral("tok-2"), false, true, true, true, "Bearer tok-2"},
        {"optional, without a token", std::nullopt, false, true, true, false, nullptr},
        {"public route, token held", QStringLiteral("tok-3"), false, false, false, false, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the requests of earlier cases would still be in the log, and the check for
        // exactly one request would fail from the second case on.
        service.clearLog();
        manager.setToken(c.token);
        // An empty optional takes the room id away again; the same manager serves all cases, so
        // the value of the previous case would otherwise be sent in the last one.
        manager.setRoomId(c.roomId ? std::optional<QString>(kRoomId) : std::nullopt);
        manager.setRouteModeGlobal(c.global);
        RequestOptions options;
        options.authRequired = c.authRequired;
        options.optionalAuth = c.optionalAuth;
        const auto r = call(QStringLiteral("GET"), QStringLiteral("/member"), options);
        EXPECT_EQ(r.code, 0);
        const auto seen = service.requestsTo("/v1/member");
        ASSERT_EQ(seen.size(), 1);
        // The log holds the request as the double received it, so these checks cover what was
        // really sent and not what the manager meant to send.
        const auto &h = seen[0];
        EXPECT_EQ(h.host, QStringLiteral("api.orvo.test"));
        EXPECT_EQ(h.header("Content-Type"), "application/json");
        EXPECT_EQ(h.header("Accept"), "application/json");
        EXPECT_EQ(h.header("X-Platform"), "macos");
        EXPECT_EQ(h.header("X-Route-Mode"), c.global ? "global" : "smart");
        EXPECT_EQ(h.hasHeader("X-Room-Id"), c.roomId);
        if (c.roomId) {
            EXPECT_EQ(h.header("X-Room-Id"), kRoomId.toLatin1());
        }
        EXPECT_EQ(h.hasHeader("Authorization"), c.authorization != nullptr);
        if (c.authorization) {
            EXPECT_EQ(h.header("Authorization"), c.authorization);
        }
    }

    // Extra headers come before the fixed ones: they add, and the fixed ones win.
    service.clearLog();
    manager.setToken(QStringLiteral("tok-4"));
    RequestOptions options;
    options.authRequired = true;
    options.headers = {{"Accept", "text/plain"}, {"X-Extra", "1"}, {"authorization", "Bearer forged"}};
    call(QStringLiteral("GET"), QStringLiteral("/member"), options);
    const auto seen = service.requestsTo("/v1/member");
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].header("Accept"), "text/plain");
    EXPECT_EQ(seen[0].header("X-Extra"), "1");
    EXPECT_EQ(seen[0].header("Authorization"), "Bearer tok-4");
    // The forged header is spelled in lower case, and HTTP header names do not depend on case.
    // Looking up one value could hide a second header under the other spelling, so all names are
    // compared without case and counted.
    int authorizationHeaders = 0;
    for (const auto &[name, value] : seen[0].headers)
        authorizationHeaders += name.compare("Authorization", Qt::CaseInsensitive) == 0 ? 1 : 0;
    EXPECT_EQ(authorizationHeaders, 1);
}

// The answers say 401 in two ways: the two /member routes also carry HTTP status 401, while /user
// and /device say it only in the envelope. The caller sees code 401 and the service's message in
// all five cases, but the hook runs only for POST /member.
TEST_F(RequestFixture, OnlyA401OnTheMembershipCheckOrAMissingTokenCallsTheHook) {
    const QByteArray denied = R"({"code":401,"message":"Token expired"})";
    service.route("POST", QStringLiteral("/v1/member"), test::DoubleReply::json(denied, 401));
    service.route("GET", QStringLiteral("/v1/member"), test::DoubleReply::json(denied, 401));
    service.route("POST", QStringLiteral("/v1/user"), test::DoubleReply::json(denied));
    service.route("POST", QStringLiteral("/v1/device"), test::DoubleReply::json(denied));
    manager.setToken(QStringLiteral("tok"));
    struct Case {
        const char *method;
        const char *path;
        int hooks;
    };
    // The lower-case "post" must behave like "POST", so the method is matched without regard to
    // case. GET on the same path gives no hook, which shows that the path alone is not enough.
    const Case cases[] = {{"POST", "/member", 1}, {"post", "/member", 1}, {"GET", "/member", 0},
                          {"POST", "/user", 0},   {"POST", "/device", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        unauthorized = 0;
        RequestOptions options;
        options.authRequired = true;
        const auto r = call(QString::fromLatin1(c.method), QString::fromLatin1(c.path), options);
        EXPECT_EQ(r.code, 401);
        EXPECT_EQ(r.message, QStringLiteral("Token expired"));
        EXPECT_EQ(unauthorized, c.hooks);
    }
    // Once per such answer, silent or not.
    unauthorized = 0;
    // Neither of these two calls sets authRequired, and a token is still held. The hook therefore
    // follows from the answer to POST /member alone, and the silent flag does not hold it back:
    // one run for each call gives 2.
    RequestOptions silent;
    silent.silent = true;
    call(QStringLiteral("POST"), QStringLiteral("/member"), silent);
    call(QStringLiteral("POST"), QStringLiteral("/member"));
    EXPECT_EQ(unauthorized, 2);

    // Without a token a call that needs one is not sent; the hook hears of it unless silent.
    manager.setToken(std::nullopt);
    service.clearLog();
    // Here the silent flag does matter, unlike for a 401 that came from the service: the answer is
    // made up locally, and only the call that is not silent runs the hook.
    for (bool isSilent : {false, true}) {
        unauthorized = 0;
        RequestOptions options;
        options.authRequired = true;
        options.silent = isSilent;
        const auto r = call(QStringLiteral("GET"), QStringLiteral("/member"), options);
        EXPECT_EQ(r.code, 401);
        EXPECT_EQ(r.message, QStringLiteral("Authentication required"));
        EXPECT_FALSE(r.data.has_value());
        EXPECT_EQ(unauthorized, isSilent ? 0 : 1);
    }
    // The log was cleared before the loop, so this covers both passes: the refusal comes before
    // anything is sent.
    EXPECT_TRUE(service.requests().isEmpty());
}

// The code in the JSON body is the result. Route /a answers with HTTP 500 and code 0 and counts as
// a success with n = 5, while /b has no error status and still gives code 7. A body that cannot be
// read as an envelope becomes a local code 500.
TEST_F(RequestFixture, TheEnvelopeDecidesNotTheHttpStatus) {
    test::ScopedTimings timings{Timings().scaled(0.01)};
    service.route("GET", QStringLiteral("/v1/a"), test::DoubleReply::json(R"({"code":0,"data":{"n":5}})", 500));
    service.route("GET", QStringLiteral("/v1/b"), test::DoubleReply::json(R"({"code":7,"message":"No plan"})"));
    service.route("GET", QStringLiteral("/v1/html"),
                  test::DoubleReply::text("<html><body>502 Bad Gateway</body></html>", "text/html", 502));
    service.route("GET", QStringLiteral("/v1/list"), test::DoubleReply::json(R"([{"code":0}])"));
    service.route("GET", QStringLiteral("/v1/typed"), test::DoubleReply::json(R"({"code":"0"})"));
    service.route("GET", QStringLiteral("/v1/data"), test::DoubleReply::json(R"({"code":0,"data":{"n":"five"}})"));
    service.route("GET", QStringLiteral("/v1/empty"), test::DoubleReply::json("{}"));

    // The converter reads "n" as an integer.
    const JsonConverter<Json> readN = [](const Json &data) { return Json(data.at("n").get<int>()); };
    struct Case {
        const char *path;
        int code;
        const char *message;
        std::optional<int> n;
    };
    // /list is valid JSON but an array, and /typed has its code as the text "0" instead of a
    // number; both are treated like the HTML page. A missing code, as in /empty, counts as 0, and
    // a missing message as empty text.
    const Case cases[] = {
        {"/a", 0, "", 5},
        {"/b", 7, "No plan", std::nullopt},
        {"/html", 500, "Invalid response format from server", std::nullopt},
        {"/list", 500, "Invalid response format from server", std::nullopt},
        {"/typed", 500, "Invalid response format from server", std::nullopt},
        {"/data", 500, "Invalid response format from server", std::nullopt},
        {"/empty", 0, "", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        service.clearLog();
        const auto r = call(QStringLiteral("GET"), QString::fromLatin1(c.path), {}, readN);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.message, QString::fromLatin1(c.message));
        EXPECT_EQ(r.data.has_value(), c.n.has_value());
        if (c.n && r.data) {
            EXPECT_EQ(*r.data, Json(*c.n));
        }
        EXPECT_EQ(service.requests().size(), 1) << "a readable answer or a bad body is never sent again";
    }
    // The service did answer in all seven cases, even if badly, so none of them may be recorded as
    // a failure to reach it.
    EXPECT_EQ(discovery.lastFailure(), std::nullopt);

    // The capture sees the status and the decoded body, whatever the envelope says.
    RequestOptions options;
    // The options share ownership of the capture, so the test can still read through its own copy
    // what the request has filled in.
    options.capture = std::make_shared<ResponseCapture>();
    call(QStringLiteral("GET"), QStringLiteral("/a"), options);
    EXPECT_EQ(options.capture->status, 500);
    ASSERT_TRUE(options.capture->body);
    EXPECT_EQ((*options.capture->body)["data"]["n"], 5);
}

// The same text is sent as different bytes under different content types. A wrong charset must
// either give the right text or a bad-format answer, never a success with garbled text.
TEST_F(RequestFixture, BodiesAreReadByTheirCharsetAndAsUtf8WhenNoneIsNamed) {
    const QString text = QStringLiteral("Grüße, 東京");
    const QByteArray utf8 = R"({"code":0,"data":")" + text.toUtf8() + R"("})";
    // Only the German word is used here, because Latin-1 has no Japanese characters. Its "ü" is
    // the single byte FC, where UTF-8 has the two bytes C3 BC.
    const QByteArray latin1 = R"({"code":0,"data":")" + QStringLiteral("Grüße").toLatin1() + R"("})";
    struct Case {
        const char *contentType;
        QByteArray body;
        int code;
        QString data;
    };
    // Names are accepted in upper or lower case, in quotes and under an alias such as latin1. Two
    // cases must fail: UTF-8 bytes above 7F declared as us-ascii, and Latin-1 bytes with no
    // charset, where FC cannot occur in valid UTF-8.
    const Case cases[] = {
        {"application/json", utf8, 0, text},
        {"", utf8, 0, text},
        {"application/json; charset=UTF-8", utf8, 0, text},
        {"application/json; charset=\"utf-8\"", utf8, 0, text},
        {"application/json; charset=iso-8859-1", latin1, 0, QStringLiteral("Grüße")},
        {"text/plain;charset=latin1", latin1, 0, QStringLiteral("Grüße")},
        {"application/json; charset=us-ascii", utf8, 500, {}},
        {"application/json", latin1, 500, {}},  // not UTF-8
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.contentType);
        // Registered again for each case, so that the one path answers with the body and content
        // type of that case.
        service.route("GET", QStringLiteral("/v1/text"), test::DoubleReply::text(c.body, c.contentType));
        const auto r = call(QStringLiteral("GET"), QStringLiteral("/text"));
        EXPECT_EQ(r.code, c.code);
        if (c.code == 0) {
            ASSERT_TRUE(r.data.has_value());
            EXPECT_EQ(QString::fromStdString(r.data->get<std::string>()), c.data);
        }
    }
}

// Limits long enough for a TLS connection on a loaded machine; pauses still apart.
Timings retryTimings() {
    // Scaling comes first, since it would shrink the values set below as well. The connect limit
    // is longer than both request limits, so a slow handshake does not end an attempt before the
    // request limit does.
    Timings t = Timings().scaled(0.01);
    t.request = 800ms;
    t.quickRequest = 500ms;
    t.retryPauseStep = 300ms;
    t.httpConnect = 5s;
    return t;
}

// The reply is held back for 3 s, well beyond the 800 ms limit, so every attempt ends by the
// request limit. The arrival times at the double then show how long the manager waited between
// attempts.
TEST_F(RequestFixture, ATimedOutReadIsRetriedWithGrowingPausesAndTheAttemptsAreCounted) {
    test::ScopedTimings timings{retryTimings()};
    test::LogCapture log;
    QElapsedTimer clock;
    clock.start();
    QList<qint64> arrivals;
    service.routeHandler("GET", QStringLiteral("/v1/member"), [&](const test::RecordedRequest &) {
        arrivals << clock.elapsed();
        return test::DoubleReply::json(kOk).afterHead(3s);
    });
    const auto r = call(QStringLiteral("GET"), QStringLiteral("/member"));
    EXPECT_EQ(r.code, 408);
    EXPECT_EQ(r.message, QStringLiteral("Request timeout"));
    ASSERT_EQ(arrivals.size(), 4);  // the first attempt and three retries
    for (int k = 1; k < arrivals.size(); ++k) {
        // Retry k starts after k time limits and pauses of 1, 2, ... k steps. Timers may
        // fire a little early; the connection and a loaded machine only add.
        const qint64 earliest = 800 * k + 300 * k * (k + 1) / 2;
        // With these timings the retries start no earlier than 1100, 2500 and 4200 ms. For k = 3
        // that is 3 * 800 for the limits plus 300 + 600 + 900 for the pauses. Five percent less
        // gives the bounds 1045, 2375 and 3990 ms.
        EXPECT_GE(arrivals[k], earliest * 95 / 100) << "retry " << k;
        // The attempts in the log are numbered from 1, so the pause after attempt k is 300 * k ms.
        // Each line has to appear exactly once.
        EXPECT_EQ(log.count(QStringLiteral("GET /member attempt %1 timed out; retrying in %2 ms").arg(k).arg(300 * k)), 1)
            << log.all().toStdString();
    }
    ASSERT_TRUE(discovery.lastFailure().has_value());
    // The failure counts attempts and not retries, so three retries give 4. The message returned
    // to the caller has no count.
    EXPECT_EQ(*discovery.lastFailure(),
              (DiscoveryFailure{DiscoveryFailureReason::serverUnreachable, QStringLiteral("Request timeout after 4 attempts")}));

    // The limit comes last and has a default, so that only the row that needs another value has to
    // name it.
    struct Case {
        const char *what;
        const char *path;
        bool quick;
        bool retry;
        std::optional<int> maxRetries;
        bool reportFailure;
        int attempts;
        int atLeastMs;                             // the call lasts at least this long
        std::chrono::milliseconds limit = 1200ms;  // of an attempt that is not quick
    };
    // The quick call gets one retry where the ordinary call above got three. The /ticket row has
    // to last at least 1140 ms: had the quick limit of 500 ms been used, its single attempt would
    // have ended well before that.
    const Case cases[] = {
        {"retries off", "/member", false, false, std::nullopt, true, 1, 0},
        {"one retry asked", "/member", false, true, 1, true, 2, 0},
        // Both attempts have the quick limit: together far less than one ordinary limit.
        {"a quick start-up call", "/bonus", true, true, std::nullopt, true, 2, 0, 10s},
        // Without a share key the attempt has the ordinary limit, not the quick one.
        {"quick counts only for start-up routes", "/ticket", true, true, 0, false, 1, 1200 * 95 / 100},
    };
    service.routeHandler("GET", QStringLiteral("/v1/bonus"), [&](const test::RecordedRequest &) {
        arrivals << clock.elapsed();
        return test::DoubleReply::json(kOk).afterHead(3s);
    });
    service.routeHandler("GET", QStringLiteral("/v1/ticket"), [&](const test::RecordedRequest &) {
        arrivals << clock.elapsed();
        return test::DoubleReply::json(kOk).afterHead(3s);
    });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Changes the timings that are already installed, so the next call uses this limit while
        // the quick limit and the pause step stay as they were. 1200 ms lies far enough from the
        // quick 500 ms to tell the two apart by the clock.
        timings.timings().request = c.limit;
        // The /member handler from the first part is still registered and writes to this same
        // list.
        arrivals.clear();
        // A failure left by the previous case would hide whether this call reported one, above all
        // in the row that must report none.
        discovery.clearLastFailure();
        RequestOptions options;
        options.quick = c.quick;
        options.retry = c.retry;
        options.maxRetries = c.maxRetries;
        options.reportFailure = c.reportFailure;
        QElapsedTimer took;
        took.start();
        const auto r = call(QStringLiteral("GET"), QString::fromLatin1(c.path), options);
        EXPECT_EQ(r.code, 408);
        EXPECT_EQ(arrivals.size(), c.attempts);
        if (c.reportFailure) {
            ASSERT_TRUE(discovery.lastFailure().has_value());
            EXPECT_EQ(discovery.lastFailure()->detail, QStringLiteral("Request timeout after %1 attempts").arg(c.attempts));
        } else {
            EXPECT_EQ(discovery.lastFailure(), std::nullopt);
        }
        if (c.quick && c.attempts == 2) {
            EXPECT_LT(took.elapsed(), std::chrono::milliseconds(c.limit).count());
        }
        EXPECT_GE(took.elapsed(), c.atLeastMs);
    }
}

// A connection that was open before the request may have been closed by the other side in the
// meantime. Such a request is repeated at once on a new shared client, and this extra attempt is
// not one of the ordinary retries: it is made even with maxRetries at 0.
TEST_F(RequestFixture, ADroppedPooledConnectionIsSentAgainAtOnceOnAFreshClientOnce) {
    Timings t = retryTimings();
    t.request = 10s;
    t.retryPauseStep = 5s;  // a paused retry would show
    test::ScopedTimings timings{t};
    service.route("GET", QStringLiteral("/v1/ping"), test::DoubleReply::json(kOk));

    for (bool dropAlways : {false, true}) {
        SCOPED_TRACE(dropAlways ? "dropped on every client" : "dropped on the first client");
        // Retiring first makes sure that the client remembered below was created in this pass and
        // holds a connection opened by the ping.
        SharedHttpClient::retire();
        call(QStringLiteral("GET"), QStringLiteral("/ping"));  // a pooled connection to the service
        // Holding the first client also keeps its address in use, so a new client cannot get the
        // same address and be taken for the old one in the set below.
        const auto first = SharedHttpClient::current();
        QSet<SharedHttpClient *> clients;
        // The handler refers to variables of this pass. The next pass registers a new one before
        // it calls /member again.
        service.routeHandler("GET", QStringLiteral("/v1/member"), [&](const test::RecordedRequest &) {
            clients.insert(SharedHttpClient::current().get());
            const bool drop = dropAlways || SharedHttpClient::current() == first;
            return drop ? test::DoubleReply::close() : test::DoubleReply::json(kOk);
        });
        RequestOptions options;
        options.maxRetries = 0;
        QElapsedTimer took;
        took.start();
        const auto r = call(QStringLiteral("GET"), QStringLiteral("/member"), options);
        // A paused retry would take at least the step of 5 s, so less than 4 s means that the
        // repeat came without a pause.
        EXPECT_LT(took.elapsed(), 4000);
        EXPECT_NE(SharedHttpClient::current(), first);
        EXPECT_TRUE(first->isRetired());
        // Clients are counted and not requests, because QtNetwork may itself repeat a read on the
        // same client.
        EXPECT_EQ(clients.size(), 2);  // the fast retry is made once
        if (dropAlways) {
            EXPECT_EQ(r.code, -1);
            EXPECT_TRUE(r.message.startsWith(QStringLiteral("Network error: "))) << r.message.toStdString();
            ASSERT_TRUE(discovery.lastFailure().has_value());
            // A connection broken on both clients is recorded as noNetwork, unlike a time-out,
            // which is recorded as serverUnreachable.
            EXPECT_EQ(discovery.lastFailure()->reason, DiscoveryFailureReason::noNetwork);
        } else {
            EXPECT_EQ(r.code, 0);
        }
    }
}

TEST_F(RequestFixture, TheFastRetryGetsWhatIsLeftOfTheAttemptsTime) {
    // The attempt's time is long, and when the request arrives the clock is moved to a set
    // time before its end: what is left does not depend on how long the connection took.
    constexpr auto limit = 30s;
    struct Case {
        const char *what;
        std::chrono::milliseconds left;     // of the attempt's time, when the request arrives
        std::chrono::milliseconds minimum;  // time an attempt must have left for the fast retry
        bool fastRetry;
    };
    // The connection breaks 250 ms after the clock was moved, which leaves about 1750 ms in the
    // first case and 750 ms in the second. Against minimums of 300 and 1400 ms, one allows the
    // fast retry and the other does not. If QtNetwork repeats the read once, another 250 ms go by,
    // and both outcomes stay the same.
    const Case cases[] = {
        {"enough time left", 2000ms, 300ms, true},
        {"too little time left", 1000ms, 1400ms, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Lives for one case only, so that the jump made in the first case does not carry over
        // into the second.
        test::ScopedClockOffset clock;
        Timings t = retryTimings();
        t.request = limit;
        t.fastRetryMinimum = c.minimum;
        test::ScopedTimings timings{t};
        SharedHttpClient::retire();
        const auto first = SharedHttpClient::current();
        bool moved = false;
        QElapsedTimer took;
        // On the first client the connection breaks after 250 ms (QtNetwork may send a
        // read once more itself); on a fresh client the service does not answer in time.
        service.routeHandler("GET", QStringLiteral("/v1/member"), [&](const test::RecordedRequest &) {
            test::DoubleReply reply = test::DoubleReply::json(kOk).afterHead(60s);
            if (SharedHttpClient::current() == first) {
                // The clock may jump only once, even if the request arrives a second time on the
                // first client. With 2000 ms to be left and 100 ms gone since the start, it moves
                // ahead by 30000 - 2000 - 100 = 27900 ms.
                if (!std::exchange(moved, true))
                    clock.advance(limit - c.left - std::chrono::milliseconds(took.elapsed()));
                reply = test::DoubleReply::close();
                reply.delayBeforeHead = 250ms;
            }
            return reply;
        });
        RequestOptions options;
        options.maxRetries = 0;
        // Started right before the call, because the handler subtracts this time from its jump. It
        // measures real time, which the moved clock does not touch.
        took.start();
        const auto r = call(QStringLiteral("GET"), QStringLiteral("/member"), options);
        // Only the fast retry retires the client here, so the flag tells whether one was made.
        EXPECT_EQ(first->isRetired(), c.fastRetry);
        if (c.fastRetry) {
            // The fresh attempt ends where the first attempt's limit would have ended it,
            // not after a whole limit of its own.
            EXPECT_EQ(r.code, 408);
            // In real time the call lasts at least 1900 ms, which is 95 percent of the 2000 ms
            // left. A fresh limit for the second client would have made it last beyond 30 s.
            EXPECT_GE(took.elapsed(), c.left.count() * 95 / 100);
            EXPECT_LT(took.elapsed(), std::chrono::milliseconds(limit).count());
        } else {
            EXPECT_EQ(r.code, -1);
        }
    }
}

// The connect limit of 300 ms runs out first, since the host accepts only after 3 s and the
// request limit is 5 s. The call ends as a network error, but the shared client is kept.
TEST_F(RequestFixture, AConnectTimeOutIsNotSentAgainAtOnce) {
    Timings t = retryTimings();
    t.httpConnect = 300ms;
    t.request = 5s;
    test::ScopedTimings timings{t};
    service.setConnectDelay(QStringLiteral("slow.orvo.test"), 3s);
    discovery.setCurrentEndpoint(QStringLiteral("https://slow.orvo.test/v1"));
    const auto first = SharedHttpClient::current();
    RequestOptions options;
    options.maxRetries = 0;
    const auto r = call(QStringLiteral("GET"), QStringLiteral("/member"), options);
    EXPECT_EQ(r.code, -1);
    EXPECT_TRUE(r.message.startsWith(QStringLiteral("Network error: HTTP connection timed out"))) << r.message.toStdString();
    EXPECT_EQ(SharedHttpClient::current(), first);
    // The double belongs to this test alone, so its count starts at zero and 1 means a single
    // attempt to connect.
    EXPECT_EQ(service.connectionCount(), 1);
    // The returned code is -1 as for a broken connection, yet the recorded reason is that of a
    // time-out.
    EXPECT_EQ(*discovery.lastFailure(),
              (DiscoveryFailure{DiscoveryFailureReason::serverUnreachable, QStringLiteral("Request timeout after 1 attempts")}));
}

// Once a write has arrived, the service may have acted on it even if no answer came back, so
// repeating it could do it twice. Reads may be repeated, and so may a write for which no
// connection was ever made.
TEST_F(RequestFixture, AWriteIsSentAgainOnlyWhenItCannotHaveReachedTheService) {
    test::ScopedTimings timings{retryTimings()};
    service.route("GET", QStringLiteral("/v1/ping"), test::DoubleReply::json(kOk));
    service.route("POST", QStringLiteral("/v1/ticket"), test::DoubleReply::json(kOk).afterHead(3s));
    service.route("PUT", QStringLiteral("/v1/wallet"), test::DoubleReply::close());
    service.route("DELETE", QStringLiteral("/v1/device/SER-1"), test::DoubleReply::close());
    service.route("POST", QStringLiteral("/v1/auth/login"), test::DoubleReply::close());
    // The first request is dropped and the second answered, so code 0 is possible only if the call
    // was repeated.
    service.routeSequence("POST", QStringLiteral("/v1/member"), {test::DoubleReply::close(), test::DoubleReply::json(kOk)});
    service.refuseHost(QStringLiteral("down.orvo.test"));
    manager.setToken(QStringLiteral("tok"));

    struct Case {
        const char *what;
        const char *host;
        const char *method;
        const char *path;
        int code;
        int requests;     // seen by the service
        int connections;  // opened to the host
    };
    // POST /member counts as a read and is repeated, so the service sees it twice. The write to
    // the refusing host makes 1 first attempt, 1 on a fresh client and 3 paused retries, 5
    // connections in all, and the service sees no request.
    const Case cases[] = {
        {"a timed-out write", "api", "POST", "/ticket", 408, 1, 1},
        {"a write whose connection closed", "api", "PUT", "/wallet", -1, 1, 1},
        {"a delete whose connection closed", "api", "DELETE", "/device/SER-1", -1, 1, 1},
        {"a sign-in whose connection closed", "api", "POST", "/auth/login", -1, 1, 1},
        {"a read whose connection closed", "api", "POST", "/member", 0, 2, 2},
        // At once on a fresh client, then three times after a pause.
        {"a write that never got a connection", "down", "POST", "/ticket", -1, 0, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        discovery.setCurrentEndpoint(QStringLiteral("https://%1.orvo.test/v1").arg(QLatin1String(c.host)));
        SharedHttpClient::retire();
        // The ping comes before the log is cleared and the connections are counted, so it does not
        // show up in the numbers of the case.
        if (QLatin1String(c.host) == QLatin1String("api")) call(QStringLiteral("GET"), QStringLiteral("/ping"));
        service.clearLog();
        const int connectionsBefore = service.connectionCount();
        RequestOptions options;
        options.authRequired = true;
        options.body = jsonBody(Json{{"subject", "Hello"}});
        const auto r = call(QString::fromLatin1(c.method), QString::fromLatin1(c.path), options);
        EXPECT_EQ(r.code, c.code) << r.message.toStdString();
        EXPECT_EQ(service.requests().size(), c.requests);
        // The warm-up connection is pooled, so the first attempt of a call to "api" opens none.
        const int fresh = QLatin1String(c.host) == QLatin1String("api") ? 1 : 0;
        // The pooled connection is added back for "api". The dropped PUT opens none of its own, 0
        // + 1 = 1, while the repeated POST /member opens one on the new client, 1 + 1 = 2.
        EXPECT_EQ(service.connectionCount() - connectionsBefore + fresh, c.connections);
    }
}

TEST_F(RequestFixture, ReadsAndWrites) {
    struct Case {
        const char *method;
        const char *path;
        bool readOnly;
    };
    // The retry rules rest on this division. A POST is a read only for certain whole paths:
    // /public/bonus is one but /bonus is not, and /device is one but /device/extra is not. The
    // same path can be both, as /wallet is with POST and PUT, and an unknown POST path counts as a
    // write.
    const Case cases[] = {
        {"GET", "/member", true},           {"get", "/notices?page=2", true},  {"POST", "/user", true},
        {"POST", "/member", true},          {"POST", "/device", true},         {"POST", "/commission", true},
        {"POST", "/affiliate", true},       {"POST", "/wallet", true},         {"POST", "/public/bonus", true},
        {"POST", "/bootstrap", true},       {"POST", "/auth/login", false},    {"POST", "/auth/register", false},
        {"POST", "/auth/reset", false},     {"POST", "/auth/delete", false},   {"POST", "/ticket", false},
        {"POST", "/bonus", false},          {"POST", "/review", false},        {"POST", "/notices/12/read", false},
        {"POST", "/notices/read-all", false}, {"POST", "/admin/notices", false}, {"PUT", "/ticket/9", false},
        {"PUT", "/wallet", false},          {"DELETE", "/device/SER-1", false}, {"POST", "/device/extra", false},
        {"POST", "/unknown", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NetworkManager::isReadOnly(QString::fromLatin1(c.method), QString::fromLatin1(c.path)), c.readOnly)
            << c.method << " " << c.path;
}

// Takes the two failing paths that write to the log, a closed connection and a time-out with one
// retry, while token, room id and password are all in use.
TEST_F(RequestFixture, TokensRoomIdAndBodiesNeverReachTheLog) {
    test::ScopedTimings timings{retryTimings()};
    service.route("POST", QStringLiteral("/v1/auth/login"), test::DoubleReply::close());
    service.route("POST", QStringLiteral("/v1/member"), test::DoubleReply::json(kOk).afterHead(3s));
    const QString token = QStringLiteral("secret-token-Zq81");
    const QString password = QStringLiteral("pass-Wd9342");
    manager.setToken(token);
    manager.setRoomId(kRoomId);
    test::LogCapture log;
    RequestOptions login;
    login.optionalAuth = true;
    login.body = jsonBody(Json{{"email", "a@b.test"}, {"password", password.toStdString()}});
    EXPECT_EQ(call(QStringLiteral("POST"), QStringLiteral("/auth/login"), login).code, -1);
    RequestOptions member;
    member.authRequired = true;
    member.maxRetries = 1;
    member.body = jsonBody(Json{{"password", password.toStdString()}});
    EXPECT_EQ(call(QStringLiteral("POST"), QStringLiteral("/member"), member).code, 408);
    const QString all = log.all();
    // With an empty log the search below would pass without having shown anything.
    EXPECT_FALSE(all.isEmpty());
    for (const QString &secret : {token, password, kRoomId}) EXPECT_FALSE(all.contains(secret)) << all.toStdString();
    // The body did reach the service.
    ASSERT_FALSE(service.requestsTo("/v1/auth/login").isEmpty());
    EXPECT_TRUE(service.requestsTo("/v1/auth/login")[0].body.contains(password.toUtf8()));
}

TEST_F(RequestFixture, WithoutAnEndpointOrWithAnUnknownMethodNothingIsSent) {
    RequestOptions options;
    // An unknown method does not throw out of the call: it comes back as an answer with code 500
    // whose message carries the text of the exception.
    const auto r = call(QStringLiteral("PATCH"), QStringLiteral("/member"), options);
    EXPECT_EQ(r.code, 500);
    EXPECT_EQ(r.message, QStringLiteral("Unexpected error: Exception: Unsupported HTTP method: PATCH"));

    EXPECT_TRUE(manager.hasEndpoint());
    EXPECT_FALSE(manager.needsStartup());
    EXPECT_EQ(manager.baseUrl(), kEndpoint);
    // Being offline is enough to need a new start-up, even though the endpoint is still set.
    discovery.setOffline(true);
    EXPECT_TRUE(manager.needsStartup());

    // With no endpoint at all, baseUrl() and request() throw instead of giving an answer with a
    // code. Callers have to handle this case separately from a failed request.
    discovery.setCurrentEndpoint(std::nullopt);
    EXPECT_FALSE(manager.hasEndpoint());
    EXPECT_TRUE(manager.needsStartup());
    EXPECT_THROW(manager.baseUrl(), NotInitializedError);
    JsonConverter<Json> none;
    bool raised = false;
    // Runs without call(), so that the exception can be caught inside the coroutine, at the point
    // where the request is awaited. The flag stays false if nothing is thrown or if the text
    // differs.
    test::spawn([&]() -> QCoro::Task<void> {
        try {
            co_await manager.request<Json>(QStringLiteral("/member"), none, QStringLiteral("GET"), options);
        } catch (const NotInitializedError &e) {
            raised = QString::fromUtf8(e.what()) ==
                     QStringLiteral("OrvoVPN client not initialized. Call initialize() first and ensure it "
                                    "completes successfully.");
        }
    });
    EXPECT_TRUE(test::waitUntil([&] { return raised; }, 5s));
    // Nothing was sent in the whole test, so this also covers the unknown method at the top.
    EXPECT_TRUE(service.requests().isEmpty());
}

}  // namespace
}  // namespace orvo
