/*
 * Builds length-prefixed frames and cuts them back out of a stream that may arrive in pieces of
 * any size. feed and readFrom both add bytes to buffer_ and leave it to cutFrames to take out what
 * is complete. Between calls buffer_ holds the unfinished tail, skipRemaining_ the bytes of a
 * rejected frame still to be thrown away, and largeFramesLeft_ how many coming frames may use the
 * larger limit.
 */
#include "platform/netext/frame_codec.h"

#include <QtCore/QIODevice>
#include <QtCore/QtEndian>

#include <algorithm>

namespace orvo::platform::netext {

namespace {
void putU32(QByteArray &out, quint32 value) {
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}
quint32 getU32(const char *p) { return qFromBigEndian<quint32>(p); }
}  // namespace

QByteArray encodeFrame(const QByteArray &header, const QByteArray &body, qsizetype limit) {
    // The length leaves out its own 4 bytes: a header of 10 and a body of 5 give a length of 19,
    // which is held against the limit, and 23 bytes in all.
    const qint64 length = 4 + qint64(header.size()) + body.size();
    if (length > limit) return {};
    QByteArray out;
    out.reserve(4 + length);
    putU32(out, quint32(length));
    putU32(out, quint32(header.size()));
    out.append(header);
    out.append(body);
    return out;
}

void FrameDecoder::feed(const QByteArray &bytes, std::vector<RawFrame> &frames, std::vector<QString> &rejections) {
    buffer_.append(bytes);
    cutFrames(frames, rejections);
}

void FrameDecoder::readFrom(QIODevice &device, std::vector<RawFrame> &frames, std::vector<QString> &rejections) {
    for (;;) {
        const qint64 available = device.bytesAvailable();
        if (available <= 0) return;
        // A frame under way has its whole room already (see the end of cutFrames).
        const qsizetype whole = skipRemaining_ == 0 && buffer_.size() >= 4 ? 4 + qsizetype(getU32(buffer_.constData())) : 0;
        // With 300 bytes of a 1004-byte frame buffered and 2000 waiting, 704 are read in place and
        // the frame is cut; the other 1296 then go through feed, as no length is known.
        if (whole <= buffer_.size() || whole > buffer_.capacity()) {
            feed(device.readAll(), frames, rejections);
            return;
        }
        const qsizetype had = buffer_.size();
        const qsizetype want = qsizetype(std::min<qint64>(available, qint64(whole - had)));
        buffer_.resize(had + want);
        const qint64 got = device.read(buffer_.data() + had, want);
        // Cuts the buffer back to what really arrived; a failed read returns -1 and counts as
        // nothing.
        buffer_.resize(had + qsizetype(std::max<qint64>(got, 0)));
        if (got <= 0) return;
        cutFrames(frames, rejections);
    }
}

void FrameDecoder::cutFrames(std::vector<RawFrame> &frames, std::vector<QString> &rejections) {
    qsizetype pos = 0;
    for (;;) {
        if (skipRemaining_ > 0) {
            const qsizetype available = buffer_.size() - pos;
            // If 2,000,000 bytes are to be skipped and 500 are here, those 500 are consumed and
            // 1,999,500 stay for later calls.
            const qsizetype skip = qsizetype(std::min<quint64>(skipRemaining_, quint64(available)));
            pos += skip;
            skipRemaining_ -= quint64(skip);
            if (skipRemaining_ > 0) break;
        }
        if (buffer_.size() - pos < 4) break;
        const quint32 length = getU32(buffer_.constData() + pos);
        const qsizetype limit = largeFramesLeft_ > 0 ? largeLimit_ : kFrameLimit;
        // Decided from the length alone, before the body has arrived. A rejected frame uses up a
        // large-frame allowance too, because the allowance counts frames and not successes.
        if (qsizetype(length) > limit) {
            if (largeFramesLeft_ > 0) --largeFramesLeft_;
            rejections.push_back(QStringLiteral("frame of %1 bytes exceeds the limit of %2 bytes; skipped")
                                     .arg(length)
                                     .arg(limit));
            pos += 4;
            skipRemaining_ = length;
            continue;
        }
        if (length < 4) {
            if (largeFramesLeft_ > 0) --largeFramesLeft_;
            rejections.push_back(QStringLiteral("frame of %1 bytes is too short for a header; skipped").arg(length));
            pos += 4;
            skipRemaining_ = length;
            continue;
        }
        // An incomplete frame leaves the allowance untouched, so the same limit applies when it is
        // looked at again.
        if (buffer_.size() - pos < 4 + qsizetype(length)) break;
        if (largeFramesLeft_ > 0) --largeFramesLeft_;
        const char *frame = buffer_.constData() + pos + 4;
        const quint32 headerLength = getU32(frame);
        // The length is at least 4 here, so the subtraction cannot wrap.
        if (headerLength > length - 4) {
            rejections.push_back(
                QStringLiteral("frame of %1 bytes claims a header of %2 bytes; skipped").arg(length).arg(headerLength));
        } else {
            RawFrame out;
            out.header = QByteArray(frame + 4, headerLength);
            if (pos == 0 && 4 + qsizetype(length) == buffer_.size()) {
                // The buffer holds this frame and nothing else (a large one that came in
                // pieces): its body is the buffer itself, without a copy of megabytes.
                out.body = std::move(buffer_);
                // Drops the two 4-byte lengths and the header, which had to be copied out before
                // this shifts the bytes.
                out.body.remove(0, 8 + qsizetype(headerLength));
                buffer_ = QByteArray();
            } else {
                out.body = QByteArray(frame + 4 + headerLength, length - 4 - headerLength);
            }
            frames.push_back(std::move(out));
        }
        // If the buffer was moved away, pos now lies past its end: the size check above turns
        // negative and ends the loop, and the remove below does nothing.
        pos += 4 + length;
    }
    buffer_.remove(0, pos);
    // A frame under way is given its whole room at once, rather than growing with every
    // piece that arrives.
    if (skipRemaining_ == 0 && buffer_.size() >= 4) {
        // Only a length that passed the limit check gets this far, so a peer cannot make the
        // buffer reserve more than the limit plus 4 bytes.
        const qsizetype whole = 4 + qsizetype(getU32(buffer_.constData()));
        if (whole > buffer_.capacity()) buffer_.reserve(whole);
    }
}

}  // namespace orvo::platform::netext
