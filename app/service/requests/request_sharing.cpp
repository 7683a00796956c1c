/*
 * Lets identical start-up requests be answered by one exchange. A request's method and path become
 * a share key; under that key the map holds an entry whose result is settled once, and everyone
 * holding the entry reads the same body. The phase decides who waits and who may register an
 * entry, while age and session token decide whether an entry may still be used. The generation
 * counter ties this to longer work: bootstrap() reads it before its request and compares it
 * afterwards.
 */
#include "app/service/requests/request_sharing.h"

#include "app/service/core/clock.h"
#include "app/service/core/timings.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace orvo {

const QList<StartupRoute> &bootstrapSections() {
    static const QList<StartupRoute> routes = {
        {QStringLiteral("GET /ed25519.pub"), QStringLiteral("ed25519_pub")},
        {QStringLiteral("POST /user"), QStringLiteral("user")},
        {QStringLiteral("GET /member"), QStringLiteral("member")},
        {QStringLiteral("GET /bonus"), QStringLiteral("bonus")},
        {QStringLiteral("GET /notices/unread-count"), QStringLiteral("notices_unread")},
        {QStringLiteral("GET /public/server"), QStringLiteral("server")},
    };
    return routes;
}

bool isSessionBoundRoute(const QString &key) {
    static const QStringList routes = {
        QStringLiteral("POST /user"),
        QStringLiteral("GET /member"),
        QStringLiteral("GET /bonus"),
        QStringLiteral("GET /notices/unread-count"),
    };
    return routes.contains(key);
}

std::optional<QString> requestShareKey(const QString &method, const QString &path, const nlohmann::ordered_json *body) {
    // An empty object counts as no body, so POST /user with {} shares with POST /user without one.
    // An empty array or a JSON null gets no key.
    if (body && !(body->is_object() && body->empty())) return std::nullopt;
    // "get" and "/member" give "GET /member". The path must match exactly: "/member?x=1" gets no
    // key and is sent unshared.
    const QString key = method.toUpper() + QLatin1Char(' ') + path;
    for (const StartupRoute &route : bootstrapSections())
        if (route.key == key) return key;
    return std::nullopt;
}

// Phase.

void RequestSharing::beginStartupPhase() {
    resetSharedRequests();
    phaseOn_ = true;
    // Whoever still waits for an earlier phase goes on now.
    if (phaseWaiter_) phaseWaiter_->set(true);
    // A settled result would let new requests through at once, so each phase needs a fresh one.
    phaseWaiter_.emplace();
    phaseDeadlineMs_ = Clock::monotonicMs() + Timings::current().startupPhase.count();
}

// The phase itself stays on: later requests no longer wait, but those that are not silent can
// still register entries.
void RequestSharing::releaseStartupWaiters() {
    if (phaseWaiter_) phaseWaiter_->set(true);
}

void RequestSharing::endStartupPhase() {
    phaseOn_ = false;
    releaseStartupWaiters();
}

QCoro::Task<void> RequestSharing::waitForStartupPhase() {
    if (!phaseOn_ || !phaseWaiter_ || phaseWaiter_->isSettled()) co_return;
    const qint64 longest = Timings::current().startupPhase.count();
    // What is left of the phase: with a length of 5000 ms and 2000 ms gone, the wait is at most
    // 3000 ms.
    const qint64 wait =
        std::min(longest, phaseDeadlineMs_ ? *phaseDeadlineMs_ - Clock::monotonicMs() : longest);
    if (wait <= 0) co_return;
    // A copy: a new phase may replace the member while this request waits.
    const SharedResult<bool> waiter = *phaseWaiter_;
    // Release and timeout are treated alike; the request simply goes on.
    co_await waiter.wait(std::chrono::milliseconds(wait));
}

void RequestSharing::endPhaseOnWrite(const QString &method) {
    if (method.toUpper() == QLatin1String("GET")) return;
    if (!phaseOn_ && entries_.isEmpty()) return;
    // Requests already waiting for the phase keep waiting until release or the deadline.
    phaseOn_ = false;
    dropSessionBoundRequests();
}

// Entries.

bool RequestSharing::usable(const InFlightRequest &entry, const std::optional<QString> &token) const {
    // Age runs from registration, not from the answer's arrival, so an exchange still in flight
    // can become too old to join.
    if (Clock::monotonicMs() - entry.createdAtMs > Timings::current().sharedAnswerReuse.count()) return false;
    return !isSessionBoundRoute(entry.key) || entry.token == token;
}

std::shared_ptr<InFlightRequest> RequestSharing::find(const QString &key, const std::optional<QString> &token) {
    const auto it = entries_.find(key);
    if (it == entries_.end()) return nullptr;
    if (usable(**it, token)) return *it;
    // Only the map lets go; requests already holding the entry can still receive its result.
    entries_.erase(it);
    return nullptr;
}

QCoro::Task<SharedBody> RequestSharing::awaitResult(std::shared_ptr<InFlightRequest> entry) {
    if (!entry) co_return SharedBody();
    auto body = co_await entry->result.wait(Timings::current().sharedAnswerWait);
    co_return body ? *body : SharedBody();
}

// The caller that gets an entry must settle it through complete() or release(), or its waiters sit
// out the whole sharedAnswerWait.
std::shared_ptr<InFlightRequest> RequestSharing::registerEntry(const QString &key, const std::optional<QString> &token,
                                                               bool silent) {
    if (!phaseOn_ && !silent) return nullptr;
    if (find(key, token)) return nullptr;
    auto entry = std::make_shared<InFlightRequest>();
    entry->key = key;
    entry->token = token;
    entry->createdAtMs = Clock::monotonicMs();
    entries_.insert(key, entry);
    return entry;
}

std::shared_ptr<InFlightRequest> RequestSharing::registerAnswer(const QString &key, const std::optional<QString> &token,
                                                                SharedBody body) {
    auto entry = std::make_shared<InFlightRequest>();
    entry->key = key;
    entry->token = token;
    entry->createdAtMs = Clock::monotonicMs();
    // Set before the entry enters the map, so find() hands it out already settled.
    entry->result.set(std::move(body));
    entries_.insert(key, entry);
    return entry;
}

void RequestSharing::complete(const std::shared_ptr<InFlightRequest> &entry, SharedBody body) {
    if (entry) entry->result.set(std::move(body));
}

void RequestSharing::remove(const std::shared_ptr<InFlightRequest> &entry) {
    if (!entry) return;
    const auto it = entries_.find(entry->key);
    // Compares the entry itself, not just its key, so an owner finishing late cannot remove the
    // entry that replaced its own.
    if (it != entries_.end() && *it == entry) entries_.erase(it);
}

void RequestSharing::release(const std::shared_ptr<InFlightRequest> &entry, const std::optional<QString> &endpoint) {
    // Does nothing after complete(), so the answer stays reusable.
    if (!entry || entry->result.isSettled()) return;
    entry->result.release();
    // A quick request for this route at this endpoint will not retry.
    if (phaseOn_ && endpoint) attemptedAt_.insert(entry->key, *endpoint);
    remove(entry);
}

bool RequestSharing::attemptedAt(const QString &key, const QString &endpoint) const {
    const auto it = attemptedAt_.constFind(key);
    // One endpoint is kept per key: after failures at A and then B, only B matches.
    return it != attemptedAt_.constEnd() && *it == endpoint;
}

void RequestSharing::dropSessionBoundRequests() {
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (isSessionBoundRoute(it.key())) it = entries_.erase(it);
        else ++it;
    }
    ++generation_;
}

void RequestSharing::resetSharedRequests() {
    entries_.clear();
    attemptedAt_.clear();
    ++generation_;
}

}  // namespace orvo
