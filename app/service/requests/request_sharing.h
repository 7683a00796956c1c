#pragma once

#include "app/service/core/shared_result.h"

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace orvo {

// The decoded body of an answer, shared between the requests that wait for it.
using SharedBody = std::shared_ptr<const nlohmann::ordered_json>;

// A start-up route ("GET /member") and the name of its section in the combined prefetch.
struct StartupRoute {
    QString key;
    QString section;
};

// The start-up routes, in the order the combined prefetch asks for them.
const QList<StartupRoute> &bootstrapSections();
// The start-up routes whose answer depends on the session token.
bool isSessionBoundRoute(const QString &key);

// "GET /member": the method in upper case, a blank and the path, when that names one of
// the start-up routes and the body is none or an empty object; else nothing.
std::optional<QString> requestShareKey(const QString &method, const QString &path, const nlohmann::ordered_json *body);

// One exchange that identical start-up requests share.
struct InFlightRequest {
    QString key;
    std::optional<QString> token;  // the session it was made for
    qint64 createdAtMs = 0;        // Clock::monotonicMs()
    // The decoded body, or released without one ("no result").
    SharedResult<SharedBody> result;
};

// Start-up phase and request sharing. At start the screens, the account holder and the
// start-up sequence ask for the same few routes within the same second; while the phase
// is on, those requests wait until the sequence has found the endpoint and prefetched
// them, then take the prefetched answer instead of sending their own. An answer stays
// reusable for a short while, a session-bound one only for the token that fetched it.
// Everything here changes between awaits of the one event loop.
class RequestSharing {
public:
    RequestSharing() = default;
    RequestSharing(const RequestSharing &) = delete;
    RequestSharing &operator=(const RequestSharing &) = delete;

    // Phase.
    void beginStartupPhase();
    void releaseStartupWaiters();
    void endStartupPhase();
    bool isPhaseOn() const { return phaseOn_; }
    // A request with a share key that is not silent, before it looks for an entry: waits
    // while the phase is on, until the waiters are released or the phase's deadline.
    QCoro::Task<void> waitForStartupPhase();
    // A request without a share key that is not silent: a write ends the phase and drops
    // what was fetched for the session.
    void endPhaseOnWrite(const QString &method);

    // Entries.
    // A usable entry for the key (young enough, same session), or none; an unusable one
    // is removed.
    std::shared_ptr<InFlightRequest> find(const QString &key, const std::optional<QString> &token);
    // The other request's body, or nothing when it was released or the wait ran out.
    QCoro::Task<SharedBody> awaitResult(std::shared_ptr<InFlightRequest> entry);
    // A new entry for the key when the phase is on or the request is silent and no
    // usable entry exists; else none.
    std::shared_ptr<InFlightRequest> registerEntry(const QString &key, const std::optional<QString> &token, bool silent);
    // An entry whose answer is already here, replacing any under its key.
    std::shared_ptr<InFlightRequest> registerAnswer(const QString &key, const std::optional<QString> &token,
                                                    SharedBody body);
    // The owner's answer reaches the waiters (once).
    void complete(const std::shared_ptr<InFlightRequest> &entry, SharedBody body);
    // Taken out of the map when it is still the one under its key; waiters keep what they got.
    void remove(const std::shared_ptr<InFlightRequest> &entry);
    // The owner ended without a usable answer at this endpoint (or none).
    void release(const std::shared_ptr<InFlightRequest> &entry, const std::optional<QString> &endpoint);
    // A request for the key ended without an answer at this endpoint during the current or
    // the last start-up phase.
    bool attemptedAt(const QString &key, const QString &endpoint) const;
    // The session changed: answers made for the old one are dropped.
    void dropSessionBoundRequests();
    // Everything goes: entries and the endpoints where requests ended without an answer.
    void resetSharedRequests();
    // Raised whenever session-bound entries are dropped or the map is reset, so that work
    // begun before can tell that its answers no longer belong.
    quint64 generation() const { return generation_; }
    // The entry under the key, usable or not (for tests and diagnostics).
    std::shared_ptr<InFlightRequest> entryFor(const QString &key) const { return entries_.value(key); }

    // Endpoints whose combined prefetch got no HTTP answer in this process.
    bool prefetchFailedAt(const QString &endpoint) const { return failedPrefetch_.contains(endpoint); }
    void addFailedPrefetch(const QString &endpoint) { failedPrefetch_.insert(endpoint); }

private:
    bool usable(const InFlightRequest &entry, const std::optional<QString> &token) const;

    QHash<QString, std::shared_ptr<InFlightRequest>> entries_;
    QHash<QString, QString> attemptedAt_;
    bool phaseOn_ = false;
    std::optional<SharedResult<bool>> phaseWaiter_;
    std::optional<qint64> phaseDeadlineMs_;
    quint64 generation_ = 0;
    QSet<QString> failedPrefetch_;
};

}  // namespace orvo
