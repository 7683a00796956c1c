#pragma once

// One end of the runner ↔ extension socket: sends frames and hands over each valid
// received frame. Frames that do not decode are logged and dropped; the link stays up.

#include "platform/netext/frame_codec.h"
#include "platform/netext/provider_frames.h"

#include <QtCore/QObject>

#include <nlohmann/json_fwd.hpp>

#include <functional>

class QLocalSocket;

namespace orvo::platform::netext {

class FrameLink : public QObject {
public:
    using MessageHandler = std::function<void(const nlohmann::ordered_json &header, const QByteArray &body)>;

    // Takes ownership of `fd`, a connected stream socket. `peer` names the other side
    // in log lines.
    FrameLink(int fd, QString peer, QObject *parent = nullptr);
    ~FrameLink() override;

    bool isOpen() const;

    // The largest frame sent (kFrameLimit unless set).
    void setSendLimit(qsizetype limit) { sendLimit_ = limit; }
    // The next `count` frames taken in may be up to `limit` bytes, later ones kFrameLimit.
    void allowLargeFirstFrames(int count, qsizetype limit) { decoder_.allowLargeFirstFrames(count, limit); }

    // Queues one frame. False when the link is down or the frame exceeds the limit
    // (logged); nothing is sent then.
    bool send(const nlohmann::ordered_json &header, const QByteArray &body = {});
    // Queues one frame made by encodeFrame. False when the link is down.
    bool sendEncoded(const QByteArray &frame);

    // Sends what is queued, then closes. The closed handler runs once the link is down.
    void close();

    void setMessageHandler(MessageHandler handler) { onMessage_ = std::move(handler); }
    // Offered each long text of a frame before it is put back into the header (see
    // restoreTextsFromBody): a text taken stays in the body's bytes, not copied.
    void setTextTaker(TextTaker taker) { takeText_ = std::move(taker); }
    // Runs once, when the peer closes, the socket fails, or close() completes.
    void setClosedHandler(std::function<void()> handler) { onClosed_ = std::move(handler); }

private:
    void readAvailable();
    void handleFrame(const RawFrame &frame);
    void markClosed();

    QLocalSocket *socket_ = nullptr;
    QString peer_;
    FrameDecoder decoder_;
    qsizetype sendLimit_ = kFrameLimit;
    MessageHandler onMessage_;
    TextTaker takeText_;
    std::function<void()> onClosed_;
    bool open_ = false;
};

}  // namespace orvo::platform::netext
