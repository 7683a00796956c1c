#pragma once

#include "app/service/transport/shared_http_client.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtNetwork/QNetworkProxy>
#include <QtNetwork/QSslCertificate>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

namespace orvo::test {

// One scripted answer of the service double.
struct DoubleReply {
    int status = 200;
    QList<std::pair<QByteArray, QByteArray>> headers;  // Content-Length is added
    QByteArray body;
    std::chrono::milliseconds delayBeforeHead{0};
    std::chrono::milliseconds delayBeforeBody{0};
    bool closeWithoutReply = false;  // read the request, then close the connection
    bool closeAfterReply = false;    // answer with "Connection: close" and close

    // A JSON body with Content-Type "application/json; charset=utf-8".
    static DoubleReply json(const QByteArray &body, int status = 200);
    static DoubleReply text(const QByteArray &body, const QByteArray &contentType, int status = 200);
    static DoubleReply close() {
        DoubleReply r;
        r.closeWithoutReply = true;
        return r;
    }
    DoubleReply &afterHead(std::chrono::milliseconds d) { delayBeforeHead = d; return *this; }
    DoubleReply &beforeBody(std::chrono::milliseconds d) { delayBeforeBody = d; return *this; }
};

struct RecordedRequest {
    int connectionId = 0;
    QString host;       // the name the client asked for (CONNECT target or Host header)
    QByteArray method;
    QByteArray target;  // path and query as sent
    QByteArray path;    // without the query
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
};

struct DoubleConnection {
    int id = 0;
    QString host;
    bool open = true;
    int requests = 0;
};

// An HTTPS service on 127.0.0.1 of our own, for tests of the service client. The client
// reaches any host name on it through its proxy setting (HTTP CONNECT, so the TLS
// server name and the Host header stay real); each host gets a certificate of the test
// authority for its name. Answers are scripted per method, path and (optionally) host;
// every request is logged with the id of the connection that carried it. HTTP/1.1 with
// keep-alive, one request at a time per connection.
class ServiceDouble {
public:
    using Handler = std::function<DoubleReply(const RecordedRequest &)>;

    ServiceDouble();
    ~ServiceDouble();
    ServiceDouble(const ServiceDouble &) = delete;
    ServiceDouble &operator=(const ServiceDouble &) = delete;

    // Empty when listening and the certificates could be made.
    QString error() const;
    quint16 port() const;
    QNetworkProxy proxy() const;
    QSslCertificate caCertificate() const;

    // Points the application's HTTP client at the double (proxy and trusted test CA) and
    // retires the current client; the destructor restores the settings.
    void install();

    // Answers for method + path (without query) on one host, or on any host when host
    // is empty. A later call for the same key replaces the earlier one.
    void route(const QByteArray &method, const QString &path, DoubleReply reply, const QString &host = {});
    // Each request takes the next answer; the last one repeats.
    void routeSequence(const QByteArray &method, const QString &path, QList<DoubleReply> replies,
                       const QString &host = {});
    void routeHandler(const QByteArray &method, const QString &path, Handler handler, const QString &host = {});

    // CONNECT to the host is answered only after the delay (a slow connection).
    void setConnectDelay(const QString &host, std::chrono::milliseconds delay);
    // CONNECT to the host is refused ("502"), as an unreachable host.
    void refuseHost(const QString &host);
    // The host shows a certificate of an authority the client does not trust.
    void serveUntrusted(const QString &host);

    QList<RecordedRequest> requests() const;
    QList<RecordedRequest> requestsTo(const QByteArray &path) const;
    QList<DoubleConnection> connections() const;
    int connectionCount() const;
    int openConnectionCount() const;
    void clearLog();

    struct Private;

private:
    std::unique_ptr<Private> d;
};

}  // namespace orvo::test
