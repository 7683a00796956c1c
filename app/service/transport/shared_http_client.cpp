#include "app/service/transport/shared_http_client.h"

#include "app/service/storage/app_config.h"
#include "app/service/core/startup_trace.h"
#include "app/service/core/timings.h"

#include <QtCore/QFuture>
#include <QtCore/QPointer>
#include <QtCore/QPromise>
#include <QtCore/QSet>
#include <QtCore/QThreadPool>
#include <QtCore/QTimer>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkCookie>
#include <QtNetwork/QNetworkCookieJar>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QSslConfiguration>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcoronetworkreply.h>

#include <algorithm>
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace orvo {
namespace {

// The service speaks bearer tokens; cookies a host sets are neither kept nor sent.
class NoCookies : public QNetworkCookieJar {
public:
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
};

// The body of a request that must not be sent twice. QtNetwork rewinds the body before
// it sends a request again on a new connection; refusing to rewind makes that attempt
// fail with ContentReSendError. QBuffer would not do: QtNetwork reads a QBuffer's bytes
// directly and rewinds them itself.
class OneShotBody : public QIODevice {
public:
    explicit OneShotBody(QByteArray data) : data_(std::move(data)) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return false; }
    qint64 size() const override { return data_.size(); }
    bool reset() override { return false; }
    bool seek(qint64 position) override { return position == 0 && pos() == 0 && QIODevice::seek(0); }

protected:
    qint64 readData(char *out, qint64 max) override {
        const qint64 n = std::min<qint64>(max, data_.size() - pos());
        if (n <= 0) return n < 0 ? -1 : 0;
        std::memcpy(out, data_.constData() + pos(), size_t(n));
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray data_;
};

std::shared_ptr<SharedHttpClient> &currentSlot() {
    // Never destroyed: a manager must not outlive the application object at exit.
    static auto *slot = new std::shared_ptr<SharedHttpClient>();
    return *slot;
}

struct Classified {
    HttpErrorKind kind;
    TransportFailure failure;
    const char *words;
};

Classified classify(QNetworkReply::NetworkError code) {
    using E = QNetworkReply::NetworkError;
    using K = HttpErrorKind;
    using F = TransportFailure;
    switch (code) {
    case E::ConnectionRefusedError: return {K::Transport, F::ConnectionRefused, "Connection refused"};
    case E::RemoteHostClosedError: return {K::Transport, F::ConnectionClosed, "Connection closed by the server"};
    case E::HostNotFoundError: return {K::Transport, F::HostNotFound, "Host not found"};
    case E::TimeoutError: return {K::Transport, F::Other, "The connection timed out"};
    case E::OperationCanceledError: return {K::Canceled, F::Other, "The request was canceled"};
    // Only a send-once request gets this: its connection closed before any answer.
    case E::ContentReSendError: return {K::Transport, F::ConnectionClosed, "Connection closed before an answer"};
    case E::SslHandshakeFailedError: return {K::Transport, F::Tls, "TLS handshake failed"};
    case E::TooManyRedirectsError: return {K::Transport, F::Other, "Too many redirects"};
    case E::InsecureRedirectError: return {K::Transport, F::Other, "Redirect to an insecure address"};
    default: break;
    }
    const int n = static_cast<int>(code);
    if (n >= 101 && n <= 199) return {K::Transport, F::Proxy, "Proxy failure"};
    return {K::Transport, F::Other, "Network failure"};
}

// Common systems keep every authority twice, in a file of its own and in the bundle of
// all of them, and both are read. One copy of each trusts the same and takes half the
// memory, which every request's configuration keeps for the life of the process. The
// copies kept are read again from their encoding once all the parsed ones are gone, so
// that they lie together rather than scattered among freed repeats the process could
// not give back.
QList<QSslCertificate> systemAuthoritiesOnce() {
    QList<QByteArray> encodings;
    {
        const QList<QSslCertificate> read = QSslConfiguration::systemCaCertificates();
        QSet<QByteArray> seen;
        for (const QSslCertificate &certificate : read) {
            const QByteArray der = certificate.toDer();
            if (der.isEmpty() || seen.contains(der)) continue;
            seen.insert(der);
            encodings.append(der);
        }
    }
    QList<QSslCertificate> unique;
    unique.reserve(encodings.size());
    for (const QByteArray &der : std::as_const(encodings)) {
        const QSslCertificate certificate(der, QSsl::Der);
        if (!certificate.isNull()) unique.append(certificate);
    }
    encodings.clear();
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
    return unique;
}

// The system's authorities are some hundred files to read and parse: tens of
// milliseconds that the first request, made before the first frame, must not take from
// the event loop. They are read once, on a worker thread.
const QFuture<QList<QSslCertificate>> &systemAuthoritiesRead() {
    // Never destroyed: requests may await it until the very end.
    static const auto *read = [] {
        auto promise = std::make_shared<QPromise<QList<QSslCertificate>>>();
        auto *future = new QFuture<QList<QSslCertificate>>(promise->future());
        promise->start();
        QThreadPool::globalInstance()->start([promise] {
            promise->addResult(systemAuthoritiesOnce());
            promise->finish();
        });
        return future;
    }();
    return *read;
}

HttpResult errorResult(HttpErrorKind kind, TransportFailure failure, int qtCode, bool sent, const QString &message) {
    HttpResult r;
    r.error = HttpError{kind, failure, qtCode, sent, message};
    return r;
}
}  // namespace

HttpClientSettings &HttpClientSettings::current() {
    static HttpClientSettings settings = fromConfig(AppConfig::current());
    return settings;
}

HttpClientSettings HttpClientSettings::fromConfig(const AppConfig &config) {
    HttpClientSettings s;
    const QString caFile = config.extraCaFile;
    if (!caFile.isEmpty()) {
        s.extraCaCertificates = QSslCertificate::fromPath(caFile, QSsl::Pem);
        if (s.extraCaCertificates.isEmpty())
            qWarning().noquote() << "[NetworkManager] No certificate could be read from the extra CA file" << caFile;
    }
    const QString proxy = config.proxy;
    if (!proxy.isEmpty()) {
        if (const auto parsed = httpProxyFrom(proxy)) s.proxy = *parsed;
        else qWarning().noquote() << "[NetworkManager] The proxy setting is no \"host:port\", no proxy is used:" << proxy;
    }
    return s;
}

void HttpClientSettings::preloadSystemAuthorities() { systemAuthoritiesRead(); }

QCoro::Task<QList<QSslCertificate>> HttpClientSettings::trustedAuthorities() {
    QFuture<QList<QSslCertificate>> read = systemAuthoritiesRead();
    QList<QSslCertificate> system = co_await read;
    // The extra ones as they are now: they may have changed while the system's were read.
    co_return system + current().extraCaCertificates;
}

std::optional<QNetworkProxy> HttpClientSettings::httpProxyFrom(const QString &hostPort) {
    // The URL parser checks the host (a name, an IPv4 or a bracketed IPv6 address) and
    // the port; anything beyond host and port is refused.
    const QString text = hostPort.trimmed();
    if (text.isEmpty() || text.contains(QLatin1Char('/')) || text.contains(QLatin1Char('@'))) return std::nullopt;
    const QUrl url(QStringLiteral("http://") + text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || url.port() < 1 || !url.path().isEmpty()) return std::nullopt;
    return QNetworkProxy(QNetworkProxy::HttpProxy, url.host(), quint16(url.port()));
}

SharedHttpClient::SharedHttpClient()
    : manager_(std::make_unique<QNetworkAccessManager>()), idleTimer_(std::make_unique<QTimer>()) {
    manager_->setCookieJar(new NoCookies);
    manager_->setProxy(HttpClientSettings::current().proxy);
    // The extra authorities are trusted beside the system's, not instead of them; the
    // system's are read off the event loop and the first request waits for them.
    extraAuthorities_ = !HttpClientSettings::current().extraCaCertificates.isEmpty();
    if (extraAuthorities_) HttpClientSettings::preloadSystemAuthorities();
    idleTimer_->setSingleShot(true);
    QObject::connect(idleTimer_.get(), &QTimer::timeout, [this] { onIdle(); });
}

SharedHttpClient::~SharedHttpClient() {
    // No request can be running here (each holds a reference): nothing to abort. The
    // last reference may go inside one of the manager's own signals: delete it later.
    closed_ = true;
    if (manager_) manager_.release()->deleteLater();
}

std::shared_ptr<SharedHttpClient> SharedHttpClient::current() {
    auto &slot = currentSlot();
    if (!slot) slot = std::shared_ptr<SharedHttpClient>(new SharedHttpClient());
    return slot;
}

void SharedHttpClient::retire(const std::shared_ptr<SharedHttpClient> &only) {
    auto &slot = currentSlot();
    if (only && only != slot) return;
    auto old = std::move(slot);
    slot.reset();
    if (!old) return;
    old->retired_ = true;
    old->closeIfRetiredAndIdle();
}

void SharedHttpClient::closeIfRetiredAndIdle() {
    if (retired_ && !closed_ && inFlight_ < 1) closeGently();
}

void SharedHttpClient::closeGently() {
    closed_ = true;
    idleTimer_->stop();
    // Deleted from the loop: this may run inside one of the manager's own signals.
    if (manager_) manager_.release()->deleteLater();
}

void SharedHttpClient::close() {
    if (closed_) return;
    // Aborting resumes the requests' coroutines at once; the last of them may drop the
    // last other reference to this client.
    auto guard = replies_.isEmpty() ? nullptr : shared_from_this();
    closed_ = true;
    idleTimer_->stop();
    const auto replies = replies_;
    for (QNetworkReply *reply : replies) {
        reply->setProperty("orvoClosedUnder", true);
        reply->abort();
    }
    if (manager_) manager_.release()->deleteLater();
}

// QtNetwork has no idle time-out per pooled connection; once the client has been idle
// for the idle time-out, all of its pooled connections are idle that long, so they close.
void SharedHttpClient::onIdle() {
    if (inFlight_ == 0 && manager_) manager_->clearConnectionCache();
}

QCoro::Task<HttpResult> SharedHttpClient::send(HttpRequest request) {
    auto self = shared_from_this();  // a retired client lives until its last request ends
    StartupTrace::mark(QStringLiteral("first request sent"),
                       QString::fromLatin1(request.method) + QLatin1Char(' ') + request.url.host() +
                           request.url.path());
    if (closed_ || !manager_) {
        co_return errorResult(HttpErrorKind::Canceled, TransportFailure::Other, 0, false,
                              QStringLiteral("The HTTP client is closed"));
    }
    ++inFlight_;
    idleTimer_->stop();
    if (extraAuthorities_ && !tls_) {
        QList<QSslCertificate> authorities = co_await HttpClientSettings::trustedAuthorities();
        if (!tls_) {
            QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
            tls.setCaCertificates(authorities);
            tls_ = tls;
        }
    }
    if (closed_ || !manager_) {
        // Closed with force while the authorities were read.
        --inFlight_;
        co_return errorResult(HttpErrorKind::Canceled, TransportFailure::Other, 0, false,
                              QStringLiteral("The HTTP client was closed (%1)").arg(request.url.host()));
    }

    QNetworkRequest req(request.url);
    for (const auto &[name, value] : request.headers) req.setRawHeader(name, value);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                     request.followRedirects ? QNetworkRequest::NoLessSafeRedirectPolicy
                                             : QNetworkRequest::ManualRedirectPolicy);
    if (tls_) req.setSslConfiguration(*tls_);

    QNetworkReply *reply = nullptr;
    if (request.sendOnce) {
        auto *body = new OneShotBody(request.body.value_or(QByteArray()));
        reply = manager_->sendCustomRequest(req, request.method, body);
        body->setParent(reply);
    } else if (request.method == "GET" && !request.body) reply = manager_->get(req);
    else if (request.method == "DELETE" && !request.body) reply = manager_->deleteResource(req);
    else reply = manager_->sendCustomRequest(req, request.method, request.body.value_or(QByteArray()));
    replies_.insert(reply);

    bool sent = false;
    bool connectTimedOut = false;
    bool timedOut = false;
    bool tooLarge = false;
    QByteArray body;
    QTimer connectTimer;
    connectTimer.setSingleShot(true);
    QTimer limitTimer;
    limitTimer.setSingleShot(true);
    const auto connectLimit = Timings::current().httpConnect;

    // QtNetwork has no connect time-out: the phase from the first connection attempt
    // to the request on the wire (TCP, proxy tunnel, TLS) is timed here.
    QObject::connect(reply, &QNetworkReply::socketStartedConnecting, reply, [&] { connectTimer.start(connectLimit); });
    QObject::connect(reply, &QNetworkReply::requestSent, reply, [&] {
        sent = true;
        connectTimer.stop();
    });
    // Aborted from the loop, never from inside these handlers: the abort finishes the
    // reply, which resumes this coroutine, whose end destroys the timers and the buffer.
    auto abortSoon = [reply] { QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection); };
    QObject::connect(&connectTimer, &QTimer::timeout, reply, [&, abortSoon] {
        connectTimedOut = true;
        abortSoon();
    });
    QObject::connect(&limitTimer, &QTimer::timeout, reply, [&, abortSoon] {
        timedOut = true;
        abortSoon();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&, abortSoon] {
        if (tooLarge) return;
        body += reply->read(request.maxBodyBytes + 1 - body.size());
        if (body.size() > request.maxBodyBytes) {
            tooLarge = true;
            abortSoon();
        }
    });
    if (request.limit.count() > 0) limitTimer.start(request.limit);

    co_await qCoro(reply).waitForFinished(std::chrono::milliseconds(-1));

    connectTimer.stop();
    limitTimer.stop();
    const bool closedUnder = reply->property("orvoClosedUnder").toBool();
    if (!tooLarge && !closedUnder && reply->isOpen()) {
        body += reply->read(request.maxBodyBytes + 1 - body.size());
        if (body.size() > request.maxBodyBytes) tooLarge = true;
    }
    const QString host = request.url.host();
    const auto code = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    HttpResult result;
    if (closedUnder) {
        result = errorResult(HttpErrorKind::Canceled, TransportFailure::Other, code, sent,
                             QStringLiteral("The HTTP client was closed (%1)").arg(host));
    } else if (tooLarge) {
        result = errorResult(HttpErrorKind::BodyTooLarge, TransportFailure::None, code, sent,
                             QStringLiteral("Response body from %1 exceeds %2 bytes").arg(host).arg(request.maxBodyBytes));
    } else if (connectTimedOut) {
        result = errorResult(HttpErrorKind::ConnectTimeout, TransportFailure::Other, code, sent,
                             QStringLiteral("HTTP connection timed out (%1)").arg(host));
    } else if (timedOut) {
        result = errorResult(HttpErrorKind::Timeout, TransportFailure::None, code, sent,
                             QStringLiteral("No complete answer from %1 within %2 ms").arg(host).arg(request.limit.count()));
    } else if (status.isValid() && (code == QNetworkReply::NoError || static_cast<int>(code) >= 200)) {
        // An HTTP answer of any status is a response; its body decides, not the status.
        HttpResponse response;
        response.status = status.toInt();
        response.headers = reply->rawHeaderPairs();
        response.body = std::move(body);
        response.url = reply->url();
        result.response = std::move(response);
    } else {
        const Classified c = classify(code);
        result = errorResult(c.kind, c.failure, code, sent,
                             QStringLiteral("%1 (%2, code %3)").arg(QString::fromLatin1(c.words), host).arg(int(code)));
    }

    QObject::disconnect(reply, nullptr, nullptr, nullptr);
    replies_.remove(reply);
    reply->deleteLater();

    if (result.response)
        StartupTrace::mark(QStringLiteral("first response"), QStringLiteral("HTTP %1").arg(result.response->status));
    --inFlight_;
    if (inFlight_ == 0 && !closed_) idleTimer_->start(Timings::current().httpIdle);
    closeIfRetiredAndIdle();
    co_return result;
}

}  // namespace orvo
