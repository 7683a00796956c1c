// One poll of the service log tail over a log that never ends its line (a core that
// writes a runaway line): each iteration appends the argument's bytes without a line
// feed and runs one poll. The line grows by that much every iteration, so a poll whose
// work followed the length of the line, instead of the new bytes, would show as a time
// per poll that keeps growing; the held partial line stays at the cap.
#include "app/service/core/timings.h"
#include "app/vpn/core_channel.h"
#include "app/vpn/dorn_provider.h"
#include "bench/bench_main.h"
#include "platform/engine/messenger.h"
#include "platform/engine/method_channel.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace orvo;

namespace {

void runToEnd(QCoro::Task<void> task) {
    QEventLoop loop;
    bool done = false;
    auto waiter = [&](QCoro::Task<void> inner) -> QCoro::Task<void> {
        co_await std::move(inner);
        done = true;
        loop.quit();
    }(std::move(task));
    if (!done) loop.exec();
}

// The runner's answer to the one question the log tail asks: where the log is.
struct LogWorld {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("debug.log"));
    platform::Messenger messenger;
    platform::MethodChannel runner{&messenger, CoreChannel::kCoreChannel};
    std::unique_ptr<CoreChannel> core;
    std::unique_ptr<DornProvider> dorn;

    LogWorld() {
        Timings::current().serviceLogPoll = std::chrono::hours(1);  // polls run by hand
        QFile(path).open(QIODevice::WriteOnly);
        runner.setMethodCallHandler([this](const platform::MethodCall &call, platform::MethodReply reply) {
            if (call.method == QStringLiteral("getLogFilePath")) reply.success(path);
            else if (call.method == QStringLiteral("getDornStatus")) reply.success(QStringLiteral("STOPPED"));
            else reply.notImplemented();
        });
        core = std::make_unique<CoreChannel>(&messenger);
        dorn = std::make_unique<DornProvider>(core.get());
        while (!dorn->isLogPolling()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    ~LogWorld() {
        dorn.reset();
        core.reset();
        runner.setMethodCallHandler({});
    }

    void append(const QByteArray &bytes) {
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Append);
        file.write(bytes);
    }
};

void BM_PollOfALogWithoutLineFeeds(benchmark::State &state) {
    LogWorld world;
    const QByteArray bytes(state.range(0), 'x');
    // Already far past the cap before the first measured poll.
    world.append(QByteArray(8 << 20, 'x'));
    runToEnd(world.dorn->readLogTail());
    for (auto _ : state) {
        state.PauseTiming();
        world.append(bytes);
        state.ResumeTiming();
        runToEnd(world.dorn->readLogTail());
    }
    if (world.dorn->heldPartialLineLength() > DornProvider::kMaxLogLineLength)
        state.SkipWithError("the held partial line passed the cap");
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
// A fixed count keeps the file (every appended byte stays in it) to a few hundred MB.
BENCHMARK(BM_PollOfALogWithoutLineFeeds)
    ->Arg(64 << 10)
    ->Arg(1 << 20)
    ->Arg(4 << 20)
    ->Iterations(100)
    ->Unit(benchmark::kMillisecond);

// The first poll of a 50 MB log without a line feed, as after a start of the client.
void BM_FirstPollOf50MegabytesWithoutLineFeeds(benchmark::State &state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto world = std::make_unique<LogWorld>();
        world->append(QByteArray(50 << 20, 'x'));
        state.ResumeTiming();
        runToEnd(world->dorn->readLogTail());
        state.PauseTiming();
        world.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstPollOf50MegabytesWithoutLineFeeds)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) { return orvo::bench::runBenchmarks(argc, argv); }
