#include "bench/bench_main.h"
#include "platform/engine/messenger.h"
#include "platform/engine/method_channel.h"

#include <QtCore/QEventLoop>
#include <QtCore/QVariantMap>

#include <benchmark/benchmark.h>

using namespace orvo::platform;

namespace {

// One method-channel call from the application side to a platform handler and back,
// through the codec and two trips over the event loop.
void BM_MethodChannelRoundTrip(benchmark::State &state) {
    Messenger messenger;
    MethodChannel channel(&messenger, QStringLiteral("bench/echo"));
    channel.setMethodCallHandler([](const MethodCall &call, MethodReply reply) { reply.success(call.arguments); });
    const QVariantMap args{{QStringLiteral("config"), QString(static_cast<int>(state.range(0)), QLatin1Char('x'))}};
    for (auto _ : state) {
        QEventLoop loop;
        bool ok = false;
        auto task = [&]() -> QCoro::Task<void> {
            const auto r = co_await channel.invokeMethod(QStringLiteral("echo"), args);
            ok = r.isSuccess();
            loop.quit();
        }();
        if (!task.isReady()) loop.exec();
        benchmark::DoNotOptimize(ok);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(BM_MethodChannelRoundTrip)->Arg(16)->Arg(64 * 1024);

}  // namespace

int main(int argc, char **argv) { return orvo::bench::runBenchmarks(argc, argv); }
