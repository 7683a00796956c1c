#pragma once

#include "app/service/shared_result.h"

#include <QtCore/QString>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace orvo {

// The decoded body of an answer, shared between the requests that wait for it.
using SharedBody = std::shared_ptr<const nlohmann::ordered_json>;

// "GET /member": the method in upper case, a blank and the path, when that names one of
// the start-up routes and the body is none or an empty object; else nothing.
std::optional<QString> requestShareKey(const QString &method, const QString &path, const nlohmann::ordered_json *body);

// One exchange that identical start-up requests share.
struct InFlightRequest {
    QString key;
    std::optional<QString> token;  // the session it was made for
    qint64 createdAtMs = 0;
    // The decoded body, or released without one ("no result").
    SharedResult<SharedBody> result;
};

// Start-up phase and request sharing, as the request routine sees them. The phase and
// the map of shared entries are not kept yet: no request waits for a phase, finds an
// entry or registers one, so every request makes its own exchange. The hooks sit where
// the routine needs them, so sharing can be filled in behind them.
class RequestSharing {
public:
    // A request without a share key that is not silent.
    void endPhaseOnWrite(const QString &method);
    // A request with a share key that is not silent, before it looks for an entry.
    QCoro::Task<void> waitForStartupPhase();
    // A usable entry for the key (young enough, same session), or none.
    std::shared_ptr<InFlightRequest> find(const QString &key, const std::optional<QString> &token);
    // The other request's body, or nothing when it was released or the wait ran out.
    QCoro::Task<SharedBody> awaitResult(std::shared_ptr<InFlightRequest> entry);
    // A new entry for the key when the phase is on or the request is silent and no
    // usable entry exists; else none.
    std::shared_ptr<InFlightRequest> registerEntry(const QString &key, const std::optional<QString> &token, bool silent);
    // The owner's answer reaches the waiters.
    void complete(const std::shared_ptr<InFlightRequest> &entry, SharedBody body);
    // Taken out of the map (an answer that must not be shared); waiters keep what they got.
    void remove(const std::shared_ptr<InFlightRequest> &entry);
    // The owner ended without a usable answer at this endpoint (or none).
    void release(const std::shared_ptr<InFlightRequest> &entry, const std::optional<QString> &endpoint);
    // A request for the key ended without an answer at this endpoint during the current or
    // the last start-up phase.
    bool attemptedAt(const QString &key, const QString &endpoint) const;
    // The session changed: answers made for the old one are dropped.
    void dropSessionBoundRequests();
};

}  // namespace orvo
