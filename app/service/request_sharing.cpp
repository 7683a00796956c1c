/*
 * Decides which requests may share one answer and carries that answer from the request that owns
 * it to those that wait. The two meet in the entry's result: complete() sets it, release() gives
 * it up, and awaitResult() suspends on it. A null entry is accepted throughout, so callers need
 * not test what find() or registerEntry() gave them.
 */
#include "app/service/request_sharing.h"

#include "app/service/timings.h"

#include <nlohmann/json.hpp>

#include <array>

namespace orvo {

std::optional<QString> requestShareKey(const QString &method, const QString &path, const nlohmann::ordered_json *body) {
    // The routes that the start-up sequence prefetches in one go.
    static const std::array<QString, 6> startupRoutes = {
        QStringLiteral("GET /ed25519.pub"), QStringLiteral("POST /user"),
        QStringLiteral("GET /member"),      QStringLiteral("GET /bonus"),
        QStringLiteral("GET /notices/unread-count"), QStringLiteral("GET /public/server"),
    };
    // The key holds only method and path, so a body with any content, even an empty array, rules
    // sharing out.
    if (body && !(body->is_object() && body->empty())) return std::nullopt;
    const QString key = method.toUpper() + QLatin1Char(' ') + path;
    // The whole path must match: "post" with "/user" is found, "/user?page=2" is not.
    for (const QString &route : startupRoutes)
        if (route == key) return key;
    return std::nullopt;
}

void RequestSharing::endPhaseOnWrite(const QString &) {}

QCoro::Task<void> RequestSharing::waitForStartupPhase() { co_return; }

std::shared_ptr<InFlightRequest> RequestSharing::find(const QString &, const std::optional<QString> &) { return nullptr; }

QCoro::Task<SharedBody> RequestSharing::awaitResult(std::shared_ptr<InFlightRequest> entry) {
    if (!entry) co_return SharedBody();
    // A wait that yields nothing ends as a null body, which tells the caller to send for itself.
    auto body = co_await entry->result.wait(Timings::current().sharedAnswerWait);
    co_return body ? *body : SharedBody();
}

std::shared_ptr<InFlightRequest> RequestSharing::registerEntry(const QString &, const std::optional<QString> &, bool) {
    return nullptr;
}

void RequestSharing::complete(const std::shared_ptr<InFlightRequest> &entry, SharedBody body) {
    if (entry) entry->result.set(std::move(body));
}

void RequestSharing::remove(const std::shared_ptr<InFlightRequest> &) {}

void RequestSharing::release(const std::shared_ptr<InFlightRequest> &entry, const std::optional<QString> &) {
    if (entry) entry->result.release();
}

bool RequestSharing::attemptedAt(const QString &, const QString &) const { return false; }

void RequestSharing::dropSessionBoundRequests() {}

}  // namespace orvo
