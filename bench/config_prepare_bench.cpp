#include "app/vpn/config_helper.h"
#include "app/vpn/rule_set_files.h"
#include "bench/bench_main.h"
#include "bench/large_config.h"

#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <nlohmann/json.hpp>

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>

namespace {

using orvo::bench::runTask;
using ojson = nlohmann::ordered_json;
using orvo::bench::kLargeConfigRuleSets;
constexpr int kRuleSets = kLargeConfigRuleSets;

QString makeConfig() {
    const std::string text = orvo::bench::makeLargeConfigDocument().dump();
    return QString::fromLatin1(QByteArray::fromStdString(text).toBase64());
}

// A rule-set folder holding a valid file for every rule set of the configuration.
class RuleSetFolder {
public:
    RuleSetFolder() : folder_(dir_.filePath(QStringLiteral("rules"))) {
        QDir().mkpath(folder_);
        for (int i = 0; i < kRuleSets; ++i) {
            QFile file(folder_ + QStringLiteral("/set-%1.srs").arg(i));
            if (!file.open(QIODevice::WriteOnly)) {
                ok_ = false;
                return;
            }
            file.write("SRS\x01 bench");
        }
        const QString folder = folder_;
        helper_ = std::make_unique<orvo::RuleSetHelper>(
            [folder]() -> QCoro::Task<std::optional<QString>> { co_return std::optional<QString>(folder); }, nullptr);
        helper_->setAssetRoot(dir_.filePath(QStringLiteral("no-assets")));
    }
    bool ok() const { return ok_; }
    orvo::RuleSetHelper *helper() { return helper_.get(); }

private:
    QTemporaryDir dir_;
    QString folder_;
    bool ok_ = true;
    std::unique_ptr<orvo::RuleSetHelper> helper_;
};

// The whole preparation of a connect: selector defaults, the node order (none attached),
// rule-set localisation with every file present in the folder.
void BM_Prepare5000Outbounds200RuleSets(benchmark::State &state) {
    RuleSetFolder folder;
    if (!folder.ok()) return state.SkipWithError("cannot write the rule-set folder");
    orvo::ConfigHelper helper(folder.helper());
    const QString config = makeConfig();
    for (auto _ : state) {
        const QString out = runTask(helper.prepare(config, false, QStringLiteral("Z3")));
        benchmark::DoNotOptimize(out);
    }
    state.counters["config_bytes"] = double(config.size()) * 3 / 4;
    state.SetBytesProcessed(state.iterations() * config.size());
}
BENCHMARK(BM_Prepare5000Outbounds200RuleSets)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same with a node order attached that keeps the order, as most connects do: the
// node order works on text, so the document is encoded for it.
void BM_PrepareWithOrderKept(benchmark::State &state) {
    RuleSetFolder folder;
    if (!folder.ok()) return state.SkipWithError("cannot write the rule-set folder");
    orvo::ConfigHelper helper(folder.helper());
    helper.setReorderForConnect([](QString config, std::optional<QString>) -> QCoro::Task<QString> { co_return config; });
    const QString config = makeConfig();
    for (auto _ : state) {
        const QString out = runTask(helper.prepare(config, false, QStringLiteral("Z3")));
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_PrepareWithOrderKept)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same with the node order on the document, as the client attaches it: the order is
// kept, so nothing is written out or read again for it.
void BM_PrepareWithDocumentOrderKept(benchmark::State &state) {
    RuleSetFolder folder;
    if (!folder.ok()) return state.SkipWithError("cannot write the rule-set folder");
    orvo::ConfigHelper helper(folder.helper());
    helper.setReorderDocumentForConnect(
        [](orvo::ConfigHelper::Document config, std::optional<QString>) -> QCoro::Task<orvo::ConfigHelper::Document> {
            co_return config;
        });
    const QString config = makeConfig();
    for (auto _ : state) {
        const QString out = runTask(helper.prepare(config, false, QStringLiteral("Z3")));
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_PrepareWithDocumentOrderKept)->Unit(benchmark::kMillisecond)->UseRealTime();

// The stages one by one, on the same configuration.
void BM_StageDecode(benchmark::State &state) {
    const QString config = makeConfig();
    for (auto _ : state) benchmark::DoNotOptimize(orvo::ConfigHelper::decodeConfig(config));
}
BENCHMARK(BM_StageDecode)->Unit(benchmark::kMillisecond);

void BM_StageSelectorDefaults(benchmark::State &state) {
    ojson document = orvo::ConfigHelper::decodeConfig(makeConfig());
    for (auto _ : state) benchmark::DoNotOptimize(orvo::ConfigHelper::applySelectorDefaults(document, true, QStringLiteral("Z3")));
}
BENCHMARK(BM_StageSelectorDefaults)->Unit(benchmark::kMillisecond);

// The node order's share when it keeps the order: the text made for it.
void BM_StageNodeOrderText(benchmark::State &state) {
    const QString config = makeConfig();
    const ojson document = orvo::ConfigHelper::decodeConfig(config);
    for (auto _ : state) benchmark::DoNotOptimize(orvo::ConfigHelper::encodeConfig(document, config.size() / 4 * 3));
}
BENCHMARK(BM_StageNodeOrderText)->Unit(benchmark::kMillisecond);

void BM_StageRuleSetLocalisation(benchmark::State &state) {
    RuleSetFolder folder;
    if (!folder.ok()) return state.SkipWithError("cannot write the rule-set folder");
    orvo::ConfigHelper helper(folder.helper());
    const ojson original = orvo::ConfigHelper::decodeConfig(makeConfig());
    for (auto _ : state) {
        state.PauseTiming();
        ojson document = original;  // the rewrite turns the entries local: each pass its own
        state.ResumeTiming();
        runTask(helper.localizeRuleSetsIn(document));
        benchmark::DoNotOptimize(document);
        state.PauseTiming();
        { const ojson gone = std::move(document); }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StageRuleSetLocalisation)->Unit(benchmark::kMillisecond)->UseRealTime();

// With the room the preparation gives it: about the input's size.
void BM_StageEncode(benchmark::State &state) {
    const QString config = makeConfig();
    const ojson document = orvo::ConfigHelper::decodeConfig(config);
    for (auto _ : state) benchmark::DoNotOptimize(orvo::ConfigHelper::encodeConfig(document, config.size() / 4 * 3));
}
BENCHMARK(BM_StageEncode)->Unit(benchmark::kMillisecond);

// The text-to-text selector stage, as the fuzzer and older callers use it.
void BM_SelectorDefaults5000Outbounds(benchmark::State &state) {
    const QString config = makeConfig();
    for (auto _ : state) benchmark::DoNotOptimize(orvo::ConfigHelper::applySelectorDefaults(config, true, QStringLiteral("Z3")));
}
BENCHMARK(BM_SelectorDefaults5000Outbounds)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) { return orvo::bench::runBenchmarks(argc, argv); }
