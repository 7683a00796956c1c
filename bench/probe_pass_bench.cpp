// One probe pass over 200 loopback nodes through the shared probe queue, with 50 ms of
// name-resolution latency per node injected by a resolver of our own (a loopback connect
// cannot be slowed down by its listener). Six probes run at a time, so the pass should
// take close to ceil(200 / 6) * 50 ms = 1700 ms. The open descriptors are counted before
// the first and after the last pass: a probe that leaves a socket open shows here.

#include "app/service/core/detached.h"
#include "app/service/transport/resolver.h"
#include "app/service/core/shared_result.h"
#include "app/vpn/cancel_token.h"
#include "app/vpn/node_probe.h"
#include "app/vpn/outbound_index.h"
#include "app/vpn/probe_queue.h"
#include "bench/bench_main.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

using namespace orvo;

namespace {

constexpr int kNodes = 200;
constexpr int kLatencyMs = 50;
constexpr int kExpectedMs = (kNodes + ProbeQueue::kMaxConcurrent - 1) / ProbeQueue::kMaxConcurrent * kLatencyMs;

int openDescriptors() {
    int n = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// Every name is on loopback, after a fixed delay.
class DelayingResolver : public Resolver {
public:
    QCoro::Task<ResolveResult> lookup(QString) override {
        SharedResult<bool> later;
        QTimer::singleShot(kLatencyMs, [later]() mutable { later.set(true); });
        co_await later.wait();
        ResolveResult answer;
        answer.addresses = {QHostAddress(QHostAddress::LocalHost)};
        co_return answer;
    }
};

// Accepts and closes at once, so the listener's side holds no descriptor after a pass.
class ClosingServer : public QTcpServer {
public:
    ClosingServer() {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                socket->abort();
                socket->deleteLater();
            }
        });
    }
};

struct PassTally {
    int expected = 0;
    int finished = 0;
    int ok = 0;
    qint64 latencySum = 0;
    QEventLoop *loop = nullptr;
};

QCoro::Task<QVariant> probeAsVariant(OutboundNode node, std::shared_ptr<AbortSignal> signal) {
    const ProbeResult result = co_await NodeProbe::cappedProbe(std::move(node), std::move(signal));
    co_return QVariant::fromValue(result);
}

QCoro::Task<void> probeOne(OutboundNode node, std::shared_ptr<CancelToken> token, std::shared_ptr<PassTally> tally) {
    const QString key = QString::fromStdString(node.probeKey());
    ProbeQueue::Task task = [node](std::shared_ptr<AbortSignal> signal) { return probeAsVariant(node, std::move(signal)); };
    const auto result = co_await ProbeQueue::instance().runAs<ProbeResult>(std::move(token), false, std::move(task), key);
    if (result && !result->error && result->latencyMs) {
        ++tally->ok;
        tally->latencySum += *result->latencyMs;
    }
    if (++tally->finished == tally->expected && tally->loop) tally->loop->quit();
}

// Runs the pass to its end; the listeners' accepted sockets are gone before it answers.
std::shared_ptr<PassTally> runPass(const std::vector<OutboundNode> &nodes) {
    auto tally = std::make_shared<PassTally>();
    tally->expected = int(nodes.size());
    QEventLoop loop;
    tally->loop = &loop;
    const auto token = std::make_shared<CancelToken>();
    for (const auto &node : nodes) detached(QStringLiteral("probe pass bench"), probeOne(node, token, tally));
    if (tally->finished < tally->expected) loop.exec();
    tally->loop = nullptr;
    return tally;
}

void settle() {
    QEventLoop idle;
    QTimer::singleShot(100, &idle, &QEventLoop::quit);
    idle.exec();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void BM_ProbePass200Nodes(benchmark::State &state) {
    DelayingResolver resolver;
    Resolver::setInstance(&resolver);
    std::vector<std::unique_ptr<ClosingServer>> servers;
    std::vector<OutboundNode> nodes;
    for (int i = 0; i < kNodes; ++i) {
        auto server = std::make_unique<ClosingServer>();
        if (!server->listen(QHostAddress::LocalHost)) {
            state.SkipWithError("cannot listen on loopback");
            Resolver::setInstance(nullptr);
            return;
        }
        OutboundNode node;
        node.tag = "node-" + std::to_string(i);
        node.server = node.tag + ".bench.test";
        node.port = server->serverPort();
        node.index = i;
        nodes.push_back(std::move(node));
        servers.push_back(std::move(server));
    }
    // One node first, so the lazily made parts of the socket layer are not counted as kept.
    runPass({nodes.front()});
    settle();

    const int before = openDescriptors();
    int ok = 0;
    qint64 latencySum = 0;
    for (auto _ : state) {
        const auto tally = runPass(nodes);
        ok += tally->ok;
        latencySum += tally->latencySum;
    }
    settle();
    const int after = openDescriptors();

    const double passes = double(state.iterations());
    state.counters["expected_ms"] = kExpectedMs;
    state.counters["ok_per_pass"] = ok / passes;
    state.counters["mean_latency_ms"] = ok ? double(latencySum) / ok : 0.0;
    state.counters["fds_before"] = before;
    state.counters["fds_after"] = after;
    Resolver::setInstance(nullptr);
}
BENCHMARK(BM_ProbePass200Nodes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char **argv) { return orvo::bench::runBenchmarks(argc, argv); }
