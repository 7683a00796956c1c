/*
 * Takes one TCP socket from a host name to a connection or a plain failure. resolveHost supplies
 * the addresses, connectAny tries them one after another on the same socket, and socketOutcome
 * turns the signals of each try into one bool. closeSocket marks the socket as it aborts it and
 * connectAny reads that mark, so a close through SocketAbortLink ends the whole list and not just
 * the current try.
 */
#include "app/vpn/probe_socket.h"

#include "app/service/core/shared_result.h"
#include "app/service/transport/resolver.h"

#include <QtNetwork/QHostAddress>
#include <QtNetwork/QSslSocket>
#include <QtNetwork/QTcpSocket>

namespace orvo::NodeProbe {
namespace {

// Set on a socket once its link closed it, so that no further address is tried.
constexpr char kClosed[] = "orvoProbeClosed";

void closeSocket(QTcpSocket &socket) {
    // The mark goes first: abort() may report the drop at once and resume connectAny, which would
    // otherwise move on to the next address.
    socket.setProperty(kClosed, true);
    socket.abort();
}

}  // namespace

QCoro::Task<QList<QHostAddress>> resolveHost(QString host) {
    if (QHostAddress literal; literal.setAddress(host)) co_return QList<QHostAddress>{literal};
    const auto resolved = co_await Resolver::instance().lookup(host);
    if (!resolved.ok()) co_return QList<QHostAddress>{};
    co_return resolved.addresses;
}

QCoro::Task<bool> socketOutcome(std::shared_ptr<QTcpSocket> socket, bool tls) {
    SharedResult<bool> outcome;
    // Receiver of the connections below. It dies with the coroutine, so the abort() after a failed
    // try no longer reaches that try's handlers.
    QObject context;
    auto *ssl = tls ? qobject_cast<QSslSocket *>(socket.get()) : nullptr;
    if (ssl)
        QObject::connect(ssl, &QSslSocket::encrypted, &context, [outcome]() mutable { outcome.set(true); });
    else
        QObject::connect(socket.get(), &QAbstractSocket::connected, &context, [outcome]() mutable { outcome.set(true); });
    QObject::connect(socket.get(), &QAbstractSocket::errorOccurred, &context,
                     [outcome](QAbstractSocket::SocketError) mutable { outcome.set(false); });
    QObject::connect(socket.get(), &QAbstractSocket::stateChanged, &context,
                     [outcome](QAbstractSocket::SocketState s) mutable {
                         if (s == QAbstractSocket::UnconnectedState) outcome.set(false);
                     });
    if (ssl)
        QObject::connect(ssl, &QSslSocket::sslErrors, &context,
                         [outcome](const QList<QSslError> &) mutable { outcome.set(false); });
    const auto result = co_await outcome.wait();
    co_return result.value_or(false);
}

QCoro::Task<bool> connectAny(std::shared_ptr<QTcpSocket> socket, QList<QHostAddress> addresses, quint16 port) {
    for (const auto &address : addresses) {
        if (socket->property(kClosed).toBool()) break;
        // A QCoro task starts running when it is called, so the handlers are in place before
        // connectToHost can emit anything.
        auto connected = socketOutcome(socket);
        socket->connectToHost(address, port);
        if (co_await std::move(connected)) co_return true;
        socket->abort();
    }
    co_return false;
}

SocketAbortLink::SocketAbortLink(std::shared_ptr<QTcpSocket> socket, std::shared_ptr<AbortSignal> signal)
    : socket_(std::move(socket)), signal_(std::move(signal)), aborted_(std::make_shared<AbortSignal>()) {
    if (!signal_) return;
    // Captures the shared pointers and not `this`, so the callback keeps what it touches alive by
    // itself.
    abortId_ = signal_->onAbort([socket = socket_, aborted = aborted_] {
        closeSocket(*socket);
        aborted->abort();
    });
}

SocketAbortLink::~SocketAbortLink() {
    if (signal_ && abortId_) signal_->remove(abortId_);
}

void SocketAbortLink::close() const { closeSocket(*socket_); }

std::function<void(bool)> SocketAbortLink::closeLate() const {
    return [socket = socket_](bool) { closeSocket(*socket); };
}

}  // namespace orvo::NodeProbe
