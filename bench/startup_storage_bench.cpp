// The entry point from its start to "storage ready" over a populated preferences file:
// open the file, restore the endpoint, the session, the device list and the bonus status.
// Also the same start over a 50 MB preferences file, which is set aside unread.
#include "app/service/facade/api_service.h"
#include "app/service/storage/credential_store.h"
#include "app/service/discovery/endpoint_discovery.h"
#include "app/service/requests/network_manager.h"
#include "app/service/storage/preferences.h"
#include "app/service/storage/session_store.h"
#include "app/service/facade/startup_storage.h"
#include "bench/bench_main.h"

#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <nlohmann/json.hpp>

#include <benchmark/benchmark.h>

using namespace orvo;
using Json = nlohmann::ordered_json;

namespace {

void populate(const QString &path) {
    IniPreferences prefs(path);
    Json user{{"id", "42"}, {"email", "user@example.test"}, {"status", "active"}};
    prefs.setString(SessionStore::kCurrentUser, QString::fromStdString(user.dump()));
    prefs.setString(SessionStore::kCurrentDeviceId, QStringLiteral("7"));
    prefs.setString(SessionStore::kAuthToken, QStringLiteral("token-from-an-earlier-installation"));
    Json devices = Json::array();
    for (int i = 0; i < 50; ++i) devices.push_back({{"id", i}, {"name", "Device " + std::to_string(i)}});
    prefs.setString(SessionStore::kUserDevices, QString::fromStdString(devices.dump()));
    Json bonuses = Json::array();
    for (int i = 0; i < 20; ++i) bonuses.push_back({{"name", "bonus" + std::to_string(i)}, {"days", i}});
    prefs.setString(SessionStore::kUserBonusStatus,
                    QString::fromStdString(Json{{"code", 0}, {"data", {{"bonuses", bonuses}}}}.dump()));
    prefs.setString(EndpointDiscovery::kStoredEndpointKey, QStringLiteral("Z29vZA=="));
    // What else a long-used client keeps.
    for (int i = 0; i < 200; ++i)
        prefs.setString(QStringLiteral("hestral.orvovpn.v1.other_%1").arg(i), QString(200, QLatin1Char('x')));
}

// The entry point's storage steps over the file at `path`, up to "storage ready".
void startUpStorage(const QString &path) {
    EndpointDiscovery discovery({QStringLiteral("api"), QStringLiteral("orvo.test"), {}, {}});
    NetworkManager network(discovery, QStringLiteral("linux"));
    ApiService api(network);
    MemoryCredentialStore secure;
    std::unique_ptr<Preferences> prefs = openPreferences(path);
    QEventLoop loop;
    bool done = false;
    auto task = [&]() -> QCoro::Task<void> {
        co_await setUpStorage(api, *prefs, secure);
        done = true;
        loop.quit();
    }();
    if (!done) loop.exec();
    benchmark::DoNotOptimize(api.userMap());
}

void BM_StorageReady(benchmark::State &state) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.ini"));
    populate(path);
    for (auto _ : state) startUpStorage(path);
}
BENCHMARK(BM_StorageReady)->Unit(benchmark::kMillisecond);

void BM_StorageReadyOverA50MBFile(benchmark::State &state) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.ini"));
    QByteArray chunk;
    for (int i = 0; i < 4096; ++i) chunk += "hestral.orvovpn.v1.filler_" + QByteArray::number(i) + "=" + QByteArray(220, 'x') + "\n";
    for (auto _ : state) {
        state.PauseTiming();
        // A real file, written out (a sparse one would flatter a reader).
        {
            QFile file(path);
            file.open(QIODevice::WriteOnly | QIODevice::Truncate);
            file.write("[General]\n");
            while (file.size() < 50 * 1000 * 1000) file.write(chunk);
        }
        state.ResumeTiming();
        startUpStorage(path);
        state.PauseTiming();
        for (const QString &name : QDir(dir.path()).entryList({QStringLiteral("preferences.ini.damaged-*")}))
            QFile::remove(dir.filePath(name));
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StorageReadyOverA50MBFile)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char **argv) { return orvo::bench::runBenchmarks(argc, argv); }
