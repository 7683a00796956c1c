/*
 * Exercises the probe queue, cancel tokens, node probes and probe records with tasks finished by
 * hand, scripted name look-ups and servers on loopback. The fixture shortens the shared timings
 * and installs its resolver before a test, then drains late work and puts the shared state back.
 * Queue tests hand tasks to ProbeQueue under a key and decide through SharedResult when a job
 * ends, which makes slot counts and joins predictable. Probe tests call NodeProbe directly, except
 * one that sends a real probe through the queue to follow a cancellation down to the socket. Most
 * waits run the event loop, because the coroutines move forward only there.
 */
#include "app/service/core/clock.h"
#include "app/service/transport/resolver.h"
#include "app/service/transport/shared_http_client.h"
#include "app/service/core/shared_result.h"
#include "app/service/core/timings.h"
#include "app/vpn/node_probe.h"
#include "app/vpn/probe_queue.h"
#include "tests/support/run_task.h"
#include "tests/vpn/scripted_resolver.h"
#include "tests/support/test_certificates.h"

#include <QtCore/QSet>
#include <QtNetwork/QSslConfiguration>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QSslSocket>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QTest>

#include <filesystem>

#include <gtest/gtest.h>

using namespace orvo;
using namespace std::chrono_literals;
using orvo::test::runTask;
using orvo::test::spawn;
using orvo::test::waitUntil;

namespace {

// Fixture for tests that depend on time or name resolution. It swaps the shared Timings and
// Resolver for the length of one test; other shared settings, such as HttpClientSettings, are left
// to the test that changes them.
struct ShortTimings : ::testing::Test {
    // Copied when the fixture is built, before SetUp scales anything. TearDown writes the whole
    // copy back, so a test may change a single timing without restoring it.
    Timings saved = Timings::current();
    test::ScriptedResolver resolver;
    void SetUp() override {
        // The factor applies to the saved values: a 12 s job limit becomes 600 ms, a 3 s TCP limit
        // 150 ms and a 4 s TLS limit 200 ms. The delays scripted in the tests are chosen around
        // these numbers.
        Timings::current() = saved.scaled(0.05);  // job 600 ms, TCP 150 ms, TLS 200 ms
        Resolver::setInstance(&resolver);
    }
    void TearDown() override {
        // Let late look-ups and released tasks run to their end, so no coroutine is left
        // suspended when the test is over.
        waitUntil([this] { return resolver.pending == 0; });
        // The pending count covers look-ups only. Coroutines resumed by the last answer still need
        // some turns of the event loop to finish.
        QTest::qWait(20);
        // The resolver is a member of the fixture, so the shared pointer must be cleared before
        // the fixture is destroyed, and only after the waits above, while look-ups may still use
        // it.
        Resolver::setInstance(nullptr);
        Timings::current() = saved;
        Clock::resetOffset();
    }
};

// A queued task the test finishes by hand.
struct ManualTask {
    // Copies share one state: a value set here reaches the copy the running coroutine waits on. It
    // may also be set before the task starts, which then finishes without waiting.
    SharedResult<QVariant> result;
    int starts = 0;
    // Null until the task has started, so tests wait for starts to become 1 before they look at
    // it.
    std::shared_ptr<AbortSignal> signal;
    ~ManualTask() { result.release(); }
    ProbeQueue::Task task() {
        return [this](std::shared_ptr<AbortSignal> s) -> QCoro::Task<QVariant> {
            // Everything that touches this object happens before the first suspension. The object
            // must be alive when the queue starts the task, but the coroutine does not read it
            // after the wait.
            ++starts;
            signal = s;
            // A local copy lives in the coroutine frame, so the wait does not depend on the member
            // outliving it.
            auto r = result;
            const auto v = co_await r.wait();
            // A wait that ends without a value becomes an invalid QVariant, so the task still
            // returns normally.
            co_return v.value_or(QVariant());
        };
    }
};

using ProbeQueueTest = ShortTimings;

// Three callers use the key "node|k" but bring different tasks. The first caller's task runs, and
// its value 42 must reach all three.
TEST_F(ProbeQueueTest, CallersOfOneKeyShareOneJob) {
    ProbeQueue queue;
    ManualTask work;
    ManualTask unused;
    auto token = std::make_shared<CancelToken>();
    std::vector<std::optional<QVariant>> answers;
    for (int i = 0; i < 3; ++i) {
        // The task is picked when the closure is created, so the loop variable is not read later:
        // caller 0 brings the real task, callers 1 and 2 bring one that must stay unstarted.
        spawn([&, t = i == 0 ? work.task() : unused.task()]() -> QCoro::Task<void> {
            answers.push_back(co_await queue.run(token, false, t, QStringLiteral("node|k")));
        });
    }
    ASSERT_TRUE(waitUntil([&] { return work.starts == 1; }));
    work.result.set(QVariant(42));
    ASSERT_TRUE(waitUntil([&] { return answers.size() == 3; }));
    for (const auto &a : answers) EXPECT_EQ(a, QVariant(42));
    // Zero starts shows that the later callers joined the job already there instead of queueing
    // their own task.
    EXPECT_EQ(unused.starts, 0);
    EXPECT_EQ(queue.running(), 0);
}

// With six slots and normal work waiting, priority jobs may hold at most four. The test fills the
// queue with eight priority jobs, adds two normal ones, then frees slots one step at a time and
// watches who gets them.
TEST_F(ProbeQueueTest, PriorityWorkLeavesTwoSlotsToNormalWork) {
    ProbeQueue queue;
    auto token = std::make_shared<CancelToken>();
    std::vector<std::unique_ptr<ManualTask>> priority, normal;
    for (int i = 0; i < 8; ++i) {
        priority.push_back(std::make_unique<ManualTask>());
        // The values go in as parameters because a coroutine keeps its parameters in its frame,
        // while captures would die with this temporary closure at the end of the statement. The
        // queue is passed by reference and must outlive the call.
        detached(QStringLiteral("test"), [](ProbeQueue &q, auto tok, ProbeQueue::Task t, QString key) -> QCoro::Task<void> {
            co_await q.run(tok, true, std::move(t), key);
        }(queue, token, priority.back()->task(), QStringLiteral("p%1").arg(i)));
    }
    // Every request pumps at once: with no normal work waiting, priority jobs fill all six slots.
    EXPECT_EQ(queue.running(), 6);
    EXPECT_EQ(queue.runningPriority(), 6);
    for (int i = 0; i < 2; ++i) {
        normal.push_back(std::make_unique<ManualTask>());
        detached(QStringLiteral("test"), [](ProbeQueue &q, auto tok, ProbeQueue::Task t, QString key) -> QCoro::Task<void> {
            co_await q.run(tok, false, std::move(t), key);
        }(queue, token, normal.back()->task(), QStringLiteral("n%1").arg(i)));
    }
    // Two priority jobs finish: with normal work waiting, the freed slots go to it.
    priority[0]->result.set(1);
    priority[1]->result.set(1);
    ASSERT_TRUE(waitUntil([&] { return normal[0]->starts == 1 && normal[1]->starts == 1; }));
    // Six priority jobs ran and two finished. Both freed slots went to n0 and n1, which leaves
    // four, and p6 and p7 still wait.
    EXPECT_EQ(queue.runningPriority(), 4);
    EXPECT_EQ(priority[6]->starts, 0);
    // Once the normal queue is empty, priority work takes every free slot again.
    normal[0]->result.set(1);
    // n0 ends while n1 runs, so one slot is free and no normal job waits: p6 takes it and p7 stays
    // queued.
    ASSERT_TRUE(waitUntil([&] { return priority[6]->starts == 1; }));
    EXPECT_EQ(priority[7]->starts, 0);
    // p7 has not started yet. Its value is ready in advance, so it ends as soon as it gets a slot.
    for (auto &t : priority) t->result.set(1);
    for (auto &t : normal) t->result.set(1);
    // The queue must be drained before the test returns, since queued tasks point at the
    // ManualTask objects owned by these vectors.
    ASSERT_TRUE(waitUntil([&] { return queue.running() == 0 && queue.queued() == 0; }));
}

// Joining a queued job with priority lifts that job over older normal ones. Joining a running job
// with priority leaves its accounting alone, so the priority count matches how jobs were started.
TEST_F(ProbeQueueTest, RaisedPriorityMovesAQueuedJobButAStartedJobStaysNormal) {
    ProbeQueue queue;
    auto token = std::make_shared<CancelToken>();
    std::vector<std::unique_ptr<ManualTask>> fill;
    auto runDetached = [&](bool prio, ProbeQueue::Task t, QString key) {
        detached(QStringLiteral("test"), [](ProbeQueue &q, auto tok, bool p, ProbeQueue::Task task, QString k) -> QCoro::Task<void> {
            co_await q.run(tok, p, std::move(task), k);
        }(queue, token, prio, std::move(t), key));
    };
    // Normal jobs may fill all six slots when no priority work waits, so the next two requests
    // have to queue.
    for (int i = 0; i < 6; ++i) {
        fill.push_back(std::make_unique<ManualTask>());
        runDetached(false, fill.back()->task(), QStringLiteral("f%1").arg(i));
    }
    ManualTask late, raised;
    runDetached(false, late.task(), QStringLiteral("late"));
    runDetached(false, raised.task(), QStringLiteral("raised"));
    // The key already has a queued job, so the task brought here is not started. That matters
    // because its ManualTask is a temporary that is gone after this statement.
    runDetached(true, ManualTask().task(), QStringLiteral("raised"));  // joins, asks for priority
    // One slot opens. By age it would go to "late", but "raised" now counts as priority and takes
    // it.
    fill[0]->result.set(1);
    ASSERT_TRUE(waitUntil([&] { return raised.starts == 1; }));
    EXPECT_EQ(late.starts, 0);  // overtaken
    EXPECT_EQ(queue.runningPriority(), 1);

    // Asking for priority after the start changes nothing about how it is counted.
    runDetached(true, ManualTask().task(), QStringLiteral("f1"));
    // The one priority job is still "raised"; f1 started as normal and keeps counting as normal.
    EXPECT_EQ(queue.runningPriority(), 1);
    for (auto &t : fill) t->result.set(1);
    raised.result.set(1);
    // "late" may still be queued here. With its value already set, it finishes once a slot lets it
    // start.
    late.result.set(1);
    ASSERT_TRUE(waitUntil([&] { return queue.running() == 0; }));
    EXPECT_EQ(queue.runningPriority(), 0);
}

// Each caller has its own token while the job is shared, so a cancellation ends one caller's wait
// first and reaches the job only when nobody is left waiting for it.
TEST_F(ProbeQueueTest, CancelledCallersGetNothingAndTheLastOneAbortsTheJob) {
    ProbeQueue queue;
    ManualTask work;
    auto leaving = std::make_shared<CancelToken>();
    auto staying = std::make_shared<CancelToken>();
    // The outer optional tells that the caller has returned, the inner one holds what the queue
    // gave it. Returned with nothing is therefore different from still waiting.
    std::optional<std::optional<QVariant>> leftWith, stayedWith;
    spawn([&]() -> QCoro::Task<void> {
        leftWith = co_await queue.run(leaving, false, work.task(), QStringLiteral("k"));
    });
    spawn([&]() -> QCoro::Task<void> {
        stayedWith = co_await queue.run(staying, false, work.task(), QStringLiteral("k"));
    });
    ASSERT_TRUE(waitUntil([&] { return work.starts == 1; }));
    leaving->cancel();
    ASSERT_TRUE(waitUntil([&] { return leftWith.has_value(); }));
    // The outer value is set and the inner one is empty: the cancelled caller returned without
    // waiting for the job's value.
    EXPECT_FALSE(*leftWith);
    EXPECT_FALSE(work.signal->isAborted());  // someone still waits

    work.result.set(7);
    ASSERT_TRUE(waitUntil([&] { return stayedWith.has_value(); }));
    EXPECT_EQ(*stayedWith, QVariant(7));

    // The only waiter of a running job leaves: the job is aborted, the caller gets nothing.
    ManualTask lonely;
    auto token = std::make_shared<CancelToken>();
    std::optional<std::optional<QVariant>> got;
    spawn([&]() -> QCoro::Task<void> {
        got = co_await queue.run(token, false, lonely.task(), QStringLiteral("k2"));
    });
    ASSERT_TRUE(waitUntil([&] { return lonely.starts == 1; }));
    token->cancel();
    ASSERT_TRUE(waitUntil([&] { return got.has_value(); }));
    EXPECT_FALSE(*got);
    // Unlike the first half, no second caller holds this job, so the same cancellation now reaches
    // its signal.
    EXPECT_TRUE(lonely.signal->isAborted());
    // ManualTask does not watch its signal, so its coroutine ends only when a value is set.
    lonely.result.set(1);
    ASSERT_TRUE(waitUntil([&] { return queue.running() == 0; }));

    // A token cancelled beforehand queues nothing.
    const auto none = runTask(queue.run(token, false, lonely.task(), QStringLiteral("k3")));
    // The token was cancelled above for "k2". The outer check shows that the call completed, the
    // inner one that it gave no value.
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    EXPECT_EQ(queue.queued(), 0);
}

// The task never gets a value, so only the job limit, 600 ms under the fixture, can end the
// caller's wait.
TEST_F(ProbeQueueTest, AJobOverItsTimeLimitIsAbortedAndGivesNothing) {
    ProbeQueue queue;
    ManualTask stuck;
    const auto got = runTask(queue.run(std::make_shared<CancelToken>(), true, stuck.task(), QStringLiteral("slow")));
    ASSERT_TRUE(got);
    EXPECT_FALSE(*got);
    EXPECT_TRUE(stuck.signal->isAborted());
    // The slot is given back although the stuck task is still suspended; otherwise a task that
    // ignores its abort would hold a slot for good.
    EXPECT_EQ(queue.running(), 0);
    // A value of another kind than the caller expects is nothing too.
    ManualTask text;
    // Set before the run, so the job succeeds at once and only the conversion to ProbeResult can
    // make the answer empty.
    text.result.set(QStringLiteral("not a result"));
    const auto typed = runTask(queue.runAs<ProbeResult>(std::make_shared<CancelToken>(), false, text.task(), QStringLiteral("t")));
    ASSERT_TRUE(typed);
    EXPECT_FALSE(*typed);
}

// Covers both sides of cancellation: callbacks registered earlier run in order on the first
// cancel, and callbacks registered later run inside the registering call.
TEST(CancelToken, CallbacksRunOnceInOrderAndLateOnesRunAtOnce) {
    CancelToken token;
    std::vector<int> order;
    token.registerCallback([&] { order.push_back(1); });
    const auto two = token.registerCallback([&] { order.push_back(2); });
    // Placed between 2 and 3, so finding 3 in the order proves that a throwing callback does not
    // stop the ones after it.
    token.registerCallback([&] { throw std::runtime_error("ignored"); });
    token.registerCallback([&] { order.push_back(3); });
    token.unregisterCallback(two);
    token.cancel();
    // The second cancel must add nothing: the order stays 1, 3, without repeats.
    token.cancel();
    EXPECT_EQ(order, (std::vector<int>{1, 3}));
    token.registerCallback([&] { order.push_back(4); });
    EXPECT_EQ(order, (std::vector<int>{1, 3, 4}));
    // After cancellation the callback runs within registerCallback, so its exception goes to that
    // caller. AbortSignal::onAbort differs and keeps the exception to itself, as checked next.
    EXPECT_THROW(token.registerCallback([] { throw std::runtime_error("reaches the caller"); }), std::runtime_error);
    AbortSignal signal;
    signal.abort();
    EXPECT_NO_THROW(signal.onAbort([] { throw std::runtime_error("swallowed"); }));
}

using NodeProbeTest = ShortTimings;

// The last argument of probeNode is empty in each case, so no handshake is tried and tlsOk stays
// unset. Failures come back as error codes in the result.
TEST_F(NodeProbeTest, TcpOnlyProbesMeasureTheConnectAndFailuresAreCodes) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 closedPort = closed.serverPort();
    // Listening and then closing yields a port number that was free a moment ago and has no
    // listener now, so connecting to it is refused.
    closed.close();
    resolver.answers[QStringLiteral("node.test")] = {{QHostAddress::LocalHost}, 40ms};
    // 400 ms is beyond the 150 ms TCP limit, so this case times out during the look-up. The limit
    // therefore covers resolution as well as the connect.
    resolver.answers[QStringLiteral("stall.test")] = {{QHostAddress::LocalHost}, 400ms};

    struct Case {
        const char *name;
        QString host;
        int port;
        ProbeResult expected;
        int minLatency = 0;
    };
    const Case cases[] = {
        {"literal connects", QStringLiteral("127.0.0.1"), server.serverPort(), {0, std::nullopt, std::nullopt}},
        {"resolution counts", QStringLiteral("node.test"), server.serverPort(), {40, std::nullopt, std::nullopt}, 40},
        {"refused", QStringLiteral("127.0.0.1"), closedPort, {std::nullopt, std::nullopt, QStringLiteral("tcp_error")}},
        {"unknown name", QStringLiteral("nowhere.test"), server.serverPort(), {std::nullopt, std::nullopt, QStringLiteral("tcp_error")}},
        {"stalled resolution", QStringLiteral("stall.test"), server.serverPort(), {std::nullopt, std::nullopt, QStringLiteral("tcp_timeout")}},
        {"empty server", QString(), 443, {std::nullopt, std::nullopt, QStringLiteral("tcp_error")}},
        {"port zero", QStringLiteral("127.0.0.1"), 0, {std::nullopt, std::nullopt, QStringLiteral("tcp_error")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = runTask(NodeProbe::probeNode(c.host, c.port, std::make_shared<AbortSignal>(), {}, std::nullopt));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->error, c.expected.error);
        EXPECT_EQ(r->tlsOk, c.expected.tlsOk);
        // Only the presence of a latency is compared, as the measured time varies. The 40 ms
        // look-up gives a lower bound, which shows that resolution is part of the latency.
        EXPECT_EQ(r->latencyMs.has_value(), c.expected.latencyMs.has_value());
        if (r->latencyMs) {
            EXPECT_GE(*r->latencyMs, c.minLatency);
        }
        EXPECT_EQ(NodeLatency::fromProbe(*r).ok, !c.expected.error.has_value());
    }
}

// The abort comes at 20 ms, the look-up answers at 100 ms and the TCP limit is 150 ms, so the
// abort is what ends the probe.
TEST_F(NodeProbeTest, AbortClosesTheAttemptAndAnswersAborted) {
    resolver.answers[QStringLiteral("slow.test")] = {{QHostAddress::LocalHost}, 100ms};
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    auto signal = std::make_shared<AbortSignal>();
    QTimer::singleShot(20ms, [signal] { signal->abort(); });
    const auto r = runTask(NodeProbe::probeNode(QStringLiteral("slow.test"), server.serverPort(), signal, {}, std::nullopt));
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, (ProbeResult{std::nullopt, std::nullopt, QStringLiteral("aborted")}));
    // The late answer of the resolver must not open a connection behind the probe's back.
    QTest::qWait(200);
    EXPECT_FALSE(server.hasPendingConnections());
}

// The connect succeeds and the handshake runs into its 200 ms limit. The result keeps both facts:
// a latency from TCP and a failed TLS step.
TEST_F(NodeProbeTest, TlsThatNeverAnswersTimesOutWithTheTcpLatencyKept) {
    QTcpServer silent;  // accepts TCP, never speaks TLS
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    resolver.answers[QStringLiteral("quiet.test")] = {{QHostAddress::LocalHost}, 0ms};
    const auto r = runTask(NodeProbe::probeNode(QStringLiteral("quiet.test"), silent.serverPort(),
                                                std::make_shared<AbortSignal>(), {QStringLiteral("h2")},
                                                QStringLiteral("quiet.test")));
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->latencyMs);
    EXPECT_EQ(r->tlsOk, false);
    EXPECT_EQ(r->error, QStringLiteral("tls_timeout"));
    // A measured latency is not enough to count as reachable; the error decides.
    EXPECT_FALSE(NodeLatency::fromProbe(*r).ok);
}

// A TLS endpoint on loopback that presents the given identity and records the ALPN
// protocol it agreed on.
class TlsServer : public QTcpServer {
public:
    explicit TlsServer(test::TestCertificates::Identity identity) : identity_(std::move(identity)) {
        listen(QHostAddress::LocalHost);
    }
    // Filled once a handshake completes; stays empty when it fails or no protocol was agreed.
    QByteArray negotiated;

protected:
    // Overridden because the base class would create a plain QTcpSocket, while the handshake needs
    // a QSslSocket on the same descriptor.
    void incomingConnection(qintptr fd) override {
        // The server is the parent, so the sockets are destroyed with it.
        auto *socket = new QSslSocket(this);
        socket->setSocketDescriptor(fd);
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(identity_.certificate);
        config.setPrivateKey(identity_.key);
        // The server asks for no client certificate. Verification of the server's certificate is
        // the probe's side and is not affected.
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        config.setAllowedNextProtocols({QByteArrayLiteral("h2"), QByteArrayLiteral("http/1.1")});
        socket->setSslConfiguration(config);
        // Connected before encryption starts, and read in the handler because the agreed protocol
        // is known only after the handshake.
        connect(socket, &QSslSocket::encrypted, this,
                [this, socket] { negotiated = socket->sslConfiguration().nextNegotiatedProtocol(); });
        socket->startServerEncryption();
    }

private:
    test::TestCertificates::Identity identity_;
};

// The same host is probed three times with different server identities. Just the certificate that
// has both the right name and a trusted issuer may pass.
TEST_F(NodeProbeTest, TlsHandshakeVerifiesTheServerNameAgainstTrustedRoots) {
    auto &certs = test::TestCertificates::shared();
    ASSERT_TRUE(certs.isValid()) << certs.error().toStdString();
    // The fixture does not save these settings, so the test keeps a copy and restores it at the
    // end.
    const auto savedSettings = HttpClientSettings::current();
    HttpClientSettings::current().extraCaCertificates = {certs.ca()};
    resolver.answers[QStringLiteral("node.test")] = {{QHostAddress::LocalHost}, 0ms};
    Timings::current().probeTlsHandshake = 5s;  // key exchange under a sanitizer can be slow

    struct Case {
        const char *name;
        test::TestCertificates::Identity identity;
        QStringList alpn;
        std::optional<bool> tlsOk;
        std::optional<QString> error;
    };
    const Case cases[] = {
        {"trusted, matching name", certs.serverIdentity({QStringLiteral("node.test")}), {QStringLiteral("h2")}, true, std::nullopt},
        {"name mismatch", certs.serverIdentity({QStringLiteral("other.test")}), {}, false, QStringLiteral("tls_error")},
        {"untrusted authority", certs.untrustedIdentity({QStringLiteral("node.test")}), {}, false, QStringLiteral("tls_error")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each case, so the negotiated protocol starts empty and cannot be left
        // over from an earlier case.
        TlsServer server(c.identity);
        const auto r = runTask(NodeProbe::probeNode(QStringLiteral("node.test"), server.serverPort(),
                                                    std::make_shared<AbortSignal>(), c.alpn, QStringLiteral("node.test")));
        ASSERT_TRUE(r);
        // The TCP latency is present in the failing cases too, since the handshake starts after
        // the connect.
        EXPECT_TRUE(r->latencyMs);
        EXPECT_EQ(r->tlsOk, c.tlsOk);
        EXPECT_EQ(r->error, c.error);
        if (c.tlsOk == true) {
            EXPECT_EQ(server.negotiated, QByteArrayLiteral("h2"));
        }
    }
    HttpClientSettings::current() = savedSettings;
}

// Authorities set on a configuration replace the system's, which are otherwise loaded on
// demand: extra ones must come with the system's, or every publicly certified node would
// fail its handshake once an extra authority is set.
TEST_F(NodeProbeTest, ExtraAuthoritiesAreTrustedBesideTheSystems) {
    auto &certs = test::TestCertificates::shared();
    ASSERT_TRUE(certs.isValid()) << certs.error().toStdString();
    const auto savedSettings = HttpClientSettings::current();
    HttpClientSettings::current().extraCaCertificates.clear();
    const auto plain = runTask(NodeProbe::tlsConfiguration({}));
    HttpClientSettings::current().extraCaCertificates = {certs.ca()};
    const auto withExtra = runTask(NodeProbe::tlsConfiguration({QStringLiteral("h2")}));
    // Both configurations are built by now. Restoring before the assertions keeps an early return
    // from leaving the test authority in the shared settings.
    HttpClientSettings::current() = savedSettings;

    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->peerVerifyMode(), QSslSocket::VerifyPeer);
    EXPECT_EQ(plain->caCertificates(), QSslConfiguration::defaultConfiguration().caCertificates());

    ASSERT_TRUE(withExtra);
    EXPECT_EQ(withExtra->peerVerifyMode(), QSslSocket::VerifyPeer);
    EXPECT_EQ(withExtra->allowedNextProtocols(), QList<QByteArray>{QByteArrayLiteral("h2")});
    const QList<QSslCertificate> trusted = withExtra->caCertificates();
    EXPECT_TRUE(trusted.contains(certs.ca()));
    const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
    // An empty system list would make the count below pass without checking anything, so the test
    // reports a skip instead.
    if (system.isEmpty()) GTEST_SKIP() << "this machine has no system authorities";
    const QSet<QSslCertificate> held(trusted.begin(), trusted.end());
    int missing = 0;
    for (const auto &root : system) missing += held.contains(root) ? 0 : 1;
    EXPECT_EQ(missing, 0) << "of " << system.size() << " system authorities";
}

// Counts the entries of /proc/self/fd, which exists on Linux. The directory iteration holds a
// descriptor itself, so each count is one too high; comparing two counts cancels that out.
int openDescriptors() {
    int n = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// Follows a cancellation from the token through the queue and the abort signal to the probe's
// socket, and checks by the descriptor count that nothing stays open.
TEST_F(NodeProbeTest, TheLastWaiterLeavingClosesTheProbesSocket) {
    QTcpServer silent;  // takes the TCP connection, never answers the handshake
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    // Both limits are raised to 10 s so that a timeout does not close the socket before the
    // cancellation does.
    Timings::current().probeTlsHandshake = 10s;
    Timings::current().probeJob = 10s;
    // Taken after the listener is open, so its descriptor is part of the baseline.
    const int before = openDescriptors();

    ProbeQueue queue;
    OutboundNode node;
    node.server = "127.0.0.1";
    node.port = silent.serverPort();
    node.sni = "node.test";
    auto token = std::make_shared<CancelToken>();
    std::optional<std::optional<QVariant>> got;
    // The queue carries QVariant values, so the probe's typed result is wrapped here. The node is
    // captured by value and the closure lives in a named variable for the rest of the test.
    ProbeQueue::Task probe = [node](std::shared_ptr<AbortSignal> signal) -> QCoro::Task<QVariant> {
        co_return QVariant::fromValue(co_await NodeProbe::cappedProbe(node, signal));
    };
    spawn([&]() -> QCoro::Task<void> {
        auto run = queue.run(token, true, probe, QString::fromStdString("node|" + node.probeKey()));
        got = co_await std::move(run);
    });
    // The pending connection shows that TCP is up while the silent server holds the handshake, so
    // the cancel hits a probe with an open socket.
    ASSERT_TRUE(waitUntil([&] { return silent.hasPendingConnections(); }));
    std::unique_ptr<QTcpSocket> accepted(silent.nextPendingConnection());
    token->cancel();
    ASSERT_TRUE(waitUntil([&] { return got.has_value() && queue.running() == 0; }));
    EXPECT_FALSE(*got);
    // The probe's side closed: the listener's end sees the connection go.
    ASSERT_TRUE(waitUntil([&] {
        accepted->read(1);
        return accepted->state() == QAbstractSocket::UnconnectedState;
    }));
    // This end was opened after the baseline was taken and must be closed before the counts can
    // match.
    accepted.reset();
    EXPECT_TRUE(waitUntil([&] { return openDescriptors() == before; })) << openDescriptors() << " vs " << before;
}

// The clock jumps an hour at 10 ms, in the middle of a 50 ms look-up. A probe that spans such a
// jump must answer "aborted" rather than a latency.
TEST_F(NodeProbeTest, CappedProbeRefusesAnAnswerAcrossAWallClockJump) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    resolver.answers[QStringLiteral("sleepy.test")] = {{QHostAddress::LocalHost}, 50ms};
    OutboundNode node;
    node.server = "sleepy.test";
    node.port = server.serverPort();
    QTimer::singleShot(10ms, [] { Clock::advance(std::chrono::hours(1)); });  // the machine slept
    const auto r = runTask(NodeProbe::cappedProbe(node, std::make_shared<AbortSignal>()));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->error, QStringLiteral("aborted"));

    Clock::resetOffset();
    // The same node without a jump succeeds, which ties the refusal above to the clock and not to
    // the node.
    const auto ok = runTask(NodeProbe::cappedProbe(node, std::make_shared<AbortSignal>()));
    ASSERT_TRUE(ok);
    EXPECT_FALSE(ok->error);
    EXPECT_TRUE(ok->latencyMs);
}

// Runs without the fixture, so it resets the clock offset itself. Moving the clock ages the
// records without real waiting.
TEST(ProbeRecords, FreshnessGenerationAndRecentDrop) {
    const ProbeResult good{25, true, std::nullopt};
    ProbeRecords records;
    records.store("a|443|a", good);
    Clock::advance(899s);
    EXPECT_EQ(records.freshResults().size(), 1u);
    // 899 s was still fresh and 901 s is not, so the limit lies between the two. The record is
    // only left out of freshResults, not deleted.
    Clock::advance(2s);
    EXPECT_TRUE(records.freshResults().empty());
    Clock::resetOffset();

    // The reset brings the first record back to an age near zero; ten seconds more make it clearly
    // older than the next one.
    Clock::advance(10s);
    records.store("b|443|", ProbeResult{30, std::nullopt, std::nullopt});
    EXPECT_EQ(records.freshResults().at("b|443|"), (NodeLatency{true, 30}));
    records.dropRecentResults();  // stored just now
    EXPECT_FALSE(records.records().count("b|443|"));
    EXPECT_TRUE(records.records().count("a|443|a"));  // older than the cut-off

    records.store("c|1|", good);
    records.networkChanged();
    EXPECT_TRUE(records.records().empty());
    // One network change empties the store and raises the generation by one, from 0 to 1.
    EXPECT_EQ(records.generation(), 1);
    EXPECT_EQ(NodeLatency::fromProbe(ProbeResult{80, false, QStringLiteral("tls_error")}), (NodeLatency{false, std::nullopt}));
    Clock::resetOffset();
}

}  // namespace
