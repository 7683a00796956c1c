#pragma once

// The entry of every benchmark: the benchmarks run on the thread of a Qt application
// object, so event loops, timers and sockets work as in the application.

#include <QtCore/QCoreApplication>

#include <benchmark/benchmark.h>

namespace orvo::bench {

inline int runBenchmarks(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace orvo::bench
