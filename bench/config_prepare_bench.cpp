#include "app/vpn/config_helper.h"
#include "app/vpn/rule_set_files.h"
#include "bench/bench_main.h"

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

using ojson = nlohmann::ordered_json;
constexpr int kOutbounds = 5000;
constexpr int kRuleSets = 200;

// A configuration of the size a large account gets: nodes with their transport and TLS
// settings, the zone and domestic-split selectors, one urltest group per zone, and
// remote rule sets routed by.
QString makeConfig() {
    ojson outbounds = ojson::array();
    ojson proxyMembers = ojson::array({"auto"});
    ojson zoneMembers[10];
    for (int i = 0; i < kOutbounds; ++i) {
        const std::string tag = "node-" + std::to_string(i);
        outbounds.push_back({{"type", "vless"},
                             {"tag", tag},
                             {"server", "n" + std::to_string(i) + ".nodes.test"},
                             {"server_port", 443},
                             {"uuid", "00000000-0000-4000-8000-" + std::to_string(100000000000LL + i)},
                             {"flow", "xtls-rprx-vision"},
                             {"tls", {{"enabled", true}, {"server_name", "n.nodes.test"}, {"utls", {{"enabled", true}, {"fingerprint", "chrome"}}}}},
                             {"multiplex", {{"enabled", false}, {"padding", false}}}});
        zoneMembers[i % 10].push_back(tag);
    }
    for (int z = 0; z < 10; ++z) {
        const std::string zone = "Z" + std::to_string(z);
        outbounds.push_back({{"type", "urltest"}, {"tag", zone}, {"outbounds", zoneMembers[z]}, {"interval", "3m"}, {"tolerance", 50}});
        proxyMembers.push_back(zone);
    }
    outbounds.push_back({{"type", "selector"}, {"tag", "Proxy"}, {"outbounds", proxyMembers}});
    outbounds.push_back({{"type", "selector"}, {"tag", "DomesticSplit"}, {"outbounds", {"Proxy", "direct-out"}}});
    outbounds.push_back({{"type", "direct"}, {"tag", "direct-out"}});

    ojson ruleSets = ojson::array();
    ojson rules = ojson::array();
    for (int i = 0; i < kRuleSets; ++i) {
        const std::string tag = "set-" + std::to_string(i);
        ruleSets.push_back({{"tag", tag},
                            {"type", "remote"},
                            {"format", "binary"},
                            {"url", "https://rules.test/sets/" + tag + ".srs"},
                            {"download_detour", "direct-out"},
                            {"update_interval", "1d"}});
        rules.push_back({{"rule_set", tag}, {"outbound", i % 2 ? "DomesticSplit" : "Proxy"}});
    }
    const ojson config = {{"log", {{"level", "warn"}}},
                          {"dns", {{"servers", ojson::array({{{"tag", "remote"}, {"address", "tls://1.1.1.1"}}})}}},
                          {"outbounds", outbounds},
                          {"route", {{"rules", rules}, {"rule_set", ruleSets}, {"final", "Proxy"}}}};
    const std::string text = config.dump();
    return QString::fromLatin1(QByteArray::fromStdString(text).toBase64());
}

QString runPrepare(orvo::ConfigHelper &helper, const QString &config) {
    std::optional<QString> out;
    QEventLoop loop;
    auto drive = [&]() -> QCoro::Task<void> {
        out = co_await helper.prepare(config, false, QStringLiteral("Z3"));
        loop.quit();
    };
    auto task = drive();
    if (!out) loop.exec();
    return out.value_or(QString());
}

// The whole preparation of a connect: selector defaults, the (pass-through) node order,
// rule-set localisation with every file present in the folder.
void BM_Prepare5000Outbounds200RuleSets(benchmark::State &state) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("rules"));
    QDir().mkpath(folder);
    for (int i = 0; i < kRuleSets; ++i) {
        QFile file(folder + QStringLiteral("/set-%1.srs").arg(i));
        if (!file.open(QIODevice::WriteOnly)) {
            state.SkipWithError("cannot write the rule-set folder");
            return;
        }
        file.write("SRS\x01 bench");
    }
    orvo::RuleSetHelper ruleSets([folder]() -> QCoro::Task<std::optional<QString>> { co_return std::optional<QString>(folder); }, nullptr);
    ruleSets.setAssetRoot(dir.filePath(QStringLiteral("no-assets")));
    orvo::ConfigHelper helper(&ruleSets);
    const QString config = makeConfig();

    for (auto _ : state) {
        const QString out = runPrepare(helper, config);
        benchmark::DoNotOptimize(out);
    }
    state.counters["config_bytes"] = double(config.size()) * 3 / 4;
    state.SetBytesProcessed(state.iterations() * config.size());
}
BENCHMARK(BM_Prepare5000Outbounds200RuleSets)->Unit(benchmark::kMillisecond)->UseRealTime();

// The selector stage alone, for comparison.
void BM_SelectorDefaults5000Outbounds(benchmark::State &state) {
    const QString config = makeConfig();
    for (auto _ : state) benchmark::DoNotOptimize(orvo::ConfigHelper::applySelectorDefaults(config, true, QStringLiteral("Z3")));
}
BENCHMARK(BM_SelectorDefaults5000Outbounds)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) { return orvo::bench::runBenchmarks(argc, argv); }
