#pragma once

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

namespace orvo::demo {

class CertificateAuthority;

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

// An HTTPS service on 127.0.0.1 of our own, for the tests of the service client and the
// demo service. A client reaches any host name on it through its proxy setting (HTTP
// CONNECT, so the TLS server name and the Host header stay real); each host gets a
// certificate of the authority for its name. Nothing is ever forwarded anywhere. Answers
// are scripted per method, path and (optionally) host; every request is logged with the
// id of the connection that carried it. HTTP/1.1 with keep-alive, one request at a time
// per connection.
class HttpsDouble {
public:
    using Handler = std::function<DoubleReply(const RecordedRequest &)>;

    // Listens on 127.0.0.1 at `port` (0: any free port).
    explicit HttpsDouble(CertificateAuthority &authority, quint16 port = 0);
    ~HttpsDouble();
    HttpsDouble(const HttpsDouble &) = delete;
    HttpsDouble &operator=(const HttpsDouble &) = delete;

    // Empty when listening and the certificates could be made.
    QString error() const;
    quint16 port() const;
    QNetworkProxy proxy() const;
    QSslCertificate caCertificate() const;

    CertificateAuthority &authority() const;

    // Answers for method + path (without query) on one host, or on any host when host
    // is empty. A later call for the same key replaces the earlier one.
    void route(const QByteArray &method, const QString &path, DoubleReply reply, const QString &host = {});
    // Each request takes the next answer; the last one repeats.
    void routeSequence(const QByteArray &method, const QString &path, QList<DoubleReply> replies,
                       const QString &host = {});
    void routeHandler(const QByteArray &method, const QString &path, Handler handler, const QString &host = {});
    // Answers every path below `prefix` (which ends in "/") that no exact route takes, as
    // "/ticket/" for "/ticket/17"; the handler reads the rest of the path itself.
    void routeBelow(const QByteArray &method, const QString &prefix, Handler handler, const QString &host = {});

    // CONNECT to the host is answered only after the delay (a slow connection).
    void setConnectDelay(const QString &host, std::chrono::milliseconds delay);
    // CONNECT to the host is refused ("502"), as an unreachable host.
    void refuseHost(const QString &host);
    // The host shows a certificate of an authority the client does not trust.
    void serveUntrusted(const QString &host);
    // Only hosts the filter accepts are served; CONNECT to any other is refused ("502").
    void setHostFilter(std::function<bool(const QString &host)> accepts);
    // The answer to a request no route matches (by default a 404 envelope).
    void setFallback(DoubleReply reply);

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

}  // namespace orvo::demo
