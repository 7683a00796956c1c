/*
 * Checks how frames are cut out of a byte stream and how a socket link carries them. A frame is a
 * big-endian length, a header length, a JSON header and an optional body. The decoder tests feed
 * hand-made streams in pieces and look at the frames and rejection reasons collected. The link
 * tests hold the raw far end of a socket pair, and the link's handlers fill the fixture's fields
 * while waitUntil waits for a condition. In both halves a bad frame must cost only itself, so a
 * good frame usually follows the bad ones.
 */
#include "platform/netext/frame_codec.h"
#include "platform/netext/frame_link.h"
#include "tests/netext/log_capture.h"
#include "tests/support/run_task.h"

#include <QtCore/QtEndian>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/socket.h>
#include <unistd.h>

using namespace orvo::platform::netext;
using orvo::test::LogCapture;
using orvo::test::waitUntil;
using Json = nlohmann::ordered_json;

namespace {

QByteArray u32(quint32 v) {
    QByteArray out(4, '\0');
    qToBigEndian(v, out.data());
    return out;
}

// The first length counts the header-length field, the header and the body, but not itself: an
// 8-byte header without a body gives 12, then 8. No limit is applied here, so this can build
// frames that encodeFrame refuses.
QByteArray rawFrame(const QByteArray &header, const QByteArray &body = {}) {
    return u32(quint32(4 + header.size() + body.size())) + u32(quint32(header.size())) + header + body;
}

// What one stream produced: the frames in order of arrival and a reason for each frame turned
// down.
struct Decoded {
    std::vector<RawFrame> frames;
    std::vector<QString> rejections;
};

// One decoder sees all the pieces, so it must keep a half-received frame between calls. The chunk
// must be above zero or the loop does not advance; the last piece may be shorter.
Decoded decode(const QByteArray &stream, qsizetype chunk) {
    FrameDecoder decoder;
    Decoded out;
    for (qsizetype at = 0; at < stream.size(); at += chunk)
        decoder.feed(stream.mid(at, chunk), out.frames, out.rejections);
    return out;
}

}  // namespace

TEST(FrameDecoderTest, CutsStreamsIntoFramesWhateverTheChunking) {
    const QByteArray stream = encodeFrame(R"({"type":"a"})", "body-1") + encodeFrame(R"({"type":"b"})");
    // A chunk of 1 splits everything, 3 cuts through the first length field and 7 through the
    // second. The whole stream at once requires a single feed to deliver both frames.
    for (qsizetype chunk : {qsizetype(1), qsizetype(3), qsizetype(7), stream.size()}) {
        SCOPED_TRACE(chunk);
        const Decoded d = decode(stream, chunk);
        ASSERT_EQ(d.frames.size(), 2u);
        EXPECT_EQ(d.frames[0].header, R"({"type":"a"})");
        EXPECT_EQ(d.frames[0].body, "body-1");
        EXPECT_EQ(d.frames[1].header, R"({"type":"b"})");
        EXPECT_TRUE(d.frames[1].body.isEmpty());
        EXPECT_TRUE(d.rejections.empty());
    }
}

TEST(FrameDecoderTest, RejectsBadFramesAndKeepsTheFramesAfterThem) {
    const QByteArray good = encodeFrame(R"({"type":"ok"})");
    struct Case {
        const char *name;
        QByteArray bad;
        const char *why;
    };
    const quint32 over = quint32(kFrameLimit + 1);
    // Each bad frame carries as many bytes as its length announces. A length of 2 cannot even hold
    // the 4-byte header length. In the last case the frame has 8 bytes, 4 of them left for a
    // header that claims 100.
    const std::vector<Case> cases = {
        {"oversized", u32(over) + QByteArray(int(over), 'z'), "exceeds the limit"},
        {"too short", u32(2) + "ab", "too short"},
        {"header beyond the frame", u32(8) + u32(100) + "abcd", "claims a header"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Pieces of 5 bytes spread the small frames over several feeds; 64 KiB puts a small bad
        // frame and the good one into the same feed.
        for (qsizetype chunk : {qsizetype(5), qsizetype(64 * 1024)}) {
            const Decoded d = decode(c.bad + good, chunk);
            // Getting the good frame whole shows that skipping stopped exactly at the end of the
            // bad one.
            ASSERT_EQ(d.frames.size(), 1u);
            EXPECT_EQ(d.frames[0].header, R"({"type":"ok"})");
            ASSERT_EQ(d.rejections.size(), 1u);
            EXPECT_TRUE(d.rejections[0].contains(QLatin1String(c.why))) << d.rejections[0].toStdString();
        }
    }
}

TEST(FrameDecoderTest, SkipsAnOversizedFrameWithoutHoldingIt) {
    FrameDecoder decoder;
    std::vector<RawFrame> frames;
    std::vector<QString> rejections;
    // Only the length is sent at first, and the 8 MiB that follow are far from the announced 200
    // MiB, so the decoder is still skipping when it is checked.
    decoder.feed(u32(200 * 1024 * 1024), frames, rejections);
    for (int i = 0; i < 8; ++i) decoder.feed(QByteArray(1024 * 1024, 'q'), frames, rejections);
    EXPECT_EQ(decoder.bufferedBytes(), 0);
    EXPECT_TRUE(frames.empty());
    // The reason is given once for the frame, not again for each piece that is skipped.
    EXPECT_EQ(rejections.size(), 1u);
}

TEST(FrameDecoderTest, OnlyTheFirstFramesMayUseTheHandoffLimit) {
    // A start handed over with a configuration of a few megabytes: the first two frames
    // may be that large, whatever they hold; a large frame after them is skipped.
    const QByteArray configuration(3 * 1024 * 1024, 'c');
    const QByteArray large = encodeFrame(R"({"type":"start"})", configuration, kHandoffFrameLimit);
    ASSERT_FALSE(large.isEmpty());
    // The same frame is refused under the ordinary limit; an empty result is how encodeFrame says
    // no.
    EXPECT_TRUE(encodeFrame(R"({"type":"start"})", configuration).isEmpty());
    // The body alone fills the handoff limit, so the 4-byte header length and the 2-byte header
    // push it over.
    EXPECT_TRUE(encodeFrame("{}", QByteArray(int(kHandoffFrameLimit), 'x'), kHandoffFrameLimit).isEmpty());

    FrameDecoder decoder;
    // The allowance counts frames. Of the three equal large ones sent below, two pass and the
    // third is rejected; the small one after it is then decoded as the third result.
    decoder.allowLargeFirstFrames(2, kHandoffFrameLimit);
    std::vector<RawFrame> frames;
    std::vector<QString> rejections;
    for (qsizetype at = 0; at < 3 * large.size(); at += 64 * 1024)
        decoder.feed((large + large + large).mid(at, 64 * 1024), frames, rejections);
    decoder.feed(encodeFrame(R"({"type":"ok"})"), frames, rejections);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].body, configuration);
    EXPECT_EQ(frames[1].body, configuration);
    EXPECT_EQ(frames[2].header, R"({"type":"ok"})");
    ASSERT_EQ(rejections.size(), 1u);
    EXPECT_TRUE(rejections[0].contains(QLatin1String("exceeds the limit")));
}

TEST(FrameDecoderTest, EncoderRefusesWhatExceedsTheLimit) {
    // The limit covers 4 bytes of header length, 2 bytes of "{}" and the body. A body of the limit
    // minus 6 fits exactly, and one more byte is refused.
    EXPECT_TRUE(encodeFrame("{}", QByteArray(int(kFrameLimit - 4 - 2), 'x')).size() > 0);
    EXPECT_TRUE(encodeFrame("{}", QByteArray(int(kFrameLimit - 4 - 1), 'x')).isEmpty());
}

// Joins a FrameLink to a plain socket that plays the peer. The handlers only record, so a test can
// check what arrived, in which order, and how often closing was reported.
class FrameLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_), 0);
        // The link owns fds_[0] from here on; the fixture keeps and closes only fds_[1].
        link_ = std::make_unique<FrameLink>(fds_[0], QStringLiteral("the test peer"));
        link_->setMessageHandler([this](const Json &header, const QByteArray &body) {
            received_.emplace_back(header, body);
        });
        link_->setClosedHandler([this] { ++closed_; });
    }
    void TearDown() override {
        // The link goes first, so it does not see its peer close during teardown. A value of -1
        // below means that the test has closed the far end already.
        link_.reset();
        if (fds_[1] >= 0) ::close(fds_[1]);
    }
    // These writes block once the socket buffer is full, so this suits small frames. The test with
    // a large frame sends without blocking inside waitUntil, where the link gets its turn to read.
    void peerWrite(const QByteArray &bytes) {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fds_[1], bytes.constData() + done, size_t(bytes.size() - done));
            ASSERT_GT(n, 0);
            done += n;
        }
    }

    int fds_[2] = {-1, -1};
    std::unique_ptr<FrameLink> link_;
    std::vector<std::pair<Json, QByteArray>> received_;
    int closed_ = 0;
};

TEST_F(FrameLinkTest, DropsUndecodableHeadersAndStaysUp) {
    LogCapture log;
    QByteArray deep;
    for (int i = 0; i < 100; ++i) deep += "[";
    for (int i = 0; i < 100; ++i) deep += "]";
    // In order: no JSON, an array, an object without a type, a type that is no string, arrays
    // nested 100 deep, and a byte that is not valid UTF-8.
    const QByteArray headers[] = {"not json", "[1,2]", R"({"kind":"x"})", R"({"type":7})", deep, "{\"type\":\"\xff\"}"};
    for (const QByteArray &header : headers) peerWrite(rawFrame(header));
    // Bytes arrive in order on a stream, so once this frame is delivered the six before it have
    // been dealt with and the counts below are final.
    peerWrite(rawFrame(R"({"type":"ping","n":1})", "payload"));
    ASSERT_TRUE(waitUntil([&] { return !received_.empty(); }));
    ASSERT_EQ(received_.size(), 1u);
    EXPECT_EQ(received_[0].first["type"], "ping");
    EXPECT_EQ(received_[0].second, "payload");
    EXPECT_TRUE(link_->isOpen());
    int rejected = 0;
    for (const QString &line : log.lines())
        if (line.contains(QLatin1String("rejected a frame from the test peer"))) ++rejected;
    EXPECT_EQ(rejected, 6);
}

TEST_F(FrameLinkTest, SendsFramesThePeerCanDecode) {
    ASSERT_TRUE(link_->send(Json{{"type", "hello"}, {"id", 3}}, "abc"));
    std::vector<RawFrame> frames;
    std::vector<QString> rejections;
    FrameDecoder decoder;
    ASSERT_TRUE(waitUntil([&] {
        char buffer[256];
        // Reading must not block, or the link might not get to send. A frame longer than the
        // buffer collects in the decoder over several rounds.
        const ssize_t n = ::recv(fds_[1], buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) decoder.feed(QByteArray(buffer, int(n)), frames, rejections);
        return !frames.empty();
    }));
    EXPECT_EQ(Json::parse(frames[0].header.toStdString()), (Json{{"type", "hello"}, {"id", 3}}));
    EXPECT_EQ(frames[0].body, "abc");
}

// A handoff of megabytes arrives in many reads, each put straight into the room kept for
// it; its texts come back in place, and the frame behind it is read as any other.
TEST_F(FrameLinkTest, ReadsALargeFrameInPiecesAndTheFrameAfterIt) {
    link_->allowLargeFirstFrames(1, kHandoffFrameLimit);
    // The odd 17 bytes keep the size off round read sizes. The first byte differs from the rest,
    // so a text put back one place off would not compare equal.
    std::string config(3 * 1024 * 1024 + 17, 'c');
    config[0] = '{';
    // The header leaves "config" empty and lists under "texts" where the text belongs and how many
    // bytes of the body it takes. The link puts it back, and the handler sees the finished header
    // without the "texts" entry.
    const QByteArray stream = rawFrame(R"({"type":"configure","config":"","texts":[{"at":"/config","bytes":)" +
                                           QByteArray::number(qsizetype(config.size())) + "}]}",
                                       QByteArray::fromStdString(config)) +
                              rawFrame(R"({"type":"ping"})", "payload");
    // Kept outside the condition, because each round goes on from where the full socket stopped
    // the last one.
    qsizetype written = 0;
    ASSERT_TRUE(waitUntil([&] {
        while (written < stream.size()) {
            const ssize_t n = ::send(fds_[1], stream.constData() + written,
                                     size_t(std::min<qsizetype>(stream.size() - written, 100 * 1000)), MSG_DONTWAIT);
            if (n <= 0) break;
            written += n;
        }
        return received_.size() == 2;
    }));
    EXPECT_EQ(received_[0].first, (Json{{"type", "configure"}, {"config", config}}));
    EXPECT_EQ(received_[1].first, (Json{{"type", "ping"}}));
    EXPECT_EQ(received_[1].second, "payload");
    EXPECT_TRUE(link_->isOpen());
}

TEST_F(FrameLinkTest, RefusesOversizedFramesAndReportsThePeerClosing) {
    LogCapture log;
    // The body alone is as large as the limit, so any header puts the frame over it.
    EXPECT_FALSE(link_->send(Json{{"type", "big"}}, QByteArray(int(kFrameLimit), 'x')));
    EXPECT_TRUE(log.contains(QStringLiteral("not sent")));
    ::close(fds_[1]);
    // Keeps TearDown from closing the number again.
    fds_[1] = -1;
    ASSERT_TRUE(waitUntil([&] { return closed_ > 0; }));
    EXPECT_EQ(closed_, 1);
    EXPECT_FALSE(link_->isOpen());
    // After the close, send reports failure and does not reopen anything.
    EXPECT_FALSE(link_->send(Json{{"type", "late"}}));
}
