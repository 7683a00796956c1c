/*
 * Checks the relay's line store and the message protocol on top of it. Lines go in through
 * relayAppend, which keeps them only after enable, and come out either directly with relaySince or
 * as JSON through handleAppMessage. The two share one cursor numbering: a cursor is the number of
 * the first line wanted, and "next" is the cursor to ask with afterwards. Lines are generated with
 * their own number in the text, so an expected result can be written as a range. Messages that are
 * not a well-formed "log:" request must come back byte for byte.
 */
#include "wayvane/log_relay.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>
#include <optional>
#include <vector>

namespace orvo::wayvane {
namespace {

QString lineNo(qint64 n) {
    return QStringLiteral("[10:00:00.000] [I] line %1").arg(n);
}

// Builds the expected lines of a half-open range: linesFrom(1, 3001) has 3000 entries, and equal
// bounds give an empty list.
QStringList linesFrom(qint64 first, qint64 endExclusive) {
    QStringList lines;
    for (qint64 n = first; n < endExclusive; ++n) lines.append(lineNo(n));
    return lines;
}

// A relay that took `total` lines, numbered from 0.
void fill(LogRelay &relay, qint64 total) {
    // enable must come first, since lines appended while the relay is off are not kept. With it,
    // the number in each line's text equals its cursor.
    relay.enable();
    for (qint64 n = 0; n < total; ++n) relay.relayAppend(lineNo(n));
}

// Collects answers in a list, so a test can tell one answer from none or from several. The
// completion holds a pointer to this object, which must therefore outlive it.
struct Answers {
    std::vector<std::optional<QByteArray>> received;
    LogRelay::Completion completion() {
        return [this](std::optional<QByteArray> data) { received.push_back(std::move(data)); };
    }
};

TEST(LogRelay, CursorsAgainstAFullRingWithDroppedLines) {
    LogRelay relay;
    fill(relay, 3100);  // base 100, 3000 held, next 3100

    // Cursor 3100 equals next, so nothing is new and linesFrom(3100, 3100) is empty. One further,
    // 3101, was never handed out, and the reader starts again from the oldest held line, 100.
    const struct {
        qint64 cursor;
        qint64 firstLine;
    } cases[] = {
        {3000, 3000}, {3099, 3099}, {3100, 3100}, {100, 100},
        // Outside the held range: everything still held.
        {50, 100}, {0, 100}, {-1, 100}, {3101, 100}, {4000, 100},
        {std::numeric_limits<qint64>::min(), 100}, {std::numeric_limits<qint64>::max(), 100},
    };
    for (const auto &c : cases) {
        const LogRelay::Slice slice = relay.relaySince(c.cursor);
        EXPECT_EQ(slice.next, 3100) << c.cursor;
        EXPECT_EQ(slice.lines, linesFrom(c.firstLine, 3100)) << c.cursor;
    }
}

TEST(LogRelay, TheLineBeyondTheBoundDropsExactlyTheOldest) {
    LogRelay relay;
    fill(relay, 3000);
    EXPECT_EQ(relay.relaySince(0).lines.size(), 3000);
    EXPECT_EQ(relay.relaySince(0).next, 3000);

    relay.relayAppend(lineNo(3000));
    const LogRelay::Slice slice = relay.relaySince(0);
    EXPECT_EQ(slice.next, 3001);
    EXPECT_EQ(slice.lines, linesFrom(1, 3001));
    // Reading removes nothing.
    EXPECT_EQ(relay.relaySince(1).lines, linesFrom(1, 3001));
}

TEST(LogRelay, HoldsNothingWhileOff) {
    LogRelay relay;
    relay.relayAppend(lineNo(0));
    EXPECT_FALSE(relay.isEnabled());
    // With nothing held, next is 0 whatever the cursor, so a reader with an old cursor such as 7
    // is brought back to the start.
    for (qint64 cursor : {qint64(0), qint64(7), qint64(-3)}) {
        const LogRelay::Slice slice = relay.relaySince(cursor);
        EXPECT_EQ(slice.next, 0);
        EXPECT_TRUE(slice.lines.isEmpty());
    }

    Answers answers;
    relay.handleAppMessage("log:7", answers.completion());
    ASSERT_EQ(answers.received.size(), 1u);
    ASSERT_TRUE(answers.received[0].has_value());
    EXPECT_EQ(*answers.received[0], QByteArray(R"({"next":0,"lines":[]})"));

    // Turning it on numbers from the first line that is then held.
    relay.enable();
    // The same text was appended while the relay was off. The expected list has a single entry, so
    // a line kept from then would show up as a second one.
    relay.relayAppend(lineNo(0));
    EXPECT_EQ(relay.relaySince(0).lines, linesFrom(0, 1));
}

TEST(LogRelay, AnswersLogMessagesWithCompactJson) {
    LogRelay relay;
    relay.enable();
    relay.relayAppend(QStringLiteral("[10:00:00.000] [I] first"));
    // Quotes, a backslash and characters beyond ASCII must survive escaping and parsing unchanged.
    relay.relayAppend(QStringLiteral("[10:00:00.001] [E] \"quoted\" \\ und grüße ✓"));

    // A sign and leading zeros are accepted: "+1" and "0001" both read as 1, "-0" as 0. Cursors
    // below 0 or above 2 are outside the range and give both lines, up to the ends of int64.
    const struct {
        QByteArray message;
        qint64 next;
        QStringList lines;
    } cases[] = {
        {"log:0", 2, relay.relaySince(0).lines},
        {"log:1", 2, relay.relaySince(1).lines},
        {"log:+1", 2, relay.relaySince(1).lines},
        {"log:2", 2, {}},
        {"log:-1", 2, relay.relaySince(0).lines},
        {"log:-0", 2, relay.relaySince(0).lines},
        {"log:0001", 2, relay.relaySince(1).lines},
        {"log:9223372036854775807", 2, relay.relaySince(0).lines},
        {"log:-9223372036854775808", 2, relay.relaySince(0).lines},
    };
    for (const auto &c : cases) {
        Answers answers;
        relay.handleAppMessage(c.message, answers.completion());
        ASSERT_EQ(answers.received.size(), 1u) << c.message.toStdString();
        ASSERT_TRUE(answers.received[0].has_value()) << c.message.toStdString();
        const QByteArray reply = *answers.received[0];
        // Neither held line contains a newline or a colon followed by a space, so finding either
        // in the reply would mean that the JSON was printed with spacing.
        EXPECT_FALSE(reply.contains('\n')) << reply.toStdString();
        EXPECT_FALSE(reply.contains(": ")) << reply.toStdString();

        const auto body = nlohmann::json::parse(reply.toStdString());
        ASSERT_TRUE(body.is_object());
        // Just "next" and "lines"; a further key would fail here.
        EXPECT_EQ(body.size(), 2u);
        EXPECT_EQ(body.at("next").get<qint64>(), c.next) << c.message.toStdString();
        QStringList lines;
        for (const auto &line : body.at("lines")) lines.append(QString::fromStdString(line.get<std::string>()));
        EXPECT_EQ(lines, c.lines) << c.message.toStdString();
    }
}

// A request is "log:", at most one sign, then ASCII digits that fit an int64, with nothing before
// or after. Each case breaks one of these rules, and none may be read as a cursor or answered with
// an error.
TEST(LogRelay, EchoesEveryOtherMessageUnchanged) {
    LogRelay relay;
    fill(relay, 5);
    const QByteArray cases[] = {
        "log:",
        "log: 5",
        "log:5 ",
        " log:5",
        "LOG:5",
        "Log:5",
        "log:abc",
        "log:5x",
        "log:0x10",
        "log:1e3",
        "log:+",
        "log:-",
        "log:+-5",
        "log:-+5",
        "log:++5",
        "log:9223372036854775808",    // one past the int64 maximum
        "log:-9223372036854775809",   // one past the int64 minimum
        "log:99999999999999999999999",
        "log:\xEF\xBC\x95",           // a full-width digit
        "log:5\xFF",                  // not UTF-8
        "\xFF\xFElog:5",
        "\xEF\xBB\xBFlog:5",          // a byte-order mark is a character of the message
        QByteArray("log:5\0", 6),
        "hello",
        "",
    };
    // The comparison is on whole byte arrays, so the embedded zero byte and the bytes that are not
    // UTF-8 have to come back as well.
    for (const QByteArray &message : cases) {
        Answers answers;
        relay.handleAppMessage(message, answers.completion());
        ASSERT_EQ(answers.received.size(), 1u) << message.toStdString();
        ASSERT_TRUE(answers.received[0].has_value()) << message.toStdString();
        EXPECT_EQ(*answers.received[0], message) << message.toStdString();
    }
}

// An empty completion leaves nobody to answer. Both a log request and an echo must cope with that,
// and the held lines stay as they were.
TEST(LogRelay, WithoutACompletionReadsAndSendsNothing) {
    LogRelay relay;
    fill(relay, 3);
    relay.handleAppMessage("log:0", {});
    relay.handleAppMessage("other", {});
    EXPECT_EQ(relay.relaySince(0).lines, linesFrom(0, 3));
}

}  // namespace
}  // namespace orvo::wayvane
