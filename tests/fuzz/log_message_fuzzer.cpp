// libFuzzer entry for the provider message the runner sends to pull the extension's
// service log ("log:<cursor>"): the message reader and the reply, against a small ring
// of held lines and a small byte budget taken from the input. Besides crashes, leaks and
// undefined behaviour it stops on a broken promise: a message taken for "log:" that is
// not "log:" and an int64 (or the other way round), a reply that is not compact JSON
// {"next":…,"lines":[…]}, one beyond its budget, a "next" outside the ring's numbering,
// lines that are not the held ones from the cursor on, or another message answered with
// anything but its own bytes.
//
// Input: a flag byte, the budget, the lines (FuzzedDataProvider), then the message.

#include "wayvane/log_relay.h"
#include "tests/fuzz/broken_promise.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <fuzzer/FuzzedDataProvider.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using namespace orvo::wayvane;
using json = nlohmann::ordered_json;

namespace {

using orvo::fuzz::expect;

// The reply's fixed part as the relay counts it: {"next":,"lines":[]} and 20 characters
// kept for the number.
constexpr qsizetype kOverhead = 20 + 20;

// "log:" then an optional sign and one or more ASCII digits that fit an int64; read
// here without the relay's decoder or from_chars.
std::optional<qint64> expectedCursor(const QByteArray &message) {
    if (!message.startsWith("log:")) return std::nullopt;
    qsizetype at = 4;
    bool negative = false;
    if (at < message.size() && (message[at] == '+' || message[at] == '-')) negative = message[at++] == '-';
    if (at == message.size()) return std::nullopt;
    // Magnitudes up to 2^63 (the minimum's), tracked without overflow.
    const unsigned __int128 limit = (unsigned __int128)1 << 63;
    unsigned __int128 magnitude = 0;
    for (; at < message.size(); ++at) {
        const char c = message[at];
        if (c < '0' || c > '9') return std::nullopt;
        magnitude = magnitude * 10 + unsigned(c - '0');
        if (magnitude > limit) return std::nullopt;
    }
    if (!negative && magnitude == limit) return std::nullopt;
    return negative ? qint64(-(__int128)magnitude) : qint64(magnitude);
}

// A line as the reply carries it: invalid UTF-16 turns into what UTF-8 can hold.
QString asSent(const QString &line) { return QString::fromUtf8(line.toUtf8()); }

void checkReply(const QByteArray &reply, qint64 cursor, qsizetype budget, qint64 base, const QStringList &held) {
    const qint64 end = base + held.size();
    expect(reply.size() <= std::max(budget, kOverhead + 2), "reply beyond the byte budget");

    const json body = json::parse(reply.constBegin(), reply.constEnd(), nullptr, false);
    expect(!body.is_discarded() && body.is_object(), "reply is not a JSON object");
    expect(QByteArray::fromStdString(body.dump()) == reply, "reply is not compact JSON");
    expect(body.size() == 2 && body.begin().key() == "next" && std::next(body.begin()).key() == "lines",
           "reply members are not \"next\" then \"lines\"");
    expect(body["next"].is_number_integer(), "\"next\" is not an integer");
    expect(body["lines"].is_array(), "\"lines\" is not a list");
    const qint64 next = body["next"].get<qint64>();
    const json &lines = body["lines"];
    for (const auto &line : lines) expect(line.is_string(), "a line that is not text");

    const qint64 first = (cursor < base || cursor > end) ? base : cursor;
    expect(next >= base && next <= end, "\"next\" outside the ring's numbering");
    expect(next - first == qint64(lines.size()), "\"next\" does not follow the last line sent");
    expect(first == end || !lines.empty(), "a reply without lines while lines are held");
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const QString sent = QString::fromStdString(lines[i].get<std::string>());
        const QString &original = held[qsizetype(first - base) + qsizetype(i)];
        const QString wanted = asSent(original);
        if (sent == wanted) continue;
        // Only a line that alone exceeds the budget is cut, and it comes alone.
        expect(lines.size() == 1, "a line was changed in a reply of several");
        expect(wanted.startsWith(sent) || asSent(wanted.first(std::min(sent.size(), wanted.size()))) == sent,
               "a cut line is not the head of the held line");
        if (sent.isEmpty() && !original.isEmpty()) {
            // Cut to nothing only when not even its first character fits; a cut never
            // ends on a high surrogate, paired or not.
            const qsizetype head = original.at(0).isHighSurrogate() && original.size() > 1 ? 2 : 1;
            const qsizetype room = budget - kOverhead;
            expect(qsizetype(json(original.first(head).toStdString()).dump().size()) > room,
                   "a line cut to nothing while its first character fits the budget");
        }
    }
}

}  // namespace

// Qt is built without frame pointers, so allocation stacks that pass through it come out
// garbled and nearly all different, and keeping them costs more with every run. The
// allocation site and its caller are enough here; to see whole stacks for a finding, run
// its input again with ASAN_OPTIONS=malloc_context_size=30.
extern "C" const char *__asan_default_options() { return "malloc_context_size=2"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::uint8_t flags = input.ConsumeIntegral<std::uint8_t>();
    const bool enabled = !(flags & 0x01);
    // Lines dropped off the front, so the numbering starts later; costly, so not often.
    const bool fullRing = (flags & 0xe2) == 0xe2;
    const bool utf16Lines = flags & 0x04;   // lines read as UTF-16, lone surrogates included
    const bool cursorMessage = flags & 0x08;  // "log:" with a cursor near the ring
    const bool defaultBudget = flags & 0x10;
    const qsizetype budget =
        defaultBudget ? LogRelay::kReplyByteBudget : qsizetype(input.ConsumeIntegralInRange<std::uint16_t>(0, 2048));

    LogRelay relay;
    if (enabled) relay.enable();
    QStringList appended;
    if (fullRing) {
        // A few shared texts in turn keep a full ring cheap to build and still ordered.
        static const QStringList kFiller = [] {
            QStringList texts;
            for (int n = 0; n < 7; ++n) texts.append(QStringLiteral("[10:00:00.000] [I] filler %1").arg(n));
            QStringList lines;
            for (int n = 0; n < LogRelay::kCapacity + 8; ++n) lines.append(texts[n % texts.size()]);
            return lines;
        }();
        appended = kFiller.first(LogRelay::kCapacity + input.ConsumeIntegralInRange<int>(0, 8));
        for (const QString &line : appended) relay.relayAppend(line);
    }
    const int count = input.ConsumeIntegralInRange<int>(0, 12);
    for (int n = 0; n < count; ++n) {
        const std::string bytes = input.ConsumeRandomLengthString(512);
        const QString line = utf16Lines ? QString(reinterpret_cast<const QChar *>(bytes.data()), qsizetype(bytes.size() / 2))
                                        : QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
        relay.relayAppend(line);
        appended.append(line);
    }
    if (!enabled) appended.clear();

    // What the ring must hold: the last kCapacity lines appended while on, numbered from
    // the first line ever appended.
    const qint64 base = std::max<qint64>(0, appended.size() - LogRelay::kCapacity);
    const QStringList held = appended.mid(base);
    const LogRelay::Slice all = relay.relaySince(base);
    expect(all.next == base + held.size(), "the ring's next number is not the count of lines");
    expect(all.lines == held, "the ring does not hold the latest lines");

    QByteArray message;
    if (cursorMessage) {
        const qint64 offset = input.ConsumeIntegralInRange<qint64>(-3, 3);
        const qint64 anchor = input.ConsumeBool() ? base : base + held.size();
        message = "log:" + QByteArray::number(anchor + offset);
        message += QByteArray::fromStdString(input.ConsumeRemainingBytesAsString());
    } else {
        message = QByteArray::fromStdString(input.ConsumeRemainingBytesAsString());
    }

    const std::optional<qint64> cursor = LogRelay::parseLogMessage(message);
    const std::optional<qint64> wanted = expectedCursor(message);
    expect(cursor == wanted, "\"log:\" reading disagrees with \"log:\" and an int64");

    int calls = 0;
    std::optional<QByteArray> reply;
    relay.handleAppMessage(
        message,
        [&](std::optional<QByteArray> answer) {
            ++calls;
            reply = std::move(answer);
        },
        budget);
    expect(calls == 1, "a message not answered exactly once");
    expect(reply.has_value(), "a message answered with no data");
    if (!cursor) {
        expect(*reply == message, "another message not answered with its own bytes");
    } else {
        checkReply(*reply, *cursor, budget, base, held);
    }

    // Without a completion: reads, sends nothing, never fails.
    relay.handleAppMessage(message, LogRelay::Completion(), budget);
    return 0;
}
