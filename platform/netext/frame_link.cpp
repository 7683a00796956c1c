/*
 * Runs one end of a connected local socket as a link that carries frames. Incoming bytes go
 * through the decoder in readAvailable, and handleFrame then parses each header, restores texts
 * kept in the body and calls the message handler; send goes the other way, from JSON to an encoded
 * frame. open_ is set once the descriptor is adopted and cleared in markClosed, where the
 * disconnect, error and close paths meet.
 */
#include "platform/netext/frame_link.h"

#include "platform/netext/json_value.h"
#include "platform/netext/provider_frames.h"

#include <QtCore/QPointer>
#include <QtNetwork/QLocalSocket>

#include <algorithm>

#include <nlohmann/json.hpp>

#include <unistd.h>

namespace orvo::platform::netext {

FrameLink::FrameLink(int fd, QString peer, QObject *parent) : QObject(parent), peer_(std::move(peer)) {
    socket_ = new QLocalSocket(this);
    // On failure the descriptor is closed here, since the link took ownership of it. The link then
    // stays closed, and the closed handler does not run.
    if (!socket_->setSocketDescriptor(qintptr(fd), QLocalSocket::ConnectedState, QIODevice::ReadWrite)) {
        qWarning("[Netext] cannot use the socket to %s: %s", qUtf8Printable(peer_),
                 qUtf8Printable(socket_->errorString()));
        ::close(fd);
        return;
    }
    open_ = true;
    connect(socket_, &QLocalSocket::readyRead, this, &FrameLink::readAvailable);
    connect(socket_, &QLocalSocket::disconnected, this, &FrameLink::markClosed);
    connect(socket_, &QLocalSocket::errorOccurred, this, [this](QLocalSocket::LocalSocketError error) {
        // The peer closing is an ordinary end and is not logged. One failure may raise both this
        // signal and disconnected; open_ makes the second markClosed do nothing.
        if (error != QLocalSocket::PeerClosedError)
            qWarning("[Netext] link to %s failed: %s", qUtf8Printable(peer_), qUtf8Printable(socket_->errorString()));
        markClosed();
    });
    // Bytes may already wait in the socket from before we watched it.
    QMetaObject::invokeMethod(this, &FrameLink::readAvailable, Qt::QueuedConnection);
}

FrameLink::~FrameLink() {
    // Cleared before the abort, which can emit disconnected and would otherwise call back into the
    // owner during destruction.
    onClosed_ = nullptr;
    onMessage_ = nullptr;
    if (socket_) socket_->abort();
}

bool FrameLink::isOpen() const { return open_; }

bool FrameLink::send(const nlohmann::ordered_json &header, const QByteArray &body) {
    if (!open_) return false;
    std::string text;
    try {
        // dump throws when a text is not valid UTF-8.
        text = header.dump();
    } catch (const std::exception &e) {
        qWarning("[Netext] frame to %s not sent: %s", qUtf8Printable(peer_), e.what());
        return false;
    }
    const QByteArray frame = encodeFrame(QByteArray::fromStdString(text), body, sendLimit_);
    // Empty can only mean too large, as a frame that fits has at least its two 4-byte lengths.
    if (frame.isEmpty()) {
        qWarning("[Netext] frame to %s not sent: %lld bytes exceed the limit of %lld bytes", qUtf8Printable(peer_),
                 qlonglong(text.size() + body.size() + 4), qlonglong(sendLimit_));
        return false;
    }
    return socket_->write(frame) == frame.size();
}

bool FrameLink::sendEncoded(const QByteArray &frame) {
    if (!open_ || frame.isEmpty()) return false;
    return socket_->write(frame) == frame.size();
}

void FrameLink::close() {
    if (!open_) return;
    socket_->disconnectFromServer();  // flushes what is queued first
    // With nothing left to write the socket may be down already; otherwise the disconnected signal
    // calls markClosed later.
    if (socket_->state() == QLocalSocket::UnconnectedState) markClosed();
}

void FrameLink::markClosed() {
    if (!open_) return;
    open_ = false;
    // The handler is moved to a local and called last, so it may delete this link.
    if (auto handler = std::move(onClosed_)) handler();
}

void FrameLink::readAvailable() {
    // The read queued by the constructor may find that readyRead has already emptied the socket.
    if (!socket_ || socket_->bytesAvailable() <= 0) return;
    std::vector<RawFrame> frames;
    std::vector<QString> rejections;
    decoder_.readFrom(*socket_, frames, rejections);
    for (const QString &why : rejections)
        qWarning("[Netext] rejected a frame from %s: %s", qUtf8Printable(peer_), qUtf8Printable(why));
    // Frames live in a local vector and self turns null if a handler deletes the link. A handler
    // that merely closes it still gets the rest of this batch.
    QPointer<FrameLink> self(this);
    for (const RawFrame &frame : frames) {
        handleFrame(frame);
        if (!self) return;  // a handler may end the link and its owner
    }
}

void FrameLink::handleFrame(const RawFrame &frame) {
    QString why;
    // The decoder has held the frame to its limit already.
    auto header = parseJsonCapped(frame.header, std::max(kFrameLimit, frame.header.size()), &why);
    // contains is asked before the index, so a missing "type" is not looked up. {"type":"start"}
    // passes, while {"type":5} is rejected.
    if (header && !(header->is_object() && header->contains("type") && (*header)["type"].is_string())) {
        why = QStringLiteral("the header is not an object with a text \"type\"");
        header.reset();
    }
    // Long texts came in the body; the handler sees the header as it was made.
    const bool textsInBody = header && header->contains("texts");
    if (textsInBody && !restoreTextsFromBody(*header, frame.body, &why, takeText_)) header.reset();
    if (!header) {
        qWarning("[Netext] rejected a frame from %s: %s", qUtf8Printable(peer_), qUtf8Printable(why));
        return;
    }
    // Calls a copy, so the handler may replace itself or delete the link while it runs. The body
    // is passed empty when its bytes were the header's texts.
    if (auto handler = onMessage_) handler(*header, textsInBody ? QByteArray() : frame.body);
}

}  // namespace orvo::platform::netext
