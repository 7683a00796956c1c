/*
 * Carries one API call through to a single Outcome: session check, shared answer, HTTP exchange,
 * decoding and any resend. exchange() calls itself for a resend and passes its progress on in
 * RequestOptions, so the innermost call produces the final result. Token, room, platform and route
 * mode are kept in the manager and read afresh for the headers of each attempt. The endpoint comes
 * from discovery, which must have found one before anything can be sent; otherwise
 * NotInitializedError is thrown. Final transport failures go back to discovery unless the caller
 * turned that off.
 */
#include "app/service/requests/network_manager.h"

#include "app/service/storage/app_config.h"
#include "app/service/core/clock.h"
#include "app/service/discovery/discovery_run.h"
#include "app/service/discovery/endpoint_discovery.h"
#include "app/service/core/outside_json.h"
#include "app/service/requests/request_sharing.h"
#include "app/service/transport/shared_http_client.h"
#include "app/service/core/timings.h"

#include <QtCore/QScopeGuard>
#include <QtCore/QUrl>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotimer.h>

#include <algorithm>

using namespace std::chrono_literals;

namespace orvo {
namespace {

const QString kInvalidFormat = QStringLiteral("Invalid response format from server");

NetworkManager::Outcome localFailure(int code, QString message) { return {false, code, std::move(message)}; }

enum class Charset { Utf8, Latin1, Ascii };

// The charset that a Content-Type names. JSON is UTF-8, so a body that names none (or one
// we do not know) is read as UTF-8.
Charset charsetOf(const QByteArray &contentType) {
    const QList<QByteArray> parts = contentType.split(';');
    // Part 0 is the media type, so parameters start at 1. The first charset parameter decides:
    // from `application/json; Charset="Latin1"` the name becomes latin1 once the quotes are gone
    // and the case is lowered.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray part = parts[i].trimmed();
        const qsizetype eq = part.indexOf('=');
        if (eq < 0 || part.left(eq).trimmed().toLower() != "charset") continue;
        QByteArray name = part.mid(eq + 1).trimmed();
        // The size test keeps a lone quote from counting as both the opening and the closing one.
        if (name.size() >= 2 && name.startsWith('"') && name.endsWith('"')) name = name.mid(1, name.size() - 2);
        name = name.toLower();
        if (name == "iso-8859-1" || name == "iso_8859-1" || name == "latin1" || name == "latin-1" || name == "l1")
            return Charset::Latin1;
        if (name == "us-ascii" || name == "ascii") return Charset::Ascii;
        return Charset::Utf8;
    }
    return Charset::Utf8;
}

// The body as the JSON object it must be; FormatError otherwise.
nlohmann::ordered_json decodeBody(const HttpResponse &response) {
    QByteArray utf8;
    switch (charsetOf(response.header("Content-Type"))) {
    case Charset::Utf8: utf8 = response.body; break;
    // Each Latin-1 byte is one code point, so this conversion cannot fail: byte 0xE9 becomes the
    // two bytes 0xC3 0xA9.
    case Charset::Latin1: utf8 = QString::fromLatin1(response.body).toUtf8(); break;
    case Charset::Ascii:
        // The cast matters where char is signed: 0x80 would be negative there and pass as ASCII.
        if (std::any_of(response.body.begin(), response.body.end(), [](char c) { return uchar(c) > 0x7f; }))
            throw FormatError(QStringLiteral("The body is not ASCII text"));
        utf8 = response.body;
        break;
    }
    nlohmann::ordered_json value = parseOutsideJson(utf8, JsonLimits::apiBody());
    // Arrays, strings and null are valid JSON too, but the code after this looks up members by
    // name.
    if (!value.is_object()) throw FormatError(QStringLiteral("The response is not a JSON object"));
    return value;
}

// A missing or null code counts as success. A code of 0.0 or "0" does not, because only integer
// numbers are accepted.
bool hasZeroCode(const nlohmann::ordered_json &object) {
    const auto it = object.find("code");
    if (it == object.end() || it->is_null()) return true;
    return it->is_number_integer() && it->get<std::int64_t>() == 0;
}

enum class FailureClass {
    Timeout,    // the attempt ran out of time
    Transport,  // refused, reset, closed, name not found, connect time-out
    Format,     // the answer cannot be read
    Other,
};

// From the transport's kinds, which come from QtNetwork's error codes.
FailureClass classOf(const HttpError &error) {
    switch (error.kind) {
    case HttpErrorKind::Timeout: return FailureClass::Timeout;
    // An oversized body is treated like an unreadable one, so it ends the call without a resend.
    case HttpErrorKind::BodyTooLarge: return FailureClass::Format;
    case HttpErrorKind::ConnectTimeout:
    case HttpErrorKind::Canceled: return FailureClass::Transport;
    case HttpErrorKind::Transport:
        // A failed TLS handshake is not a broken or missing connection: the peer answered,
        // but not as the service.
        return error.failure == TransportFailure::Tls ? FailureClass::Other : FailureClass::Transport;
    }
    return FailureClass::Other;
}

// The request cannot have reached the service: it was never written to a connection.
// QtNetwork reports the write (requestSent) before any failure that follows it, so the
// flag is exact for failures it reports; a connect time-out is our own abort, made while
// no connection existed.
bool neverSent(const HttpError &error) { return !error.requestSent && error.kind != HttpErrorKind::Timeout; }

QString methodAndPath(const QString &method, const QString &path) { return method + QLatin1Char(' ') + path; }

}  // namespace

// Copies the object, so later changes to the caller's own value do not reach a request that is
// still running or being retried.
JsonBody jsonBody(const nlohmann::ordered_json &object) { return std::make_shared<const nlohmann::ordered_json>(object); }

NotInitializedError::NotInitializedError()
    : std::logic_error("OrvoVPN client not initialized. Call initialize() first and ensure it completes successfully.") {}

NetworkManager &NetworkManager::instance() {
    // Never destroyed: requests may still be running when the process ends.
    static NetworkManager *manager = [] {
        // Runs once, at the first call. A room identifier that changes in the settings later has
        // to be passed on through setRoomId.
        const AppConfig &config = AppConfig::current();
        auto *m = new NetworkManager(EndpointDiscovery::instance(), config.platform);
        if (!config.roomId.isEmpty()) m->setRoomId(config.roomId);
        return m;
    }();
    return *manager;
}

NetworkManager::NetworkManager(EndpointDiscovery &discovery, QString platform)
    : discovery_(discovery), sharing_(std::make_unique<RequestSharing>()), platform_(std::move(platform)) {}

NetworkManager::~NetworkManager() = default;

void NetworkManager::setToken(std::optional<QString> token) {
    // The comparison has to come before the assignment, which overwrites the old token. Setting
    // the same token again drops nothing.
    if (token != token_) sharing_->dropSessionBoundRequests();
    token_ = std::move(token);
}

void NetworkManager::setRoomId(std::optional<QString> roomId) { roomId_ = std::move(roomId); }

QString NetworkManager::baseUrl() const {
    const auto endpoint = discovery_.currentEndpoint();
    if (!endpoint) throw NotInitializedError();
    return *endpoint;
}

bool NetworkManager::hasEndpoint() const { return discovery_.hasEndpoint(); }
bool NetworkManager::needsStartup() const { return discovery_.needsStartup(); }
std::optional<DiscoveryFailure> NetworkManager::lastFailure() const { return discovery_.lastFailure(); }
void NetworkManager::clearLastFailure() { discovery_.clearLastFailure(); }
bool NetworkManager::isDiscovering() const { return discovery_.isRunning(); }

void NetworkManager::recordFailure(DiscoveryFailureReason reason, std::optional<QString> detail) {
    discovery_.recordFailure(reason, std::move(detail));
}

// The answer decides whether a request may be repeated after it possibly reached the service. A
// POST route that changes something must therefore stay out of the list, or a broken connection
// could make it happen twice.
bool NetworkManager::isReadOnly(const QString &method, const QString &path) {
    const QString upper = method.toUpper();
    if (upper == QLatin1String("GET")) return true;
    if (upper != QLatin1String("POST")) return false;
    // These POST routes fetch lists and records; every other POST changes something.
    static const QStringList readRoutes = {
        QStringLiteral("/user"),       QStringLiteral("/member"),    QStringLiteral("/device"),
        QStringLiteral("/commission"), QStringLiteral("/affiliate"), QStringLiteral("/wallet"),
        QStringLiteral("/public/bonus"), QStringLiteral("/bootstrap"),
    };
    // Only the query is cut off: "/user?page=2" counts as a read, while "/user/update" does not.
    return readRoutes.contains(path.section(QLatin1Char('?'), 0, 0));
}

// The order of the put calls sets the precedence. Caller headers replace the two JSON defaults,
// but X-Platform and X-Route-Mode come later and override the caller's. Authorization and
// X-Room-Id do so only when a value is there to send.
HttpHeaders NetworkManager::headersFor(const RequestOptions &options) const {
    HttpHeaders headers;
    // A later header replaces an earlier one of the same name.
    auto put = [&headers](const QByteArray &name, const QByteArray &value) {
        // Names are compared without regard to case, so a caller's "accept" replaces "Accept"
        // instead of being sent beside it.
        for (auto &[k, v] : headers) {
            if (k.compare(name, Qt::CaseInsensitive) == 0) {
                k = name;
                v = value;
                return;
            }
        }
        headers.append({name, value});
    };
    put("Content-Type", "application/json");
    put("Accept", "application/json");
    for (const auto &[name, value] : options.headers) put(name, value);
    if ((options.authRequired || options.optionalAuth) && token_) put("Authorization", "Bearer " + token_->toUtf8());
    if (roomId_) put("X-Room-Id", roomId_->toUtf8());
    put("X-Platform", platform_.toUtf8());
    put("X-Route-Mode", routeModeGlobal_ ? "global" : "smart");
    return headers;
}

// The code is the one the parser took from the envelope, not the HTTP status. The method must
// already be in upper case, and a path with a query does not match.
void NetworkManager::checkUnauthorized(int code, const QString &method, const QString &path) {
    // Only the membership check speaks for the session; a 401 elsewhere is that route's
    // own answer.
    if (code == 401 && method == QLatin1String("POST") && path == QLatin1String("/member") && onUnauthorized_)
        onUnauthorized_();
}

// The parameters are taken by value because the coroutine suspends: references to a caller's
// temporaries could dangle by the time it resumes.
QCoro::Task<NetworkManager::Outcome> NetworkManager::exchange(QString path, QString method, RequestOptions options,
                                                              EnvelopeParser parse) {
    // The guard holds its own pointer to the counter and lowers it on every way out, exceptions
    // included. A resend runs inside the call that started it, so one API call in its second
    // attempt counts as two.
    const auto inFlight = inFlight_;
    ++*inFlight;
    const auto leave = qScopeGuard([inFlight] { --*inFlight; });
    const QString upper = method.toUpper();

    if (options.authRequired && !token_) {
        // An owner that gives up must release its entry, or the waiters would sit out their whole
        // wait. The same holds for each early return below.
        sharing_->release(options.sharedEntry, discovery_.currentEndpoint());
        if (onUnauthorized_ && !options.silent) onUnauthorized_();
        co_return localFailure(401, QStringLiteral("Authentication required"));
    }

    const auto key = requestShareKey(method, path, options.body.get());
    bool sharedWaitFailed = false;
    // A call that already carries an entry is its owner, for example on a retry. It skips the
    // lookup, since it would otherwise wait for its own answer.
    if (!key) {
        if (!options.silent) sharing_->endPhaseOnWrite(method);
    } else if (!options.sharedEntry) {
        if (!options.silent) co_await sharing_->waitForStartupPhase();
        if (auto entry = sharing_->find(*key, token_)) {
            const SharedBody shared = co_await sharing_->awaitResult(entry);
            if (shared) {
                std::optional<int> code;
                // The waiter may expect another type than the owner did. If its parser throws, the
                // call goes on to send its own request instead of failing.
                try {
                    code = parse(*shared);
                } catch (const std::exception &) {
                    // This request reads the answer its own way; it sends for itself.
                }
                if (code) {
                    if (*code != 0) checkUnauthorized(*code, upper, path);
                    co_return Outcome{true, *code, {}};
                }
                sharing_->remove(entry);
            } else {
                // Remembered for the retry count below: a quick call that has already spent time
                // waiting gets no retry.
                sharedWaitFailed = true;
            }
        }
    }

    // Read only after the waits above, during which discovery may have moved on. The copy then
    // serves this whole attempt, while a retry reads the endpoint again.
    const auto endpoint = discovery_.currentEndpoint();
    if (!endpoint) {
        sharing_->release(options.sharedEntry, std::nullopt);
        throw NotInitializedError();
    }
    const QUrl url(*endpoint + path);
    HttpHeaders headers = headersFor(options);

    if (key && !options.sharedEntry) options.sharedEntry = sharing_->registerEntry(*key, token_, options.silent);

    const Timings &timings = Timings::current();
    // Without a share key the quick flag has no effect, and the ordinary limit and retry count
    // apply.
    const bool quick = options.quick && key.has_value();
    // An explicit timeout wins over both defaults. The limit is what each numbered attempt may
    // use; the budget is smaller only for the fast resend, which gets the time left over. A
    // timeout of 0 still gives a budget of 1 ms.
    const std::chrono::milliseconds limit = options.timeout.value_or(quick ? timings.quickRequest : timings.request);
    const std::chrono::milliseconds budget = std::max(options.budget.value_or(limit), std::chrono::milliseconds(1));
    // Retries come on top of the first attempt, so 3 allows attempts 0 to 3, four in all.
    int retries = 3;
    if (options.maxRetries) retries = *options.maxRetries;
    else if (quick) retries = (sharedWaitFailed || sharing_->attemptedAt(*key, *endpoint)) ? 0 : 1;

    // Held across the send, so that a failure retires the very client this attempt used.
    auto client = SharedHttpClient::current();
    const qint64 startedMs = Clock::monotonicMs();

    const bool known = upper == QLatin1String("GET") || upper == QLatin1String("POST") ||
                       upper == QLatin1String("PUT") || upper == QLatin1String("DELETE");
    if (!known) {
        sharing_->release(options.sharedEntry, endpoint);
        co_return localFailure(500, QStringLiteral("Unexpected error: Exception: Unsupported HTTP method: ") + method);
    }
    const bool readOnly = isReadOnly(upper, path);
    HttpRequest request;
    request.method = upper.toLatin1();
    request.url = url;
    request.headers = std::move(headers);
    request.limit = budget;
    // A write may already have been carried out when its connection breaks.
    request.sendOnce = !readOnly;
    // A GET body is not sent. dump() throws on strings that are not valid UTF-8; the body then
    // stays unset, which the check below turns into a local failure.
    if (upper != QLatin1String("GET") && options.body) {
        QString failure;
        try {
            request.body = QByteArray::fromStdString(options.body->dump());
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
        }
        if (!request.body) {
            sharing_->release(options.sharedEntry, endpoint);
            co_return localFailure(500, QStringLiteral("Unexpected error: ") + failure);
        }
    }

    const HttpResult result = co_await client->send(std::move(request));

    // Any HTTP status lands here, and the status is only captured, not judged. A 404 that carries
    // a JSON object goes to the parser like a 200, and the envelope's code decides.
    if (result.response) {
        if (options.capture) options.capture->status = result.response->status;
        std::shared_ptr<const nlohmann::ordered_json> object;
        try {
            object = std::make_shared<const nlohmann::ordered_json>(decodeBody(*result.response));
        } catch (const FormatError &) {
        }
        // A capture has the status by now, but its body is left untouched when decoding fails.
        if (!object) {
            sharing_->release(options.sharedEntry, endpoint);
            co_return localFailure(500, kInvalidFormat);
        }
        if (options.capture) options.capture->body = object;
        if (options.sharedEntry) {
            // Done before this caller's own parse, so the waiters get the decoded object even if
            // the parser here rejects it.
            sharing_->complete(options.sharedEntry, object);
            // Only successful answers are shared.
            if (!hasZeroCode(*object)) sharing_->remove(options.sharedEntry);
        }
        std::optional<int> code;
        bool badFormat = false;
        QString unexpected;
        // The JSON library's exceptions derive from std::exception, so their handler has to stand
        // before the general one to be reported as a bad format.
        try {
            code = parse(*object);
        } catch (const FormatError &) {
            badFormat = true;
        } catch (const nlohmann::json::exception &) {
            badFormat = true;
        } catch (const std::exception &e) {
            unexpected = QString::fromUtf8(e.what());
        }
        if (!code) {
            sharing_->release(options.sharedEntry, endpoint);
            co_return localFailure(500, badFormat ? kInvalidFormat : QStringLiteral("Unexpected error: ") + unexpected);
        }
        if (*code != 0) checkUnauthorized(*code, upper, path);
        // A nonzero code is still a parsed answer: the service has spoken, so nothing is resent
        // and no failure is recorded for discovery.
        co_return Outcome{true, *code, {}};
    }

    // Relies on the client setting an error whenever it gives no response.
    const HttpError error = *result.error;
    const FailureClass failure = classOf(error);
    // An unreadable answer and the unexpected errors below, a failed TLS handshake among them, end
    // the call at once. They are neither retried nor recorded for discovery.
    if (failure == FailureClass::Format) {
        sharing_->release(options.sharedEntry, endpoint);
        co_return localFailure(500, kInvalidFormat);
    }
    if (failure == FailureClass::Other) {
        sharing_->release(options.sharedEntry, endpoint);
        co_return localFailure(500, QStringLiteral("Unexpected error: ") + error.text());
    }

    const bool timedOut = failure == FailureClass::Timeout;
    // A connect time-out is classed as a transport failure, so it yields code -1 and not 408, yet
    // it is recorded as serverUnreachable further down.
    const bool connectTimedOut = error.kind == HttpErrorKind::ConnectTimeout;
    // Reads may go again after a time-out or a broken connection; a write only when it
    // cannot have reached the service.
    const bool mayResend = readOnly || neverSent(error);

    // A pooled connection that went stale fails fast: once, at once, on a fresh client,
    // within what is left of this attempt's time.
    if (!timedOut && options.retry && options.attempt == 0 && !options.fastRetried && !connectTimedOut && mayResend) {
        // With a budget of 8000 ms and a failure after 200 ms, the resend gets 7800 ms, so both
        // sends together stay within one attempt's limit.
        const std::chrono::milliseconds left = budget - std::chrono::milliseconds(Clock::monotonicMs() - startedMs);
        if (left >= timings.fastRetryMinimum) {
            qCInfo(lcNetworkManager).noquote() << "[NetworkManager]" << methodAndPath(upper, path)
                                               << "failed on a pooled connection; sending again on a fresh one";
            SharedHttpClient::retire(client);
            // The attempt number stays at 0, so the fast resend uses up no retry; fastRetried
            // keeps it from happening twice. The shared entry travels along in the options, which
            // is why it is not released here.
            RequestOptions next = options;
            next.fastRetried = true;
            next.budget = left;
            co_return co_await exchange(path, method, std::move(next), parse);
        }
    }

    const int code = timedOut ? 408 : -1;
    const QString message = timedOut ? QStringLiteral("Request timeout") : QStringLiteral("Network error: ") + error.message;
    // A POST to "/member" may go again after a time-out. A PUT may do so only if it was never
    // written, and not after a request time-out, even when nothing was reported as sent.
    if (options.retry && options.attempt < retries && mayResend) {
        // The pause grows by one step per attempt: with a step of 500 ms the waits are 500, 1000
        // and 1500 ms.
        const auto pause = timings.retryPauseStep * (options.attempt + 1);
        qCInfo(lcNetworkManager).noquote() << QStringLiteral("[NetworkManager] %1 attempt %2 %3; retrying in %4 ms")
                                                  .arg(methodAndPath(upper, path))
                                                  .arg(options.attempt + 1)
                                                  .arg(timedOut ? QStringLiteral("timed out") : QStringLiteral("failed"))
                                                  .arg(pause.count());
        co_await QCoro::sleepFor(pause);
        RequestOptions next = options;
        next.attempt = options.attempt + 1;
        // The limit and retry count chosen for the first attempt are pinned below. A quick call
        // therefore keeps its short limit, although the flag is cleared.
        next.quick = false;
        // Each retry starts with the full limit again, not with what a fast resend had left.
        next.budget.reset();
        next.fastRetried = false;
        next.timeout = limit;
        next.maxRetries = retries;
        co_return co_await exchange(path, method, std::move(next), parse);
    }
    if (!mayResend && options.retry && options.attempt < retries)
        qCInfo(lcNetworkManager).noquote() << "[NetworkManager]" << methodAndPath(upper, path)
                                           << "may have reached the service; not sent again";

    // Reached only when no further attempt follows, because the resends above return first. The
    // entry is thus released, and the failure recorded, once per call.
    sharing_->release(options.sharedEntry, endpoint);
    if (options.reportFailure) {
        // Fast resends are not counted: after attempt 3 the detail says 4 attempts.
        const int attempts = options.attempt + 1;
        const QString timeoutDetail = QStringLiteral("Request timeout after %1 attempts").arg(attempts);
        if (timedOut || connectTimedOut) recordFailure(DiscoveryFailureReason::serverUnreachable, timeoutDetail);
        else recordFailure(DiscoveryFailureReason::noNetwork, error.message);
    }
    co_return localFailure(code, message);
}

namespace {
// The process's run is used only for the process's own discovery. A manager over another one needs
// setDiscoveryRun first; without it the result is null.
DiscoveryRun *runOf(EndpointDiscovery &discovery, DiscoveryRun *attached) {
    if (attached) return attached;
    // The process's manager runs the process's discovery.
    if (&discovery == &EndpointDiscovery::instance()) return &DiscoveryRun::instance();
    qCWarning(lcNetworkManager) << "No discovery run is attached to this manager";
    return nullptr;
}
}  // namespace

// Without a run this finishes at once, leaving only the logged warning, and no endpoint is
// restored. runDiscovery behaves the same way.
QCoro::Task<void> NetworkManager::initialize() {
    if (DiscoveryRun *run = runOf(discovery_, discoveryRun_)) co_await run->initializeAndRun();
}

QCoro::Task<void> NetworkManager::runDiscovery(DiscoveryProbe probe) {
    if (DiscoveryRun *run = runOf(discovery_, discoveryRun_)) co_await run->run(std::move(probe));
}

}  // namespace orvo
