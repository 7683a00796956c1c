/*
 * Runs the real facade, network manager and account state holder against a local service double,
 * so a test sees true requests and replies without a live server. SetUp() wires the chain from the
 * double up to the holder and leaves it signed out. A test then routes replies with answer(),
 * calls signIn() if it needs a user, drives tasks through run() and counts what reached the
 * double. TearDown() drains open requests before the members go.
 */
#pragma once

// The facade and the account state holder over a NetworkManager of their own, against
// the service double, with in-memory stores and a loaded cache.

#include "app/service/api_provider.h"
#include "app/service/api_service.h"
#include "app/service/app_cache.h"
#include "app/service/credential_store.h"
#include "app/service/endpoint_discovery.h"
#include "app/service/network_manager.h"
#include "app/service/preferences.h"
#include "app/service/session_store.h"
#include "app/service/shared_http_client.h"
#include "tests/support/run_task.h"
#include "tests/support/scoped_timings.h"
#include "tests/support/service_double.h"
#include "tests/support/test_certificates.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace orvo::test {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// The data key is left out when the argument is null, so a reply without data reads
// {"code":0,"message":"ok"} and not "data":null.
inline QByteArray envelope(int code, const QString &message, const Json &data = nullptr) {
    Json e{{"code", code}, {"message", message.toStdString()}};
    if (!data.is_null()) e["data"] = data;
    return QByteArray::fromStdString(e.dump());
}

// Declaration order matters here: members are built top down and destroyed bottom up. The holder
// therefore goes before the cache it was attached to, and both go before the facade, manager and
// stores.
struct AccountDouble : ::testing::Test {
    ScopedTimings timings{Timings()};
    ScopedClockOffset clock;
    ServiceDouble service;
    MemoryPreferences prefs;
    MemoryCredentialStore secure;
    std::shared_ptr<SessionStore> store = std::make_shared<SessionStore>(prefs, secure);
    EndpointDiscovery discovery{{QStringLiteral("api"), QStringLiteral("orvo.test"), {}, {}}};
    NetworkManager manager{discovery, QStringLiteral("linux")};
    ApiService api{manager};
    MemoryPreferences cachePrefs;
    std::unique_ptr<AppCache> cache;
    std::unique_ptr<ApiProvider> provider;
    int notifications = 0;

    void SetUp() override {
        ASSERT_TRUE(service.error().isEmpty()) << service.error().toStdString();
        timings.timings().request = 3s;
        timings.timings().quickRequest = 3s;
        timings.timings().retryPauseStep = 50ms;
        service.install();
        TestCertificates::shared().serverIdentity({QStringLiteral("api.good.orvo.test")});
        discovery.setCurrentEndpoint(QStringLiteral("https://api.good.orvo.test/v1"));
        api.setSessionStore(store);
        cache = std::make_unique<AppCache>(cachePrefs, [](bool) {});
        ASSERT_TRUE(runTask(cache->whenLoaded()));
        provider = std::make_unique<ApiProvider>(api);
        provider->attachCache(cache.get());
        // Connected after attachCache(), so the count starts once wiring is done. A publication
        // made by signIn() can add to it, so compare against a value taken just before the step
        // under test.
        QObject::connect(provider.get(), &ApiProvider::changed, [this] { ++notifications; });
    }
    void TearDown() override {
        waitUntil([] { return SharedHttpClient::current()->inFlight() == 0; }, 10s);
        // Let queued resumptions of finished work run before the fixture goes.
        waitUntil([] { return false; }, 30ms);
    }

    void signIn(Json user = Json{{"id", "u1"}, {"email", "a@b.test"}}) {
        api.setToken(QStringLiteral("tok"));
        api.setUserMap(std::make_shared<const Json>(std::move(user)));
        // The holder mirrors the user map once the publication arrives.
        api.publishUser();
        EXPECT_TRUE(waitUntil([this] { return provider->currentUser() == api.userMap(); }));
    }
    int requestsTo(const char *path) const { return int(service.requestsTo(path).size()); }
    void answer(const QByteArray &method, const char *path, const QByteArray &body, std::chrono::milliseconds delay = 0ms) {
        service.route(method, QString::fromLatin1(path), DoubleReply::json(body).afterHead(delay));
    }
    template <typename T>
    T run(QCoro::Task<T> task) {
        // A task that misses the 20 seconds marks the test failed but doesn't stop it: the caller
        // goes on with T{}, so T must be default constructible.
        auto value = runTask(std::move(task), 20s);
        EXPECT_TRUE(value.has_value()) << "the task did not finish";
        return value.value_or(T{});
    }
    void run(QCoro::Task<void> task) { EXPECT_TRUE(runTask(std::move(task), 20s)) << "the task did not finish"; }
};

}  // namespace orvo::test
