#include "app/vpn/core_channel.h"
#include "bench/bench_main.h"
#include "platform/engine/messenger.h"
#include "platform/engine/method_channel.h"

#include <QtCore/QEventLoop>
#include <QtCore/QVariantMap>

#include <benchmark/benchmark.h>

#include <optional>

using namespace orvo::platform;
using orvo::bench::runTask;

namespace {

// The size of a large account's configuration (about 5,000 nodes).
constexpr int kLargeConfigBytes = 1600 * 1000;

// One method-channel call from the application side to a platform handler and back,
// through the codec and two trips over the event loop; the payload goes both ways.
void BM_MethodChannelRoundTrip(benchmark::State &state) {
    Messenger messenger;
    MethodChannel channel(&messenger, QStringLiteral("bench/echo"));
    channel.setMethodCallHandler([](const MethodCall &call, MethodReply reply) { reply.success(call.arguments); });
    const QVariantMap args{{QStringLiteral("config"), QString(static_cast<int>(state.range(0)), QLatin1Char('x'))}};
    for (auto _ : state) {
        const auto r = runTask(channel.invokeMethod(QStringLiteral("echo"), args));
        benchmark::DoNotOptimize(r.isSuccess());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(BM_MethodChannelRoundTrip)->Arg(16)->Arg(64 * 1024)->Arg(kLargeConfigBytes)->Unit(benchmark::kMillisecond);

// The connect's trip over the core channel: the configuration as the application code
// carries it (base64 of UTF-8 JSON text) made plain and handed to a runner that takes
// it and answers true.
void BM_CoreChannelStartDorn(benchmark::State &state) {
    Messenger messenger;
    MethodChannel runner(&messenger, orvo::CoreChannel::kCoreChannel);
    qsizetype received = 0;
    runner.setMethodCallHandler([&received](const MethodCall &call, MethodReply reply) {
        received = call.arguments.toMap().value(QStringLiteral("config")).toString().size();
        reply.success(true);
    });
    orvo::CoreChannel core(&messenger);
    QByteArray json = "{\"outbounds\":[";
    while (json.size() < state.range(0)) json += "{\"type\":\"vless\",\"tag\":\"node\",\"server\":\"n.nodes.test\"},";
    json += "{}]}";
    const QString encoded = QString::fromLatin1(json.toBase64());
    for (auto _ : state) {
        const bool ok = runTask(core.startDorn(encoded));
        if (!ok || received != json.size()) return state.SkipWithError("the runner did not get the configuration");
    }
    state.counters["config_bytes"] = double(json.size());
}
BENCHMARK(BM_CoreChannelStartDorn)->Arg(152)->Arg(kLargeConfigBytes)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) { return orvo::bench::runBenchmarks(argc, argv); }
