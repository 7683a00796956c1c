// The connect button's road through the real processes: toggle → STARTED and
// toggle → STOPPED, with the 152-byte configuration and with a large account's (5,000
// nodes, about 1.6 MB), from the tunnel state holder through the core channel, the
// runner's bridge and VPN services, the extension executable and the stand-in core on
// a real TUN device, back to the holder's status events; in both packagings, at the
// extension's real pace. A TUN device and routes are made, so the benchmark runs only
// in a network namespace of its own: it makes one when it may (root or
// CAP_SYS_ADMIN), or runs inside tools/run_in_netns.sh; anywhere else it says why and
// skips.

#include "bench/bench_main.h"
#include "bench/large_config.h"
#include "platform/netext/linux_dns.h"
#include "tests/road/road_world.h"
#include "tests/support/run_task.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>

#include <benchmark/benchmark.h>

#include <sched.h>
#include <unistd.h>

#include <cstdio>

using namespace orvo;
using namespace orvo::road;

namespace {

// Before any thread exists: a namespace of the process's own, with lo up.
bool enterOwnNetworkNamespace(std::string &why) {
    const auto initial = platform::inInitialNetworkNamespace();
    if (!initial.has_value()) {
        why = "cannot tell which network namespace this is";
        return false;
    }
    if (*initial && ::unshare(CLONE_NEWNET) != 0) {
        why = "cannot make a network namespace (needs root or CAP_SYS_ADMIN)";
        return false;
    }
    if (::access("/dev/net/tun", R_OK | W_OK) != 0) {
        why = "/dev/net/tun is missing or not usable";
        return false;
    }
    if (std::system("ip link set lo up") != 0) {
        why = "cannot bring lo up";
        return false;
    }
    return true;
}

// One toggle and the wait for the holder to settle; the seconds it took.
double toggle(RoadWorld &world, const QString &config, const QString &state, benchmark::State &bench) {
    QElapsedTimer clock;
    clock.start();
    if (!world.toggleUntil(config, state, std::chrono::seconds(30))) {
        bench.SkipWithError(qPrintable(QStringLiteral("the tunnel did not reach %1 (it is %2)").arg(state, world.dorn->status())));
        return 0;
    }
    return double(clock.nsecsElapsed()) / 1e9;
}

// The large account's configuration with the tunnel's inbound the road needs.
QByteArray largeTunnelConfig() {
    nlohmann::ordered_json document = orvo::bench::makeLargeConfigDocument();
    document["inbounds"] = nlohmann::ordered_json::parse(RoadWorld::tunnelConfig().toStdString())["inbounds"];
    return QByteArray::fromStdString(document.dump());
}

// Timed: the toggle that connects (stop 0) or the one that disconnects (stop 1), with
// the small configuration (large 0) or the large one (large 1).
void BM_ConnectRoad(benchmark::State &bench) {
    const auto packaging = bench.range(0) ? Packaging::SystemExtension : Packaging::AppExtension;
    const bool timeStop = bench.range(1) != 0;
    const bool large = bench.range(2) != 0;
    RoadOptions options;
    options.extensionTimeScale = 1.0;
    options.shortLimits = false;
    RoadWorld world(packaging, options);
    if (!world.problem().isEmpty() || !world.startApplication()) {
        bench.SkipWithError(qPrintable(QStringLiteral("no world: ") + world.problem()));
        return;
    }
    const QByteArray plain = large ? largeTunnelConfig() : RoadWorld::tunnelConfig();
    const QString config = RoadWorld::encoded(plain);
    for (auto _ : bench) {
        const double up = toggle(world, config, QStringLiteral("STARTED"), bench);
        if (up == 0) break;
        const double down = toggle(world, QString(), QStringLiteral("STOPPED"), bench);
        if (down == 0) break;
        bench.SetIterationTime(timeStop ? down : up);
    }
    bench.SetLabel(std::string(packagingName(packaging)) + (timeStop ? ": toggle to STOPPED" : ": toggle to STARTED") +
                   ", " + std::to_string(plain.size()) + "-byte configuration");
}
BENCHMARK(BM_ConnectRoad)
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1}})
    ->ArgNames({"sysext", "stop", "large"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

}  // namespace

int main(int argc, char **argv) {
    std::string why;
    if (!enterOwnNetworkNamespace(why)) {
        std::printf("connect_road_bench: skipped: %s\n", why.c_str());
        return 0;
    }
    return orvo::bench::runBenchmarks(argc, argv);
}
