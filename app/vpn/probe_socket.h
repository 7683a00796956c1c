#pragma once

// The socket stages a node probe and a server ping have in common: the host's addresses,
// a connection to the first address that takes it, and the socket's closing tied to the
// job's abort.

#include "app/vpn/cancel_token.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class QHostAddress;
class QTcpSocket;

namespace orvo::NodeProbe {

// The host's addresses through the resolver seam (a literal stands for itself); empty
// when there are none. Failures are answers here, not exceptions: a probe that fails is
// the common case, and every throw would bring the unwinder and its tables into memory.
QCoro::Task<QList<QHostAddress>> resolveHost(QString host);

// True once the socket is connected (with `tls`, once its session is encrypted); false
// on an error, a refused certificate or a drop to unconnected.
QCoro::Task<bool> socketOutcome(std::shared_ptr<QTcpSocket> socket, bool tls = false);

// The addresses in order until one takes the connection, none after the socket was
// closed through its link; false when none does.
QCoro::Task<bool> connectAny(std::shared_ptr<QTcpSocket> socket, QList<QHostAddress> addresses, quint16 port);

// One socket carries every stage of a job, so closing it ends whichever stage is under
// way. The job's abort closes it and raises aborted(), which the stages race against;
// the tie to the job's signal ends with the link.
class SocketAbortLink {
public:
    SocketAbortLink(std::shared_ptr<QTcpSocket> socket, std::shared_ptr<AbortSignal> signal);
    ~SocketAbortLink();
    SocketAbortLink(const SocketAbortLink &) = delete;
    SocketAbortLink &operator=(const SocketAbortLink &) = delete;

    void close() const;
    // For a race: a connection that arrives after the race was decided is closed.
    std::function<void(bool)> closeLate() const;
    const std::shared_ptr<AbortSignal> &aborted() const { return aborted_; }

private:
    std::shared_ptr<QTcpSocket> socket_;
    std::shared_ptr<AbortSignal> signal_;
    std::shared_ptr<AbortSignal> aborted_;
    AbortSignal::Id abortId_ = 0;
};

}  // namespace orvo::NodeProbe
