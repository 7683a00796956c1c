#pragma once

// The entry of every benchmark: the benchmarks run on the thread of a Qt application
// object, so event loops, timers and sockets work as in the application.

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>

#include <qcoro/qcorotask.h>

#include <benchmark/benchmark.h>

#include <optional>

namespace orvo::bench {

// Runs a task to its end on a loop of its own; its result.
template <typename T>
T runTask(QCoro::Task<T> task) {
    std::optional<T> out;
    QEventLoop loop;
    auto drive = [&]() -> QCoro::Task<void> {
        out = co_await std::move(task);
        loop.quit();
    };
    auto driving = drive();
    if (!out) loop.exec();
    return std::move(*out);
}

inline void runTask(QCoro::Task<void> task) {
    bool done = false;
    QEventLoop loop;
    auto drive = [&]() -> QCoro::Task<void> {
        co_await std::move(task);
        done = true;
        loop.quit();
    };
    auto driving = drive();
    if (!done) loop.exec();
}

inline int runBenchmarks(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace orvo::bench
