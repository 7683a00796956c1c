/*
 * Builds the facade over the service double together with a discovery run, an ini file for
 * preferences and a loaded cache. SetUp() stops short of the account holder, which comes into
 * being on the first holder() call, so a test can prepare the session first. Tasks go through
 * await(), and the recorded requests are then read back by method and path.
 */
#pragma once

// The facade and the account holder over the service double, with stores and a cache of
// their own; for the ticket, rating and wallet tests.

#include "app/service/api_provider.h"
#include "app/service/api_service.h"
#include "app/service/app_cache.h"
#include "app/service/clock.h"
#include "app/service/credential_store.h"
#include "app/service/discovery_run.h"
#include "app/service/endpoint_discovery.h"
#include "app/service/network_manager.h"
#include "app/service/preferences.h"
#include "app/service/session_store.h"
#include "app/service/shared_http_client.h"
#include "app/service/signposts.h"
#include "tests/support/run_task.h"
#include "tests/support/scoped_timings.h"
#include "tests/support/service_double.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificates.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace orvo::test {

inline DoubleReply accountEnvelope(int code, const char *message, const nlohmann::ordered_json &data = nullptr) {
    nlohmann::ordered_json e{{"code", code}, {"message", message}};
    if (!data.is_null()) e["data"] = data;
    return DoubleReply::json(QByteArray::fromStdString(e.dump()));
}

struct TicketWalletDouble : ::testing::Test {
    using Json = nlohmann::ordered_json;
    static inline const QString kHost = QStringLiteral("api.good.orvo.test");
    static inline const QString kEndpoint = QStringLiteral("https://api.good.orvo.test/v1");

    // Later members take references to earlier ones, as the run does to discovery and signposts,
    // so moving a declaration can hand a constructor an object that isn't built yet.
    ScopedTimings timings{Timings()};
    ScopedClockOffset clock;
    ServiceDouble service;
    TempDir dir;
    IniPreferences prefs{dir.filePath(QStringLiteral("p.ini"))};
    MemoryCredentialStore secure;
    std::shared_ptr<SessionStore> store = std::make_shared<SessionStore>(prefs, secure);
    EndpointDiscovery discovery{{QStringLiteral("api"), QStringLiteral("orvo.test"), {}, {}}};
    Signposts signposts{discovery, quietSignposts()};
    DiscoveryRun run{discovery, signposts, QStringLiteral("https://initial.orvo.test/v1")};
    NetworkManager manager{discovery, QStringLiteral("linux")};
    ApiService api{manager};
    MemoryPreferences cachePrefs;
    std::unique_ptr<AppCache> cache;
    std::unique_ptr<ApiProvider> provider;
    int notified = 0;

    // Every host set here is under .test, a top-level domain reserved for testing that public DNS
    // doesn't serve.
    static SignpostSettings quietSignposts() {
        SignpostSettings s;
        s.networkCheckHost = QStringLiteral("check.test");
        s.cdnTraceHost = QStringLiteral("trace.test");
        s.rawContentHost = QStringLiteral("raw.test");
        s.cdnMirrorHost = QStringLiteral("cdn.test");
        return s;
    }

    void SetUp() override {
        ASSERT_TRUE(service.error().isEmpty()) << service.error().toStdString();
        timings.timings().discoveryRequest = std::chrono::seconds(2);
        timings.timings().request = std::chrono::seconds(3);
        timings.timings().quickRequest = std::chrono::seconds(3);
        service.install();
        TestCertificates::shared().serverIdentity({kHost});
        manager.setDiscoveryRun(&run);
        api.setSessionStore(store);
        // An open count of 100 puts the run past its first-run bypass, and a refresh stamp of the
        // present moment makes the seed pool count as fresh.
        prefs.setInt(DiscoveryRun::kAppOpenCountKey, 100);
        prefs.setInt(Signposts::kSeedPoolRefreshedAtKey, Clock::nowMs());
        ASSERT_TRUE(runTask(discovery.initialize(prefs)));
        // Set after initialize() has finished, so the test endpoint is the last one chosen.
        discovery.setCurrentEndpoint(kEndpoint);
        cache = std::make_unique<AppCache>(cachePrefs, AppCache::RouteModeSink());
        ASSERT_TRUE(runTask(cache->whenLoaded()));
    }
    void TearDown() override {
        waitUntil([] { return SharedHttpClient::current()->inFlight() == 0; }, std::chrono::seconds(15));
        // The condition never holds, so this spends the whole 30 ms waiting. Finished tasks can
        // resume in that time while the members they use still exist.
        waitUntil([] { return false; }, std::chrono::milliseconds(30));
    }

    // Nothing is published here. Call it before the first holder() so that the new holder finds
    // the user in the facade; one that already exists isn't told.
    void signIn(const Json &user = Json{{"id", "u1"}}) {
        api.setToken(QStringLiteral("tok"));
        api.setUserMap(std::make_shared<const Json>(user));
    }
    // Later calls return the same object, and notified counts only from its creation on.
    ApiProvider &holder() {
        if (!provider) {
            provider = std::make_unique<ApiProvider>(api);
            provider->attachCache(cache.get());
            QObject::connect(provider.get(), &ApiProvider::changed, [this] { ++notified; });
        }
        return *provider;
    }
    template <typename T>
    T await(QCoro::Task<T> task) {
        // On a timeout the test is marked failed and continues with a default value, so a second
        // failure further down may only be a result of this one.
        auto value = runTask(std::move(task), std::chrono::seconds(20));
        EXPECT_TRUE(value.has_value()) << "the task did not end in time";
        return value.value_or(T());
    }
    void await(QCoro::Task<void> task) { EXPECT_TRUE(runTask(std::move(task), std::chrono::seconds(20))); }
    int requests(const char *method, const char *path) const {
        int n = 0;
        // The comparison adds 0 or 1: with two GET and one POST recorded on the path, asking for
        // POST gives 1.
        for (const auto &r : service.requestsTo(path)) n += r.method == method;
        return n;
    }
    QList<RecordedRequest> requestsOf(const char *method, const char *path) const {
        QList<RecordedRequest> out;
        for (const auto &r : service.requestsTo(path))
            if (r.method == method) out << r;
        return out;
    }
    // Throws if the body is empty or not JSON, which GoogleTest reports as a failure of the test.
    static Json bodyOf(const RecordedRequest &r) { return Json::parse(r.body.toStdString()); }
};

}  // namespace orvo::test
