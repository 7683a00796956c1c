/*
 * Sends real HTTPS requests through SharedHttpClient to a service double and checks what comes
 * back and which connections were used. A request goes from send() through the current client to
 * the double, which logs it with its connection; the outcome is a value holding either a response
 * or an error. The current client and the client settings are shared by the whole process, so
 * tests retire the client when a later request must start afresh. Retiring takes a client out of
 * use at once but closes it only when its last request has ended, while close() ends running
 * requests.
 */
#include "app/service/transport/shared_http_client.h"
#include "app/service/core/startup_trace.h"
#include "tests/support/log_capture.h"
#include "tests/support/run_task.h"
#include "tests/support/scoped_timings.h"
#include "tests/support/service_double.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace orvo {
namespace {

// Names under .test don't resolve on the public network, so an answer proves that the request went
// to the double.
const QString kHost = QStringLiteral("api.orvo.test");

// The limit covers the whole request. Ten seconds is far above what the double needs, so only
// tests about time-outs pass a smaller one.
HttpRequest get(const QString &url, std::chrono::milliseconds limit = 10s) {
    HttpRequest r;
    r.url = QUrl(url);
    r.limit = limit;
    return r;
}

// Looks up the current client at the time of the call, so a send after a retire uses the
// replacement; pass a client to stay with one. The 20 s wait exceeds the 10 s request limit, so
// the client's own time-out ends a stuck request first, and value() throws if even that fails to
// happen.
HttpResult send(HttpRequest request, std::shared_ptr<SharedHttpClient> client = nullptr) {
    if (!client) client = SharedHttpClient::current();
    return test::runTask(client->send(std::move(request)), 20s).value();
}

struct HttpClientFixture : ::testing::Test {
    test::ServiceDouble service;
    void SetUp() override {
        // A fatal failure in SetUp skips the test body, so a double that couldn't start gives one
        // clear message instead of a row of network errors.
        ASSERT_TRUE(service.error().isEmpty()) << service.error().toStdString();
        // Points the client settings at the double and adds its certificate authority. It must
        // come before the first request of the test.
        service.install();
        service.route("GET", QStringLiteral("/v1/ping"), test::DoubleReply::json(R"({"code":0})"));
    }
};

TEST_F(HttpClientFixture, ReachesANamedHostOverTlsThroughTheProxy) {
    HttpRequest request = get(QStringLiteral("https://api.orvo.test/v1/ping?x=1"));
    request.headers = {{"Accept", "application/json"}, {"X-Platform", "linux"}};
    const HttpResult r = send(request);
    ASSERT_TRUE(r.ok()) << r.error->text().toStdString();
    EXPECT_EQ(r.response->status, 200);
    EXPECT_EQ(r.response->body, R"({"code":0})");
    // Looked up in lower case; the double adds the charset itself.
    EXPECT_EQ(r.response->header("content-type"), "application/json; charset=utf-8");
    const auto log = service.requests();
    ASSERT_EQ(log.size(), 1);
    const auto &seen = log[0];
    EXPECT_EQ(seen.host, kHost);
    EXPECT_EQ(seen.method, "GET");
    EXPECT_EQ(seen.target, "/v1/ping?x=1");
    EXPECT_EQ(seen.header("X-Platform"), "linux");
    EXPECT_EQ(seen.connectionId, service.connections()[0].id);
}

TEST_F(HttpClientFixture, CertificatesAreAlwaysChecked) {
    // Without the test authority the double's certificate is not trusted.
    HttpClientSettings::current().extraCaCertificates.clear();
    // Makes the next send use a new client, so no connection opened under the earlier trust can be
    // reused.
    SharedHttpClient::retire();
    HttpResult r = send(get(QStringLiteral("https://api.orvo.test/v1/ping")));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error->failure, TransportFailure::Tls);
    EXPECT_TRUE(r.error->text().startsWith(QStringLiteral("SocketException: ")));

    // Brings the test authority back, so the next failure is due to the rogue host's own
    // certificate and not to the missing authority.
    service.install();
    service.serveUntrusted(QStringLiteral("rogue.orvo.test"));
    r = send(get(QStringLiteral("https://rogue.orvo.test/v1/ping")));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error->failure, TransportFailure::Tls);
    // The handshake fails before any HTTP is sent, so the double has no request to log.
    EXPECT_TRUE(service.requests().isEmpty());
}

// The system's authorities are read off the event loop; whoever waits for them gets them
// with the extra authorities set at that moment, not those of an earlier reader. Each of
// the system's authorities comes once, though the system's folder may hold it twice.
TEST_F(HttpClientFixture, TrustedAuthoritiesAreTheSystemsAndTheCurrentExtraOnes) {
    QList<QSslCertificate> system;
    // Keeps the first of equal certificates and the order of the system's list, because the
    // comparisons below depend on order.
    for (const QSslCertificate &certificate : QSslConfiguration::systemCaCertificates())
        if (!system.contains(certificate)) system << certificate;
    const QList<QSslCertificate> extra = HttpClientSettings::current().extraCaCertificates;
    ASSERT_FALSE(extra.isEmpty());
    std::optional<QList<QSslCertificate>> first, second;
    auto read = [](std::optional<QList<QSslCertificate>> &out) -> QCoro::Task<void> {
        out = co_await HttpClientSettings::trustedAuthorities();
    };
    // Both readers start before the event loop turns again, so the second asks while the first is
    // still waiting.
    auto a = read(first);
    auto b = read(second);
    ASSERT_TRUE(test::waitUntil([&] { return first && second; }, 10s));
    EXPECT_EQ(*first, system + extra);
    EXPECT_EQ(*second, system + extra);

    // Cleared after the system's list has been read once: the next reader must get the system's
    // authorities without the old extra ones.
    HttpClientSettings::current().extraCaCertificates.clear();
    EXPECT_EQ(test::runTask(HttpClientSettings::trustedAuthorities()), std::optional(system));
}

TEST_F(HttpClientFixture, AnyHttpStatusIsAResponseAndItsBodyIsKept) {
    service.route("GET", QStringLiteral("/v1/fail"), test::DoubleReply::text("<html>oops</html>", "text/html", 500));
    const HttpResult r = send(get(QStringLiteral("https://api.orvo.test/v1/fail")));
    // ok() means that a response arrived, whatever its status. Judging a 500 is left to the
    // caller.
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.response->status, 500);
    EXPECT_EQ(r.response->body, "<html>oops</html>");
}

TEST_F(HttpClientFixture, FailuresComeBackAsValuesWithTheirKinds) {
    service.refuseHost(QStringLiteral("down.orvo.test"));
    service.route("GET", QStringLiteral("/v1/stall"), test::DoubleReply::json("{}").beforeBody(5s));
    // 70 * 1024 is 71680 bytes, above the limit of 65536 set on each request below.
    service.route("GET", QStringLiteral("/v1/big"), test::DoubleReply::json(QByteArray(70 * 1024, 'x')));
    service.route("GET", QStringLiteral("/v1/drop"), test::DoubleReply::close());

    struct Case {
        const char *url;
        std::chrono::milliseconds limit;
        HttpErrorKind kind;
        const char *textStart;
        const char *textPart;
    };
    // One row for each way to fail: a refused connection, a body that would take 5 s against a 1.5
    // s limit, a body over the size limit, and a connection closed without an answer. The start of
    // the text names an exception type, and the part checked after it tells the host, the limit or
    // the cause.
    const Case cases[] = {
        {"https://down.orvo.test/v1/ping", 10s, HttpErrorKind::Transport, "SocketException: ", "down.orvo.test"},
        {"https://api.orvo.test/v1/stall", 1500ms, HttpErrorKind::Timeout, "TimeoutException: ", "within 1500 ms"},
        {"https://api.orvo.test/v1/big", 10s, HttpErrorKind::BodyTooLarge, "FormatException: ", "exceeds 65536 bytes"},
        {"https://api.orvo.test/v1/drop", 10s, HttpErrorKind::Transport, "SocketException: ", "Connection closed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        HttpRequest request = get(QString::fromLatin1(c.url), c.limit);
        request.maxBodyBytes = 64 * 1024;
        const HttpResult r = send(request);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error->kind, c.kind) << r.error->text().toStdString();
        EXPECT_TRUE(r.error->text().startsWith(QLatin1String(c.textStart))) << r.error->text().toStdString();
        EXPECT_TRUE(r.error->text().contains(QLatin1String(c.textPart))) << r.error->text().toStdString();
    }
    // A failed request must give back its place in the count, or a retired client would wait for
    // it forever and never close.
    EXPECT_EQ(SharedHttpClient::current()->inFlight(), 0);
}

TEST_F(HttpClientFixture, ASlowConnectionEndsAfterTheConnectTimeOut) {
    test::ScopedTimings timings{Timings()};
    // Of the three times in play, 1 s to connect, 5 s of delay at the double and 10 s for the
    // request, the connect limit is the first to run out, so the error must name it and not the
    // request limit.
    timings.timings().httpConnect = 1s;
    service.setConnectDelay(QStringLiteral("slow.orvo.test"), 5s);
    const HttpResult r = send(get(QStringLiteral("https://slow.orvo.test/v1/ping"), 10s));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error->kind, HttpErrorKind::ConnectTimeout);
    // The connection never stood, so nothing can have reached the server.
    EXPECT_FALSE(r.error->requestSent);
    EXPECT_EQ(r.error->text(), QStringLiteral("SocketException: HTTP connection timed out (slow.orvo.test)"));
}

TEST_F(HttpClientFixture, AClientRetiredWhileIdleClosesAtOnce) {
    auto client = SharedHttpClient::current();
    ASSERT_TRUE(send(get(QStringLiteral("https://api.orvo.test/v1/ping")), client).ok());
    // The request has ended but its connection stays open in the pool, which gives the retire
    // something to close.
    EXPECT_EQ(service.openConnectionCount(), 1);
    SharedHttpClient::retire();
    EXPECT_TRUE(client->isRetired());
    EXPECT_TRUE(client->isClosed());
    // The client is closed at once, but the double learns of it over the socket, hence the wait.
    EXPECT_TRUE(test::waitUntil([&] { return service.openConnectionCount() == 0; }, 5s));
    EXPECT_NE(SharedHttpClient::current(), client);
}

TEST_F(HttpClientFixture, AClientRetiredWithTwoRequestsInFlightClosesAfterTheSecondEnds) {
    service.route("GET", QStringLiteral("/v1/short"), test::DoubleReply::json(R"({"n":1})").afterHead(200ms));
    service.route("GET", QStringLiteral("/v1/long"), test::DoubleReply::json(R"({"n":2})").afterHead(800ms));
    auto client = SharedHttpClient::current();
    std::optional<HttpResult> first, second;
    // The url is taken by value because it must outlive the suspension; the client and the result
    // are references to locals that the test keeps until both requests have ended.
    auto run = [&](QString url, std::optional<HttpResult> &out) -> QCoro::Task<void> {
        out = co_await client->send(get(url));
    };
    run(QStringLiteral("https://api.orvo.test/v1/short"), first);
    run(QStringLiteral("https://api.orvo.test/v1/long"), second);
    // Both requests must have reached the double before the retire, or it might meet a client with
    // fewer than two in flight.
    ASSERT_TRUE(test::waitUntil([&] { return service.requests().size() == 2; }, 5s));
    EXPECT_EQ(client->inFlight(), 2);

    SharedHttpClient::retire();
    EXPECT_TRUE(client->isRetired());
    EXPECT_FALSE(client->isClosed());

    ASSERT_TRUE(test::waitUntil([&] { return first.has_value(); }, 5s));
    EXPECT_TRUE(first->ok());
    // The first answer comes about 600 ms before the second, so in between the client is retired
    // but must keep the other request alive.
    EXPECT_FALSE(client->isClosed());
    EXPECT_EQ(client->inFlight(), 1);
    // At least one, because the finished request's connection may or may not have been closed
    // already.
    EXPECT_GE(service.openConnectionCount(), 1);

    ASSERT_TRUE(test::waitUntil([&] { return second.has_value(); }, 5s));
    EXPECT_TRUE(second->ok()) << second->error->text().toStdString();
    EXPECT_TRUE(client->isClosed());
    EXPECT_TRUE(test::waitUntil([&] { return service.openConnectionCount() == 0; }, 5s));
}

TEST_F(HttpClientFixture, RetireOnlyActsOnTheCurrentClient) {
    SharedHttpClient::retire();  // with nothing current: nothing happens
    auto stale = SharedHttpClient::current();
    SharedHttpClient::retire(stale);
    auto fresh = SharedHttpClient::current();
    ASSERT_NE(stale, fresh);
    // Two requests that fail together may both retire the client they used. The second call must
    // not hit the replacement, which may already be in use.
    SharedHttpClient::retire(stale);  // a second, overlapping retire of the same client
    EXPECT_EQ(SharedHttpClient::current(), fresh);
    EXPECT_FALSE(fresh->isRetired());
}

TEST_F(HttpClientFixture, ARequestAfterARetireOpensANewConnection) {
    ASSERT_TRUE(send(get(QStringLiteral("https://api.orvo.test/v1/ping"))).ok());
    ASSERT_TRUE(send(get(QStringLiteral("https://api.orvo.test/v1/ping"))).ok());
    EXPECT_EQ(service.connectionCount(), 1);  // pooled
    SharedHttpClient::retire();
    ASSERT_TRUE(send(get(QStringLiteral("https://api.orvo.test/v1/ping"))).ok());
    EXPECT_EQ(service.connectionCount(), 2);
    const auto log = service.requests();
    // The log shows which connection carried each request: the first two share one, the third has
    // its own.
    EXPECT_EQ(log[0].connectionId, log[1].connectionId);
    EXPECT_NE(log[1].connectionId, log[2].connectionId);
}

TEST_F(HttpClientFixture, IdlePooledConnectionsCloseAfterTheIdleTimeOut) {
    test::ScopedTimings timings{Timings()};
    timings.timings().httpIdle = 300ms;
    auto client = SharedHttpClient::current();
    ASSERT_TRUE(send(get(QStringLiteral("https://api.orvo.test/v1/ping")), client).ok());
    EXPECT_TRUE(test::waitUntil([&] { return service.openConnectionCount() == 0; }, 5s));
    // Only the connection has gone. The client stays usable and opens a second connection for the
    // next request.
    EXPECT_FALSE(client->isClosed());
    ASSERT_TRUE(send(get(QStringLiteral("https://api.orvo.test/v1/ping")), client).ok());
    EXPECT_EQ(service.connectionCount(), 2);
}

TEST_F(HttpClientFixture, ForcedCloseEndsRunningRequests) {
    service.route("GET", QStringLiteral("/v1/slow"), test::DoubleReply::json("{}").afterHead(5s));
    auto client = SharedHttpClient::current();
    std::optional<HttpResult> result;
    auto run = [&]() -> QCoro::Task<void> { result = co_await client->send(get(QStringLiteral("https://api.orvo.test/v1/slow"))); };
    run();
    ASSERT_TRUE(test::waitUntil([&] { return service.requests().size() == 1; }, 5s));
    client->close();
    // The double would answer after 5 s, so a result within 2 s can only come from the close.
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }, 2s));
    EXPECT_EQ(result->error->kind, HttpErrorKind::Canceled);
    EXPECT_EQ(client->inFlight(), 0);
    // Takes the closed client out of the current place, so that the next current() doesn't return
    // it.
    SharedHttpClient::retire(client);
}

TEST_F(HttpClientFixture, TheTraceMarksTheFirstRequestEvenWhenItFailsAndTheFirstResponse) {
    test::LogCapture log;
    service.refuseHost(QStringLiteral("down.orvo.test"));
    // The marks belong to the process and earlier requests may have set them, so they are cleared
    // before the first request of this test.
    StartupTrace::reset();
    EXPECT_FALSE(send(get(QStringLiteral("https://down.orvo.test/v1/key"))).ok());
    EXPECT_TRUE(StartupTrace::has(QStringLiteral("first request sent")));
    EXPECT_FALSE(StartupTrace::has(QStringLiteral("first response")));
    ASSERT_TRUE(send(get(QStringLiteral("https://api.orvo.test/v1/ping"))).ok());
    ASSERT_TRUE(send(get(QStringLiteral("https://api.orvo.test/v1/ping"))).ok());
    const QStringList lines = log.texts(QStringLiteral("StartupTrace"));
    // Three requests give two lines, because each mark is written once: the refused request sets
    // the first and the second request sets the other, leaving nothing for the third.
    ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" ms  first request sent  (GET down.orvo.test/v1/key)"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" ms  first response  (HTTP 200)"))) << lines[1].toStdString();
}

}  // namespace
}  // namespace orvo
