/*
 * Plays an HTTP proxy and the web servers behind it in one process, answering from a table of
 * routes. A listener on the loopback address gives each accepted socket a connection object, which
 * reads a CONNECT, turns the same socket into the TLS server for the requested host, then parses
 * and answers the HTTP requests inside. Routes, host rules, the request log and the connection
 * records sit in one private struct that all connections share through a pointer. Replies go out
 * from timers, so the event loop must run, and a connection starts its next request only when the
 * previous reply is written.
 */
#include "tools/demo/https_double.h"

#include "tools/demo/certificate_authority.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtNetwork/QSslSocket>
#include <QtNetwork/QTcpServer>

#include <map>
#include <tuple>

namespace orvo::demo {

DoubleReply DoubleReply::json(const QByteArray &body, int status) {
    return text(body, "application/json; charset=utf-8", status);
}

// An empty content type leaves the header out altogether, as the 502 for a host that is not
// accepted does.
DoubleReply DoubleReply::text(const QByteArray &body, const QByteArray &contentType, int status) {
    DoubleReply r;
    r.status = status;
    r.body = body;
    if (!contentType.isEmpty()) r.headers.append({"Content-Type", contentType});
    return r;
}

// The first header of that name wins; an absent one gives an empty array, just as an empty value
// does. hasHeader() tells the two apart.
QByteArray RecordedRequest::header(const QByteArray &name) const {
    for (const auto &[k, v] : headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0) return v;
    return {};
}

bool RecordedRequest::hasHeader(const QByteArray &name) const {
    for (const auto &[k, v] : headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
}

namespace {
// Holds either a handler or a list of replies; replyFor() looks at the handler first.
struct Route {
    QList<DoubleReply> replies;  // used in turn, the last repeats
    int next = 0;
    HttpsDouble::Handler handler;
};

using RouteKey = std::tuple<QByteArray, QString, QString>;  // method, path, host

// A status not listed still gets a phrase, so 418 goes out as "418 Status".
QByteArray reasonOf(int status) {
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// Reduces a CONNECT target or Host header to the name used for lookups: "Demo.Example:443" gives
// "demo.example", and "[::1]:443" gives "::1". The lower case matters, because routes and host
// rules are stored in lower case.
QString hostOnly(const QByteArray &hostPort) {
    QByteArray h = hostPort.trimmed();
    if (h.startsWith('[')) return QString::fromLatin1(h.mid(1, h.indexOf(']') - 1));
    const int colon = h.lastIndexOf(':');
    if (colon > 0) h.truncate(colon);
    return QString::fromLatin1(h).toLower();
}
}  // namespace

class Listener : public QTcpServer {
public:
    explicit Listener(HttpsDouble::Private *owner) : owner_(owner) {}

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    HttpsDouble::Private *owner_;
};

// One accepted connection: CONNECT (or a plain proxy request) first, then TLS and
// HTTP/1.1 requests one at a time.
class Connection : public QObject {
public:
    Connection(HttpsDouble::Private *owner, QSslSocket *socket, int id);

    int id;
    QString host;

private:
    void onReadable();
    void process();
    bool handleConnect(const QByteArray &head);
    void answer(const RecordedRequest &request);
    void finishReply(bool close);

    HttpsDouble::Private *owner_;
    QSslSocket *socket_;
    QByteArray buffer_;
    bool tunnelled_ = false;
    bool plain_ = false;
    bool busy_ = false;
};

// State shared by the listener and its connections. Connection records are never removed, so they
// still tell about sockets long closed.
struct HttpsDouble::Private {
    QString error;
    std::map<RouteKey, Route> routes;
    std::map<RouteKey, HttpsDouble::Handler> prefixRoutes;  // the path is the prefix
    QHash<QString, std::chrono::milliseconds> connectDelays;
    QSet<QString> refused;
    QSet<QString> untrusted;
    QList<RecordedRequest> log;
    QList<DoubleConnection> connections;
    int nextId = 0;
    CertificateAuthority *authority = nullptr;
    std::function<bool(const QString &)> hostFilter;
    DoubleReply fallback = DoubleReply::json(R"({"code":404,"message":"No route in the service double"})", 404);
    // Last: destroyed first, so closing sockets still find the lists above.
    Listener server{this};

    // An explicit refusal beats the filter; with no filter set, every other host is accepted.
    bool accepts(const QString &host) const { return !refused.contains(host) && (!hostFilter || hostFilter(host)); }

    // The pointer goes into the list and may dangle after the next append, so callers look it up
    // afresh each time and don't keep it.
    DoubleConnection *connection(int id) {
        for (auto &c : connections)
            if (c.id == id) return &c;
        return nullptr;
    }

    // Exact paths are tried before prefixes, and within each the request's own host before the
    // empty host, which stands for any. Nothing found gives no value, and the caller sends the
    // fallback.
    std::optional<DoubleReply> replyFor(const RecordedRequest &request) {
        for (const QString &host : {request.host, QString()}) {
            auto it = routes.find({request.method, QString::fromLatin1(request.path), host});
            if (it == routes.end()) continue;
            Route &route = it->second;
            if (route.handler) return route.handler(request);
            if (route.replies.isEmpty()) break;
            // With two replies A and B, next runs 0, 1, 2 while the index runs 0, 1, 1, so the
            // client sees A, B, B.
            const int i = std::min(route.next, int(route.replies.size()) - 1);
            ++route.next;
            return route.replies[i];
        }
        const QString path = QString::fromLatin1(request.path);
        for (const QString &host : {request.host, QString()}) {
            // The map is sorted, so of two matching prefixes the shorter comes first: "/a/b/c"
            // goes to "/a/" even if "/a/b/" is registered too. The path must be longer than the
            // prefix, so "/a/" itself doesn't match "/a/".
            for (const auto &[key, handler] : prefixRoutes) {
                const auto &[method, prefix, routeHost] = key;
                if (method == request.method && routeHost == host && path.size() > prefix.size() &&
                    path.startsWith(prefix))
                    return handler(request);
            }
        }
        return std::nullopt;
    }
};

// Makes the socket itself because it must start in plain text and switch to TLS later. The
// listener owns the socket and the socket owns its Connection, so neither needs deleting
// elsewhere.
void Listener::incomingConnection(qintptr descriptor) {
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    const int id = ++owner_->nextId;
    // Recorded before the Connection exists, so that its handlers find the entry by id.
    owner_->connections.append({id, QString(), true, 0});
    new Connection(owner_, socket, id);
}

Connection::Connection(HttpsDouble::Private *owner, QSslSocket *socket, int connectionId)
    : QObject(socket), id(connectionId), owner_(owner), socket_(socket) {
    connect(socket_, &QIODevice::readyRead, this, [this] { onReadable(); });
    connect(socket_, &QAbstractSocket::disconnected, this, [this] {
        if (auto *c = owner_->connection(id)) c->open = false;
        // Deleted later, not at once, because this runs inside a signal of that very socket.
        socket_->deleteLater();
    });
    // TLS errors of the server side (a client that rejects the certificate) end here.
    connect(socket_, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        if (socket_->state() != QAbstractSocket::ConnectedState) {
            if (auto *c = owner_->connection(id)) c->open = false;
        }
    });
}

// Bytes that arrive while a reply is pending just wait in the buffer; finishReply() calls
// process() again to pick them up.
void Connection::onReadable() {
    buffer_ += socket_->readAll();
    process();
}

// Takes complete requests off the buffer one by one and leaves a partial one for the next read. An
// unfinished request is parsed again from its start each time, so nothing is logged or removed
// before its body is complete.
void Connection::process() {
    while (!busy_) {
        const int headEnd = buffer_.indexOf("\r\n\r\n");
        if (headEnd < 0) return;
        const QByteArray head = buffer_.left(headEnd);
        // CONNECT counts only before the connection has become a tunnel or a plain proxy
        // connection.
        if (!tunnelled_ && !plain_ && head.startsWith("CONNECT ")) {
            buffer_.remove(0, headEnd + 4);
            if (!handleConnect(head)) return;
            continue;
        }
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        // A request line needs method, target and version; "GET /x" alone closes the connection.
        if (first.size() < 3) {
            socket_->disconnectFromHost();
            return;
        }
        RecordedRequest request;
        request.connectionId = id;
        request.method = first[0];
        QByteArray target = first[1];
        if (!tunnelled_) {
            // A plain proxy request names the whole URL.
            plain_ = true;
            const QUrl url(QString::fromLatin1(target));
            if (host.isEmpty()) host = url.host().toLower();
            target = url.path(QUrl::FullyEncoded).toLatin1();
            if (url.hasQuery()) target += "?" + url.query(QUrl::FullyEncoded).toLatin1();
        }
        request.target = target;
        request.path = target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?'));
        qint64 length = 0;
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const int colon = line.indexOf(':');
            if (colon <= 0) continue;
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            request.headers.append({name, value});
            if (name.compare("content-length", Qt::CaseInsensitive) == 0) length = value.toLongLong();
        }
        // With the head ending at 40 and a Content-Length of 10, 54 bytes must be there, four of
        // them the blank line. Without that header the body counts as empty.
        if (buffer_.size() < headEnd + 4 + length) return;  // the body is still coming
        request.body = buffer_.mid(headEnd + 4, length);
        buffer_.remove(0, headEnd + 4 + length);
        const QByteArray hostHeader = request.header("Host");
        // The Host header decides the routing; the host from the CONNECT or the URL only fills in
        // when it is missing.
        request.host = hostHeader.isEmpty() ? host : hostOnly(hostHeader);
        owner_->log.append(request);
        if (auto *c = owner_->connection(id)) {
            ++c->requests;
            if (c->host.isEmpty()) c->host = request.host;
        }
        // Set before answering, since answer() returns before the reply is written. This ends the
        // loop and keeps replies in request order.
        busy_ = true;
        answer(request);
    }
}

// Returns false when the tunnel is put off by a delay; the timer then runs the same steps and
// calls process() itself. After a refusal busy_ stays set, so nothing more is read from that
// connection.
bool Connection::handleConnect(const QByteArray &head) {
    const QByteArray target = head.split('\n').value(0).trimmed().split(' ').value(1);
    host = hostOnly(target);
    if (auto *c = owner_->connection(id)) c->host = host;
    busy_ = true;
    auto establish = [this] {
        // Checked after the delay, so a refusal is held back just as long as an acceptance.
        if (!owner_->accepts(host)) {
            socket_->write("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket_->disconnectFromHost();
            return;
        }
        auto &certs = *owner_->authority;
        const auto identity = owner_->untrusted.contains(host) ? certs.untrustedIdentity({host})
                                                                : certs.serverIdentity({host});
        // The answer to CONNECT has to leave in plain text, hence written and flushed before
        // encryption starts.
        socket_->write("HTTP/1.1 200 Connection Established\r\n\r\n");
        socket_->flush();
        socket_->setLocalCertificate(identity.certificate);
        socket_->setPrivateKey(identity.key);
        socket_->setPeerVerifyMode(QSslSocket::VerifyNone);  // the client shows no certificate
        tunnelled_ = true;
        busy_ = false;
        socket_->startServerEncryption();
        process();
    };
    const auto delay = owner_->connectDelays.value(host, std::chrono::milliseconds(0));
    if (delay.count() > 0) {
        QTimer::singleShot(delay, this, establish);
        return false;
    }
    establish();
    return true;
}

// Builds the head now and sends it from a timer, even with a zero delay. The timers are bound to
// this object, so a connection that goes away first drops its pending reply.
void Connection::answer(const RecordedRequest &request) {
    // A plain proxy request for a host not served gets what a refused CONNECT gets.
    DoubleReply reply = owner_->accepts(request.host) ? owner_->replyFor(request).value_or(owner_->fallback)
                                                      : DoubleReply::text({}, {}, 502);
    if (!owner_->accepts(request.host)) reply.closeAfterReply = true;
    // busy_ stays set here, so requests already buffered are not answered before the close.
    if (reply.closeWithoutReply) {
        QTimer::singleShot(reply.delayBeforeHead, this, [this] { socket_->disconnectFromHost(); });
        return;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " " + reasonOf(reply.status) + "\r\n";
    for (const auto &[k, v] : reply.headers) head += k + ": " + v + "\r\n";
    // Taken from the body's real size and added after the reply's own headers, so a route that
    // sets this header as well would send it twice.
    head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    head += reply.closeAfterReply ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    head += "\r\n";
    const bool close = reply.closeAfterReply;
    QTimer::singleShot(reply.delayBeforeHead, this, [this, head, reply, close] {
        socket_->write(head);
        if (reply.delayBeforeBody.count() > 0) {
            // Pushes the head out now, so the client sees it before the wait for the body begins.
            socket_->flush();
            QTimer::singleShot(reply.delayBeforeBody, this, [this, reply, close] {
                socket_->write(reply.body);
                finishReply(close);
            });
            return;
        }
        socket_->write(reply.body);
        finishReply(close);
    });
}

void Connection::finishReply(bool close) {
    busy_ = false;
    if (close) {
        socket_->disconnectFromHost();
        return;
    }
    process();
}

// Keeps the first problem found and then doesn't listen, so callers check error() before use. The
// authority is held by address and must outlive this object. Port 0 lets the system choose one,
// which port() then reports.
HttpsDouble::HttpsDouble(CertificateAuthority &authority, quint16 port) : d(std::make_unique<Private>()) {
    d->authority = &authority;
    if (!QSslSocket::supportsSsl()) d->error = QStringLiteral("this Qt has no TLS backend");
    else if (!authority.isValid()) d->error = authority.error();
    else if (!d->server.listen(QHostAddress::LocalHost, port)) d->error = d->server.errorString();
}

HttpsDouble::~HttpsDouble() { d->server.close(); }

CertificateAuthority &HttpsDouble::authority() const { return *d->authority; }

QString HttpsDouble::error() const { return d->error; }
quint16 HttpsDouble::port() const { return d->server.serverPort(); }

QNetworkProxy HttpsDouble::proxy() const {
    return QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), port());
}

QSslCertificate HttpsDouble::caCertificate() const { return d->authority->ca(); }

// A sequence of one, whose last reply repeats, so the same answer comes every time.
void HttpsDouble::route(const QByteArray &method, const QString &path, DoubleReply reply, const QString &host) {
    routeSequence(method, path, {std::move(reply)}, host);
}

// Registering the same method, path and host again replaces the earlier route and starts its
// sequence over.
void HttpsDouble::routeSequence(const QByteArray &method, const QString &path, QList<DoubleReply> replies,
                                  const QString &host) {
    d->routes[{method, path, host.toLower()}] = Route{std::move(replies), 0, {}};
}

void HttpsDouble::routeHandler(const QByteArray &method, const QString &path, Handler handler, const QString &host) {
    d->routes[{method, path, host.toLower()}] = Route{{}, 0, std::move(handler)};
}

void HttpsDouble::routeBelow(const QByteArray &method, const QString &prefix, Handler handler, const QString &host) {
    d->prefixRoutes[{method, prefix, host.toLower()}] = std::move(handler);
}

void HttpsDouble::setConnectDelay(const QString &host, std::chrono::milliseconds delay) {
    d->connectDelays.insert(host.toLower(), delay);
}

// Matches this exact name only, not names under it, for tunnels and plain proxy requests alike.
void HttpsDouble::refuseHost(const QString &host) { d->refused.insert(host.toLower()); }
// Read when a tunnel is set up, so tunnels already open keep their certificate.
void HttpsDouble::serveUntrusted(const QString &host) { d->untrusted.insert(host.toLower()); }
void HttpsDouble::setHostFilter(std::function<bool(const QString &)> accepts) { d->hostFilter = std::move(accepts); }
void HttpsDouble::setFallback(DoubleReply reply) { d->fallback = std::move(reply); }

QList<RecordedRequest> HttpsDouble::requests() const { return d->log; }

// Compares the path without its query, so "/a" also finds a request for "/a?b=1".
QList<RecordedRequest> HttpsDouble::requestsTo(const QByteArray &path) const {
    QList<RecordedRequest> out;
    for (const auto &r : d->log)
        if (r.path == path) out.append(r);
    return out;
}

QList<DoubleConnection> HttpsDouble::connections() const { return d->connections; }
int HttpsDouble::connectionCount() const { return d->connections.size(); }

int HttpsDouble::openConnectionCount() const {
    int n = 0;
    for (const auto &c : d->connections) n += c.open ? 1 : 0;
    return n;
}

// Forgets the requests only; connection records, their counts and the ids carry on.
void HttpsDouble::clearLog() { d->log.clear(); }

}  // namespace orvo::demo
