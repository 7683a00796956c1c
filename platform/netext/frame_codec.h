#pragma once

// The wire form between the runner and the tunnel extension: each frame is a 4-byte
// big-endian length, then that many bytes: a 4-byte big-endian header length, a JSON
// header (an object with a "type"), and an optional raw body. A frame is at most
// kFrameLimit bytes after its length prefix.

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <vector>

class QIODevice;

namespace orvo::platform::netext {

inline constexpr qsizetype kFrameLimit = 1024 * 1024;
// The frames that hand a start over to the extension ("configure", then "start") carry
// the proxy configuration, which may be as large as any outside document (16 MiB): they
// may hold that and room for the rest. Every other frame keeps kFrameLimit.
inline constexpr qsizetype kHandoffFrameLimit = 16 * 1024 * 1024 + 64 * 1024;

struct RawFrame {
    QByteArray header;
    QByteArray body;
};

// The bytes of one frame; empty when header and body together exceed the limit.
QByteArray encodeFrame(const QByteArray &header, const QByteArray &body = {}, qsizetype limit = kFrameLimit);

// Cuts a byte stream into frames. An oversized frame is skipped by its declared
// length without being held in memory, so one bad frame never costs the link.
class FrameDecoder {
public:
    // The next `count` frames may be up to `limit` bytes, the ones after them kFrameLimit.
    void allowLargeFirstFrames(int count, qsizetype limit) {
        largeFramesLeft_ = count;
        largeLimit_ = limit;
    }

    // Appends complete frames to `frames` and a sentence per rejected frame to
    // `rejections`; keeps an incomplete tail for the next call.
    void feed(const QByteArray &bytes, std::vector<RawFrame> &frames, std::vector<QString> &rejections);
    // The same for all that `device` has to read: the rest of a frame under way is read
    // straight into the room kept for it, not through a buffer of its own.
    void readFrom(QIODevice &device, std::vector<RawFrame> &frames, std::vector<QString> &rejections);

    qsizetype bufferedBytes() const { return buffer_.size(); }

private:
    void cutFrames(std::vector<RawFrame> &frames, std::vector<QString> &rejections);

    QByteArray buffer_;
    quint64 skipRemaining_ = 0;
    int largeFramesLeft_ = 0;
    qsizetype largeLimit_ = kFrameLimit;
};

}  // namespace orvo::platform::netext
