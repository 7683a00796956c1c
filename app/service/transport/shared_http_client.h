#pragma once

#include "app/service/transport/http_types.h"

#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtNetwork/QNetworkProxy>
#include <QtNetwork/QSslCertificate>
#include <QtNetwork/QSslConfiguration>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace orvo {

struct AppConfig;

// What every client is made with: a proxy (none by default) and certificate
// authorities trusted beside the system's (for test and private deployments; empty by
// default). Certificate checks are never turned off.
struct HttpClientSettings {
    QNetworkProxy proxy{QNetworkProxy::NoProxy};
    QList<QSslCertificate> extraCaCertificates;

    // Made from the deployment's settings on first use.
    static HttpClientSettings &current();
    // The settings of a deployment: its proxy and extra authorities (a setting that
    // cannot be used is warned about and left out).
    static HttpClientSettings fromConfig(const AppConfig &config);

    // What a connection trusts when extra authorities are set: the system's and the
    // current extra ones. The system's bundle is read once per process, off the event
    // loop; preload starts that read ahead of the first connection that needs it.
    static QCoro::Task<QList<QSslCertificate>> trustedAuthorities();
    static void preloadSystemAuthorities();
    // The HTTP CONNECT proxy of a "host:port" setting ("[v6 address]:port" for an IPv6
    // address); none when the text is no such pair.
    static std::optional<QNetworkProxy> httpProxyFrom(const QString &hostPort);
};

// The process-wide pooled HTTP client. A pooled connection goes stale when the network
// changes, so the client can be retired at any moment: the next request gets a fresh
// client (fresh connections) while requests still running on the old one finish, and
// the old one closes once the last of them has ended.
class SharedHttpClient : public std::enable_shared_from_this<SharedHttpClient> {
public:
    // The current client, made on first use.
    static std::shared_ptr<SharedHttpClient> current();
    // Retires the current client. With `only` given and not current, does nothing: the
    // caller's client was already replaced.
    static void retire(const std::shared_ptr<SharedHttpClient> &only = nullptr);

    ~SharedHttpClient();

    // One exchange. Marks "first request sent" and "first response" in the start-up
    // trace. Failures come back as values; the in-flight count stays exact on every path.
    QCoro::Task<HttpResult> send(HttpRequest request);

    // Closes at once, with force: requests still running end as Canceled.
    void close();

    int inFlight() const { return inFlight_; }
    bool isRetired() const { return retired_; }
    bool isClosed() const { return closed_; }

private:
    struct Private;
    SharedHttpClient();
    void closeIfRetiredAndIdle();
    void closeGently();
    void onIdle();

    std::unique_ptr<QNetworkAccessManager> manager_;
    std::unique_ptr<QTimer> idleTimer_;
    bool extraAuthorities_ = false;         // extra authorities were set when it was made
    std::optional<QSslConfiguration> tls_;  // with them and the system's, once read
    QSet<QNetworkReply *> replies_;
    int inFlight_ = 0;
    bool retired_ = false;
    bool closed_ = false;
};

}  // namespace orvo
