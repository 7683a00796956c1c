#pragma once

#include "app/service/core/api_response.h"
#include "app/service/discovery/discovery_state.h"
#include "app/service/transport/http_types.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace orvo {

class DiscoveryRun;
class EndpointDiscovery;
class RequestSharing;
struct InFlightRequest;

// A request body: a JSON object, or none.
using JsonBody = std::shared_ptr<const nlohmann::ordered_json>;
JsonBody jsonBody(const nlohmann::ordered_json &object);

// What arrived for a request, for callers that look past the envelope.
struct ResponseCapture {
    std::optional<int> status;
    std::shared_ptr<const nlohmann::ordered_json> body;  // the decoded JSON object
};

// Options of NetworkManager::request. Bind them to a named variable before passing them
// into a co_await expression.
struct RequestOptions {
    bool authRequired = false;   // needs a session: without a token nothing is sent
    bool optionalAuth = false;   // sends the token when there is one
    JsonBody body;
    HttpHeaders headers;         // extra headers
    bool quick = false;          // start-up call (short limit, at most one retry); needs a share key
    std::optional<std::chrono::milliseconds> timeout;  // one attempt
    bool retry = true;
    std::optional<int> maxRetries;
    bool silent = false;         // no start-up wait, no phase end, no hook for a missing token
    bool reportFailure = true;   // a final transport failure is recorded for discovery
    std::shared_ptr<ResponseCapture> capture;

    // Carried from one attempt of a call to the next; callers leave them alone.
    int attempt = 0;
    std::optional<std::chrono::milliseconds> budget;
    bool fastRetried = false;
    std::shared_ptr<InFlightRequest> sharedEntry;
};

// What the combined start-up prefetch found out about the endpoint.
struct BootstrapOutcome {
    bool keyVerified = false;  // also true when no key check was asked
};

// Raised when a request is made before discovery has found an endpoint.
class NotInitializedError : public std::logic_error {
public:
    NotInitializedError();
};

// The process-wide client of the service's JSON API. Every API call goes through
// request(), which turns it into exactly one ApiResponse: failures of the exchange come
// back as local codes (-1 transport, 401 no session, 408 time-out, 500 bad body or
// unexpected error), never as exceptions.
class NetworkManager {
public:
    // The process's manager, over the process's discovery, with the settings' room
    // identifier and platform.
    static NetworkManager &instance();

    NetworkManager(EndpointDiscovery &discovery, QString platform);
    ~NetworkManager();
    NetworkManager(const NetworkManager &) = delete;
    NetworkManager &operator=(const NetworkManager &) = delete;

    // One API call. `convert` turns the envelope's "data" into T (used only when "data"
    // is present and not null); without one "data" must already be a T. Defined in
    // network_manager_json.h (include it from the .cpp that calls this).
    template <typename T>
    QCoro::Task<ApiResponse<T>> request(QString path, JsonConverter<T> convert, QString method,
                                        RequestOptions options);

    void setToken(std::optional<QString> token);
    const std::optional<QString> &token() const { return token_; }
    void setRoomId(std::optional<QString> roomId);
    void setRouteModeGlobal(bool global) { routeModeGlobal_ = global; }
    void setOnUnauthorized(std::function<void()> callback) { onUnauthorized_ = std::move(callback); }

    // The endpoint URL in use; throws NotInitializedError when discovery has none.
    QString baseUrl() const;
    bool hasEndpoint() const;
    bool needsStartup() const;

    std::optional<DiscoveryFailure> lastFailure() const;
    void clearLastFailure();
    bool isDiscovering() const;
    void recordFailure(DiscoveryFailureReason reason, std::optional<QString> detail);

    EndpointDiscovery &discovery() { return discovery_; }

    // Endpoint discovery (discovery_run.h). initialize restores the endpoint and then
    // runs discovery without a probe; runDiscovery asks the endpoint of the last launch
    // through the probe first. Neither fails to its caller; a call while a run is active
    // returns at once.
    QCoro::Task<void> initialize();
    QCoro::Task<void> runDiscovery(std::function<QCoro::Task<bool>(QString url)> probe = {});
    // The run over this manager's discovery (the process's manager has the process's run).
    void setDiscoveryRun(DiscoveryRun *run) { discoveryRun_ = run; }
    RequestSharing &sharing() { return *sharing_; }
    // How many exchanges are running. A manager must outlive them (the process's
    // manager is never destroyed); tests wait for none before they let theirs go.
    int exchangesInFlight() const { return *inFlight_; }

    // Start-up phase: while it is on, requests for the start-up routes wait for the
    // sequence's prefetch and share its answers (request_sharing.h).
    void beginStartupPhase();
    void releaseStartupWaiters();
    void endStartupPhase();
    QCoro::Task<void> waitForStartupPhase();
    void resetSharedRequests();

    // Combined start-up prefetch (startup_prefetch.cpp): one POST "/bootstrap" for all
    // start-up routes, with or without the check of the endpoint's signing key.
    QCoro::Task<BootstrapOutcome> bootstrap(bool withKey);
    // Starts silent requests for the routes ("GET /member") and does not wait for them;
    // session-bound routes only while the held token is `token`.
    void prefetchRoutes(QStringList routes, std::optional<QString> token);

    // Whether a request only reads, so that sending it again after a time-out or a
    // broken connection cannot change anything at the service.
    static bool isReadOnly(const QString &method, const QString &path);

    // The typed side of one call: builds the response from the decoded envelope object
    // and answers its code. Throws FormatError (or a JSON error) on a type mismatch.
    using EnvelopeParser = std::function<int(const nlohmann::ordered_json &object)>;
    struct Outcome {
        bool parsed = false;  // the parser built the response
        int code = 0;         // otherwise: a local failure
        QString message;
    };

private:
    QCoro::Task<Outcome> exchange(QString path, QString method, RequestOptions options, EnvelopeParser parse);
    HttpHeaders headersFor(const RequestOptions &options) const;
    void checkUnauthorized(int code, const QString &method, const QString &path);

    EndpointDiscovery &discovery_;
    DiscoveryRun *discoveryRun_ = nullptr;
    std::unique_ptr<RequestSharing> sharing_;
    std::shared_ptr<int> inFlight_ = std::make_shared<int>(0);
    std::optional<QString> token_;
    std::optional<QString> roomId_;
    QString platform_;
    bool routeModeGlobal_ = false;
    std::function<void()> onUnauthorized_;
};

}  // namespace orvo
