/*
 * Fetches the start-up routes ahead of the screens and checks that the endpoint serves a valid
 * key. bootstrap() first asks for all sections in one POST and files the good ones as shared
 * answers; what is left goes out as single silent requests. An endpoint that has no such route is
 * noted in the preferences store, so later starts go straight to the single requests. If the key
 * does not verify in the end, the shared entries are discarded. Because the session can change
 * during an await, token and generation are captured first and compared before session-bound
 * answers are stored.
 */
#include "app/service/requests/startup_prefetch.h"

#include "app/service/core/clock.h"
#include "app/service/core/detached.h"
#include "app/service/discovery/endpoint_discovery.h"
#include "app/service/requests/network_manager_json.h"
#include "app/service/core/outside_json.h"
#include "app/service/storage/preferences.h"
#include "app/service/requests/request_sharing.h"
#include "app/service/core/timings.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace orvo {
namespace {

using Json = nlohmann::ordered_json;

// Compared as text with the entries of bootstrapSections(), so route and section must stay
// identical to the ones listed there.
const QString kKeyRoute = QStringLiteral("GET /ed25519.pub");
const QString kKeySection = QStringLiteral("ed25519_pub");

// Hands the JSON through untouched; the prefetch has no use for a typed record.
Json sameData(const Json &data) { return data; }

// Strict on type: 0 passes, while "0", 0.0, a missing member or a reply that is not an object does
// not.
bool isIntegerZero(const Json &object, const char *name) {
    const auto it = object.find(name);
    return it != object.end() && it->is_number_integer() && it->get<std::int64_t>() == 0;
}

bool keySectionVerifies(const Json &section) {
    if (!section.is_object()) return false;
    const auto status = section.find("status");
    if (status == section.end() || !status->is_number_integer()) return false;
    const auto value = status->get<std::int64_t>();
    // Checked before narrowing: 4294967496 cut down to 32 bits would otherwise read as status 200.
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) return false;
    const auto body = section.find("body");
    return EndpointDiscovery::isValidKeyResponse(int(value), body == section.end() ? Json() : *body);
}

// One route of a prefetch; nobody waits for it, later callers share its entry.
QCoro::Task<void> prefetchRoute(NetworkManager *manager, QString method, QString path, bool authRequired) {
    RequestOptions options;
    // Silent requests may register a shared entry even when the phase is off, and they do not wait
    // for the phase they are meant to fill.
    options.silent = true;
    options.timeout = Timings::current().quickRequest;
    options.maxRetries = 0;
    options.reportFailure = false;
    options.authRequired = authRequired;
    JsonConverter<Json> convert = sameData;
    co_await manager->request<Json>(std::move(path), std::move(convert), std::move(method), std::move(options));
}

// The answer of a silent request with a capture; a vanished endpoint counts as no answer.
QCoro::Task<void> captureRequest(NetworkManager *manager, QString method, QString path, RequestOptions options) {
    JsonConverter<Json> convert = sameData;
    // The typed response is ignored; callers read status and body from the capture in their
    // options. Exceptions other than NotInitializedError still reach the awaiting caller.
    try {
        co_await manager->request<Json>(std::move(path), std::move(convert), std::move(method), std::move(options));
    } catch (const NotInitializedError &) {
    }
}

void writeMemory(EndpointDiscovery &discovery, const QMap<QString, qint64> &memory) {
    Preferences *store = discovery.preferences();
    if (!store) return;
    // An empty map removes the key instead of storing "{}".
    if (memory.isEmpty()) {
        store->remove(kNoBootstrapMemoryKey);
        return;
    }
    Json object = Json::object();
    for (auto it = memory.begin(); it != memory.end(); ++it) object[it.key().toStdString()] = it.value();
    store->setString(kNoBootstrapMemoryKey, QString::fromStdString(object.dump()));
}

}  // namespace

QMap<QString, qint64> loadNoBootstrapMemory(const EndpointDiscovery &discovery) {
    QMap<QString, qint64> memory;
    const Preferences *store = discovery.preferences();
    if (!store) return memory;
    const auto text = store->getString(kNoBootstrapMemoryKey);
    if (!text || text->isEmpty()) return memory;
    Json object;
    try {
        object = parseOutsideJson(text->toUtf8());
    } catch (const FormatError &) {
        // The damaged text stays in the store until the next remember or forget overwrites or
        // removes it.
        return memory;
    }
    if (!object.is_object()) return memory;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().is_number_integer()) continue;
        // A value such as 9223372036854775808 does not fit qint64 and would turn negative, so the
        // entry is skipped.
        if (it.value().is_number_unsigned() &&
            it.value().get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max()))
            continue;
        memory.insert(QString::fromStdString(it.key()), it.value().get<qint64>());
    }
    return memory;
}

bool isKnownNoBootstrap(EndpointDiscovery &discovery, const QString &endpoint) {
    const auto memory = loadNoBootstrapMemory(discovery);
    const auto it = memory.constFind(endpoint);
    if (it == memory.constEnd()) return false;
    const qint64 now = Clock::nowMs();
    // Happens when the clock is set back: an entry written for 24 hours and then read two days
    // "earlier" ends 72 hours ahead, and would otherwise block the combined prefetch for that
    // long.
    if (*it > now + kNoBootstrapMemoryMs) {
        discovery.log(QStringLiteral(
            "[Bootstrap] Dropping a \"no bootstrap\" memory that ends implausibly far in the future"));
        forgetNoBootstrap(discovery, endpoint);
        return false;
    }
    // An expired entry is pruned by the next remember.
    return now < *it;
}

void rememberNoBootstrap(EndpointDiscovery &discovery, const QString &endpoint) {
    auto memory = loadNoBootstrapMemory(discovery);
    const qint64 now = Clock::nowMs();
    for (auto it = memory.begin(); it != memory.end();) {
        // Keeps entries that end after now and at most 24 hours ahead, the same window
        // isKnownNoBootstrap() accepts.
        if (now < it.value() && it.value() <= now + kNoBootstrapMemoryMs) ++it;
        else it = memory.erase(it);
    }
    // Replaces an existing entry for the endpoint, so its day starts again from now.
    memory.insert(endpoint, now + kNoBootstrapMemoryMs);
    writeMemory(discovery, memory);
    discovery.log(QStringLiteral("[Bootstrap] ") + endpoint + QStringLiteral(" has no bootstrap route - remembered for ") +
                  QString::number(kNoBootstrapMemoryMs / 3'600'000) + QStringLiteral(" h"));
}

void forgetNoBootstrap(EndpointDiscovery &discovery, const QString &endpoint) {
    // Reads the store afresh and writes the other entries back; removing the last one also removes
    // the preference key.
    auto memory = loadNoBootstrapMemory(discovery);
    memory.remove(endpoint);
    writeMemory(discovery, memory);
}

// NetworkManager: start-up phase.

void NetworkManager::beginStartupPhase() { sharing_->beginStartupPhase(); }
void NetworkManager::releaseStartupWaiters() { sharing_->releaseStartupWaiters(); }
void NetworkManager::endStartupPhase() { sharing_->endStartupPhase(); }
QCoro::Task<void> NetworkManager::waitForStartupPhase() { return sharing_->waitForStartupPhase(); }
void NetworkManager::resetSharedRequests() { sharing_->resetSharedRequests(); }

// NetworkManager: combined start-up prefetch.

void NetworkManager::prefetchRoutes(QStringList routes, std::optional<QString> token) {
    for (const QString &route : routes) {
        const bool bound = isSessionBoundRoute(route);
        // Answers fetched for another session must not be stored for this one.
        if (bound && (!token_ || token_ != token)) continue;
        // A usable entry, answered or still in flight, means the route needs no second request.
        if (sharing_->find(route, token_)) continue;
        const qsizetype blank = route.indexOf(QLatin1Char(' '));
        // Both parts are needed: "GET /member" has its blank at 3, giving "GET" and "/member". A
        // blank at 0 or none at all is skipped.
        if (blank <= 0) continue;
        detached(QStringLiteral("NetworkManager"), prefetchRoute(this, route.left(blank), route.mid(blank + 1), bound));
    }
}

// With withKey the outcome tells whether this endpoint delivered a valid key. Without it the key
// counts as verified from the start and only the other routes are fetched. With no current
// endpoint it returns false and leaves the shared entries alone.
QCoro::Task<BootstrapOutcome> NetworkManager::bootstrap(bool withKey) {
    const auto held = discovery_.currentEndpoint();
    if (!held) co_return BootstrapOutcome{false};
    const QString endpoint = *held;
    // Taken before the first await; token_ may have changed by the time the answers arrive.
    const std::optional<QString> token = token_;
    const Timings &timings = Timings::current();

    QStringList routes;
    QStringList sections;
    for (const StartupRoute &route : bootstrapSections()) {
        // Signed out, four of the six routes drop out, leaving the key and the server list, or
        // just the server list without withKey.
        if (!token && isSessionBoundRoute(route.key)) continue;
        if (!withKey && route.key == kKeyRoute) continue;
        routes << route.key;
        sections << route.section;
    }
    QStringList withoutKey = routes;
    withoutKey.removeAll(kKeyRoute);

    bool keyVerified = !withKey;
    bool served = false;
    bool networkFailure = false;
    bool remember = false;

    // Either memory skips the combined request: the stored one lasts a day, the other as long as
    // this sharing object. Both served and networkFailure then stay false, and the routes go
    // singly.
    if (!isKnownNoBootstrap(discovery_, endpoint) && !sharing_->prefetchFailedAt(endpoint)) {
        // Must be read before the request goes out, so that a session change during the wait shows
        // up as a different number.
        const quint64 generation = sharing_->generation();
        Json names = Json::array();
        for (const QString &name : sections) names.push_back(name.toStdString());
        Json body = Json::object();
        body["sections"] = std::move(names);

        auto capture = std::make_shared<ResponseCapture>();
        RequestOptions options;
        options.optionalAuth = true;
        options.silent = true;
        options.maxRetries = 0;
        options.timeout = timings.quickRequest;
        options.reportFailure = false;
        options.capture = capture;
        options.body = jsonBody(body);
        QString method = QStringLiteral("POST");
        QString path = QStringLiteral("/bootstrap");
        co_await captureRequest(this, std::move(method), std::move(path), std::move(options));

        if (!capture->status) {
            // Not asked again in this process; the routes go one by one.
            sharing_->addFailedPrefetch(endpoint);
            // Holds the single routes back until the key request shows that the endpoint can be
            // reached. Without withKey there is no such request and they start anyway.
            networkFailure = true;
        } else {
            const int status = *capture->status;
            const Json *reply = capture->body.get();
            const Json *answered = nullptr;
            // Success takes both HTTP 200 and an integer "code" of 0 in the envelope.
            if (status == 200 && reply && isIntegerZero(*reply, "code")) {
                const auto data = reply->find("data");
                if (data != reply->end() && data->is_object()) {
                    const auto found = data->find("sections");
                    // Points into the body owned by capture, so it must not be used beyond
                    // capture's lifetime.
                    if (found != data->end() && found->is_object()) answered = &*found;
                }
            }
            if (answered) {
                QStringList unserved;
                for (const StartupRoute &route : bootstrapSections()) {
                    if (!routes.contains(route.key)) continue;
                    const auto section = answered->find(route.section.toStdString());
                    bool counts = section != answered->end() && section->is_object();
                    if (counts) {
                        const auto st = section->find("status");
                        const auto sb = section->find("body");
                        // Each section has its own status and body. If "member" comes with 200 and
                        // "bonus" with 503, the first is stored and the second is requested on its
                        // own.
                        counts = st != section->end() && st->is_number_integer() && st->get<std::int64_t>() == 200 &&
                                 sb != section->end() && sb->is_object();
                    }
                    // Fetched for a session that has ended since: not this session's answer.
                    if (counts && isSessionBoundRoute(route.key))
                        counts = sharing_->generation() == generation && token_ == token;
                    if (counts) {
                        sharing_->registerAnswer(route.key, token, std::make_shared<const Json>(section->at("body")));
                    } else if (route.key != kKeyRoute) {
                        // The key is left out because a failed key section gets its own request
                        // further down.
                        unserved << route.key;
                    }
                }
                prefetchRoutes(unserved, token);
                if (withKey) {
                    const auto key = answered->find(kKeySection.toStdString());
                    // A missing or invalid key section is not final; it leads to the separate key
                    // request.
                    keyVerified = key != answered->end() && keySectionVerifies(*key);
                }
                // Set even when sections failed, since their routes have just been started and
                // must not be started again below.
                served = true;
            } else {
                // The route answered but offers no sections, or the service has no such route.
                remember = (status == 200 && reply && isIntegerZero(*reply, "code")) || status == 404 ||
                           status == 405 || status == 501;
            }
        }
    }

    if (withKey && !keyVerified) {
        auto capture = std::make_shared<ResponseCapture>();
        RequestOptions options;
        options.silent = true;
        options.maxRetries = 0;
        // The endpoint has just failed in transport: a short last chance.
        options.timeout = networkFailure ? timings.quickRequest / 2 : timings.quickRequest;
        options.reportFailure = false;
        options.capture = capture;
        QString method = QStringLiteral("GET");
        QString path = QStringLiteral("/ed25519.pub");
        // Runs while the routes are started below.
        QCoro::Task<void> keyRequest = captureRequest(this, std::move(method), std::move(path), std::move(options));
        // The endpoint answered or was not asked, so the routes need not wait for the key. Should
        // the key fail, the reset below drops their entries.
        if (!served && !networkFailure) prefetchRoutes(withoutKey, token);
        co_await std::move(keyRequest);
        keyVerified = capture->status && capture->body &&
                      EndpointDiscovery::isValidKeyResponse(*capture->status, *capture->body);
        // The key request got through after the transport failure, so the routes held back can
        // start now.
        if (keyVerified && networkFailure) prefetchRoutes(withoutKey, token);
    } else if (!served) {
        // Reached only without withKey, when the combined request was skipped, refused or
        // unanswered; routes then holds no key route.
        prefetchRoutes(routes, token);
    }

    if (!keyVerified) {
        // Nothing from an endpoint that is not the service's reaches the screens.
        sharing_->resetSharedRequests();
    } else if (remember) {
        // Requires a verified key, so a 404 from some other host is not remembered against the
        // endpoint. A 503 or a transport failure does not set remember.
        rememberNoBootstrap(discovery_, endpoint);
    }
    co_return BootstrapOutcome{keyVerified};
}

}  // namespace orvo
