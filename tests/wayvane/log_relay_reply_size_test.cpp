// A "log:" reply must fit one frame to the runner, however long the held lines are,
// and the runner must still get every line by following "next".

#include "platform/netext/frame_codec.h"
#include "wayvane/log_relay.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace orvo::wayvane {
namespace {

// next stays -1 and lines stays empty when the reply could not be read as a JSON object.
struct Reply {
    QByteArray body;
    qint64 next = -1;
    QStringList lines;
};

// Sends "log:" and the cursor, then unpacks the answer. The completion writes into the local reply
// by reference and the body is read right after the call, so this relies on the relay answering
// before handleAppMessage returns.
Reply ask(const LogRelay &relay, qint64 cursor) {
    Reply reply;
    relay.handleAppMessage("log:" + QByteArray::number(cursor), [&](std::optional<QByteArray> data) {
        EXPECT_TRUE(data.has_value());
        reply.body = data.value_or(QByteArray());
    });
    // With exceptions off, a malformed body gives a value that is not an object, so it shows as a
    // failed check and not as an exception.
    const auto json = nlohmann::json::parse(reply.body.toStdString(), nullptr, false);
    EXPECT_TRUE(json.is_object());
    if (!json.is_object()) return reply;
    reply.next = json.value("next", qint64(-1));
    for (const auto &line : json["lines"]) reply.lines.append(QString::fromStdString(line.get<std::string>()));
    return reply;
}

// As the extension's host sends a reply: a header and the reply as the body.
bool fitsOneFrame(const QByteArray &body) {
    // The id is the largest int64, the longest a non-negative id can get, so a body that passes
    // here also fits with any shorter id.
    const QByteArray header = R"({"type":"reply","id":9223372036854775807,"hasData":true})";
    return !platform::netext::encodeFrame(header, body).isEmpty();
}

TEST(LogRelayReplySize, AFullRingOfLongLinesArrivesWholeOverSeveralReplies) {
    LogRelay relay;
    relay.enable();
    // Quotes and control characters grow when escaped; the budget counts them so.
    const QString filler = QString(QStringLiteral("\"\x01\\ü")).repeated(300);
    // 3100 lines go past the capacity, so the first ones are dropped and the ring is full. Each
    // filler group of 4 characters takes at least 12 bytes in JSON (2 + 6 + 2 + 2), so a line
    // needs more than 3600 bytes.
    for (int n = 0; n < 3100; ++n)
        relay.relayAppend(QStringLiteral("[10:00:00.000] [I] line %1 ").arg(n) + filler);
    // The reference for the comparison below: relaySince has no byte budget and gives all held
    // lines at once.
    const LogRelay::Slice held = relay.relaySince(0);
    ASSERT_EQ(held.lines.size(), LogRelay::kCapacity);

    QStringList received;
    qint64 cursor = 0;
    int replies = 0;
    // The limit of 100 ends the test if the cursor ever stops moving.
    for (; replies < 100; ++replies) {
        const Reply reply = ask(relay, cursor);
        EXPECT_LE(reply.body.size(), LogRelay::kReplyByteBudget);
        EXPECT_TRUE(fitsOneFrame(reply.body)) << reply.body.size();
        // An empty reply means the cursor has caught up, and it must then name the same next as
        // the unbounded read.
        if (reply.lines.isEmpty()) {
            EXPECT_EQ(reply.next, held.next);
            break;
        }
        received += reply.lines;
        cursor = reply.next;
    }
    // The break comes before the increment, so replies counts just those that carried lines.
    EXPECT_GT(replies, 1) << "the ring does not fit one reply, so it takes several";
    EXPECT_EQ(received, held.lines);
}

TEST(LogRelayReplySize, ALineLongerThanTheBudgetIsCutAndTheCursorMovesOn) {
    LogRelay relay;
    relay.enable();
    relay.relayAppend(QStringLiteral("[10:00:00.000] [I] short"));
    // Two MiB in a single line, so it cannot go out whole even with a reply to itself.
    relay.relayAppend(QStringLiteral("[10:00:00.001] [I] ") + QString(2 * 1024 * 1024, QLatin1Char('x')));
    relay.relayAppend(QStringLiteral("[10:00:00.002] [I] after"));

    // The long second line is left out and not cut here: a reply that already has a line ends
    // before one that does not fit.
    const Reply first = ask(relay, 0);
    EXPECT_EQ(first.next, 1);
    EXPECT_EQ(first.lines, QStringList{QStringLiteral("[10:00:00.000] [I] short")});

    const Reply cut = ask(relay, 1);
    EXPECT_TRUE(fitsOneFrame(cut.body));
    // The cursor passes the cut line, so its tail is given up. Staying at 1 would fetch the same
    // line for ever.
    EXPECT_EQ(cut.next, 2);
    ASSERT_EQ(cut.lines.size(), 1);
    EXPECT_TRUE(cut.lines[0].startsWith(QStringLiteral("[10:00:00.001] [I] xxx")));
    EXPECT_GT(cut.lines[0].size(), 512 * 1024);

    const Reply last = ask(relay, 2);
    EXPECT_EQ(last.next, 3);
    EXPECT_EQ(last.lines, QStringList{QStringLiteral("[10:00:00.002] [I] after")});
}

TEST(LogRelayReplySize, ASmallBudgetHoldsWholeLinesOnly) {
    LogRelay relay;
    relay.enable();
    for (int n = 0; n < 10; ++n) relay.relayAppend(QStringLiteral("line %1").arg(n));
    // {"next":…,"lines":[…]} with 20 characters kept for "next": room for three lines.
    const qsizetype budget = qsizetype(std::string(R"({"next":,"lines":[]})").size()) + 20 + 3 * 8 + 2;
    // The budget is 20 + 20 + 24 + 2 = 66 bytes: frame, reserve for "next", three quoted lines of
    // 8, two commas. A fourth line needs 9 more. The real reply is 47 bytes and would have room
    // for it, so the reserve is what stops it.
    QByteArray body;
    relay.handleAppMessage("log:4", [&](std::optional<QByteArray> data) { body = data.value_or(QByteArray()); }, budget);
    EXPECT_EQ(body, QByteArray(R"({"next":7,"lines":["line 4","line 5","line 6"]})"));
}

}  // namespace
}  // namespace orvo::wayvane
