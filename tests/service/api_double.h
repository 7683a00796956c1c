#pragma once

// The facade over a NetworkManager of its own against the HTTPS service double, with
// stores, discovery, a cache and the account holder where a suite wants them. The suites
// differ in what they set up; ApiDoubleSetup names each such difference, so every suite
// keeps exactly the world it was written against.

#include "app/service/holder/api_provider.h"
#include "app/service/facade/api_service.h"
#include "app/service/holder/app_cache.h"
#include "app/service/core/clock.h"
#include "app/service/storage/credential_store.h"
#include "app/service/discovery/discovery_run.h"
#include "app/service/discovery/endpoint_discovery.h"
#include "app/service/requests/network_manager.h"
#include "app/service/storage/preferences.h"
#include "app/service/storage/session_store.h"
#include "app/service/transport/shared_http_client.h"
#include "app/service/discovery/signposts.h"
#include "app/service/core/tunnel_control.h"
#include "tests/service/discovery_settings.h"
#include "tests/support/run_task.h"
#include "tests/support/scoped_timings.h"
#include "tests/support/service_double.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificates.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <type_traits>

namespace orvo::test {

using Json = nlohmann::ordered_json;

inline const QString kApiHost = QStringLiteral("api.good.orvo.test");
inline const QString kApiEndpoint = QStringLiteral("https://api.good.orvo.test/v1");

// The service's answer: {"code", "message"} and "data" when there is some.
inline QByteArray envelope(int code, const QString &message, const Json &data = nullptr) {
    Json e{{"code", code}, {"message", message.toStdString()}};
    if (!data.is_null()) e["data"] = data;
    return QByteArray::fromStdString(e.dump());
}
inline DoubleReply envelopeReply(int code, const QString &message, const Json &data = nullptr) {
    return DoubleReply::json(envelope(code, message, data));
}

inline Json bodyOf(const RecordedRequest &request) { return Json::parse(request.body.toStdString()); }

struct ApiDoubleSetup {
    // The manager runs discovery (over quiet signposts, past the first-run bypass, with a
    // seed pool just refreshed) when the endpoint fails.
    bool discoveryRun = true;
    // The facade keeps its session in the stores.
    bool sessionStore = true;
    // The API endpoint is current from the start; otherwise a test calls useEndpoint().
    bool endpointAtStart = true;
    // A loaded cache from the start; otherwise a test calls loadCache() when it wants one.
    bool cacheAtStart = true;
    // The cache keeps its values in the suite's preferences rather than in a store of its own.
    bool cacheOverPrefs = false;
    // The holder is made in SetUp; otherwise on the first holder().
    bool holderAtStart = false;
};

// Prefs: IniPreferences (a file in the fixture's own folder) or MemoryPreferences.
template <typename Prefs>
struct ApiDoubleOver : ::testing::Test {
    explicit ApiDoubleOver(ApiDoubleSetup setup = {}) : setup_(setup) {
        timings.timings().request = std::chrono::seconds(3);
        timings.timings().quickRequest = std::chrono::seconds(3);
        if (setup_.discoveryRun) timings.timings().discoveryRequest = std::chrono::seconds(2);
    }

    const ApiDoubleSetup setup_;
    ScopedTimings timings{Timings()};
    ScopedClockOffset clock;
    ServiceDouble service;
    TempDir dir;
    Prefs prefs = makePrefs(dir);
    MemoryCredentialStore secure;
    std::shared_ptr<SessionStore> store = std::make_shared<SessionStore>(prefs, secure);
    EndpointDiscovery discovery{{QStringLiteral("api"), QStringLiteral("orvo.test"), {}, {}}};
    Signposts signposts{discovery, quietSignposts()};
    DiscoveryRun discoveryRun{discovery, signposts, QStringLiteral("https://initial.orvo.test/v1")};
    NetworkManager manager{discovery, QStringLiteral("linux")};
    ApiService api{manager};
    MemoryPreferences cachePrefs;
    std::unique_ptr<AppCache> cache;
    std::unique_ptr<ApiProvider> provider;
    // Handed to the holder when it is made.
    TunnelControl *tunnelHolder = nullptr;
    // The holder's change notifications.
    int notified = 0;

    void SetUp() override {
        ASSERT_TRUE(service.error().isEmpty()) << service.error().toStdString();
        service.install();
        TestCertificates::shared().serverIdentity({kApiHost});
        if (setup_.sessionStore) api.setSessionStore(store);
        if (setup_.discoveryRun) {
            attachDiscoveryRun();
            if (HasFatalFailure()) return;
        }
        if (setup_.endpointAtStart) useEndpoint();
        if (setup_.cacheAtStart) {
            loadCache();
            if (HasFatalFailure()) return;
        }
        if (setup_.holderAtStart) holder();
    }
    void TearDown() override {
        if (provider) waitUntil([this] { return !provider->isLoadingNotices(); }, std::chrono::seconds(10));
        waitUntil([this] { return !api.isStartupRunning() && !discovery.isRunning() &&
                                  SharedHttpClient::current()->inFlight() == 0; },
                  std::chrono::seconds(15));
        // Let queued resumptions of finished work run before the fixture goes.
        waitUntil([] { return false; }, std::chrono::milliseconds(30));
    }

    void attachDiscoveryRun() {
        manager.setDiscoveryRun(&discoveryRun);
        prefs.setInt(DiscoveryRun::kAppOpenCountKey, 100);
        prefs.setInt(Signposts::kSeedPoolRefreshedAtKey, Clock::nowMs());
        ASSERT_TRUE(runTask(discovery.initialize(prefs)));
    }
    void useEndpoint() { discovery.setCurrentEndpoint(kApiEndpoint); }
    void loadCache() {
        Preferences &values = setup_.cacheOverPrefs ? static_cast<Preferences &>(prefs) : cachePrefs;
        cache = std::make_unique<AppCache>(values, AppCache::RouteModeSink());
        ASSERT_TRUE(runTask(cache->whenLoaded()));
    }
    // The holder wired as the root view wires it.
    ApiProvider &holder() {
        if (!provider) {
            provider = std::make_unique<ApiProvider>(api);
            if (cache) provider->attachCache(cache.get());
            if (tunnelHolder) provider->setTunnelHolder(tunnelHolder);
            QObject::connect(provider.get(), &ApiProvider::changed, [this] { ++notified; });
        }
        return *provider;
    }
    // A session the facade holds, without the holder hearing of it.
    void signIn(const Json &user = Json{{"id", "u1"}}) {
        api.setToken(QStringLiteral("tok"));
        api.setUserMap(std::make_shared<const Json>(user));
    }

    template <typename T>
    T run(QCoro::Task<T> task) {
        auto value = runTask(std::move(task), std::chrono::seconds(20));
        EXPECT_TRUE(value.has_value()) << "the task did not finish";
        return value.value_or(T{});
    }
    void run(QCoro::Task<void> task) {
        EXPECT_TRUE(runTask(std::move(task), std::chrono::seconds(20))) << "the task did not finish";
    }

    int requestsTo(const char *path) const { return int(service.requestsTo(path).size()); }
    int requests(const char *method, const char *path) const { return int(requestsOf(method, path).size()); }
    QList<RecordedRequest> requestsOf(const char *method, const char *path) const {
        QList<RecordedRequest> out;
        for (const auto &r : service.requestsTo(path))
            if (r.method == method) out << r;
        return out;
    }

private:
    static Prefs makePrefs(const TempDir &folder) {
        if constexpr (std::is_same_v<Prefs, IniPreferences>) return IniPreferences(folder.filePath(QStringLiteral("p.ini")));
        else return Prefs();
    }
};

using ApiDouble = ApiDoubleOver<IniPreferences>;

// The holder over the facade from the start, with its stores in memory and no discovery
// run; signing in reaches the holder as the publication does in the application.
struct AccountDouble : ApiDoubleOver<MemoryPreferences> {
    AccountDouble() : ApiDoubleOver({.discoveryRun = false, .holderAtStart = true}) {
        timings.timings().retryPauseStep = std::chrono::milliseconds(50);
    }

    void signIn(Json user = Json{{"id", "u1"}, {"email", "a@b.test"}}) {
        api.setToken(QStringLiteral("tok"));
        api.setUserMap(std::make_shared<const Json>(std::move(user)));
        // The holder mirrors the user map once the publication arrives.
        api.publishUser();
        EXPECT_TRUE(waitUntil([this] { return provider->currentUser() == api.userMap(); }));
    }
    void answer(const QByteArray &method, const char *path, const QByteArray &body,
                std::chrono::milliseconds delay = std::chrono::milliseconds(0)) {
        service.route(method, QString::fromLatin1(path), DoubleReply::json(body).afterHead(delay));
    }
};

}  // namespace orvo::test
