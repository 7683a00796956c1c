#pragma once

// The entry of the benchmarks that show widgets: as bench_main.h, on a widget application
// (offscreen unless a platform is chosen).

#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

namespace orvo::bench {

inline int runWidgetBenchmarks(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace orvo::bench
