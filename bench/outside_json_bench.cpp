#include "app/service/core/outside_json.h"

#include <QtCore/QByteArray>

#include <nlohmann/json.hpp>

#include <benchmark/benchmark.h>

#include <string>

namespace {

// One object with many members, the shape that made a linear repeated-key search per
// insert quadratic: the parse should grow with the size of the text.
void BM_ParseObjectWithManyMembers(benchmark::State &state) {
    std::string text = "{";
    for (int i = 0; i < state.range(0); ++i) text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
    text += "}";
    const QByteArray bytes = QByteArray::fromStdString(text);
    for (auto _ : state) benchmark::DoNotOptimize(orvo::parseOutsideJson(bytes));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_ParseObjectWithManyMembers)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
