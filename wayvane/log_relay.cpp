#include "wayvane/log_relay.h"

#include <QtCore/QStringDecoder>

#include <nlohmann/json.hpp>

#include <charconv>

namespace orvo::wayvane {

void LogRelay::enable() {
    std::lock_guard lock(relayLock_);
    relayEnabled_ = true;
}

bool LogRelay::isEnabled() const {
    std::lock_guard lock(relayLock_);
    return relayEnabled_;
}

void LogRelay::relayAppend(const QString &line) {
    std::lock_guard lock(relayLock_);
    if (!relayEnabled_) return;
    relayLines_.push_back(line);
    while (qsizetype(relayLines_.size()) > kCapacity) {
        relayLines_.pop_front();
        ++relayBase_;
    }
}

LogRelay::Slice LogRelay::relaySince(qint64 cursor) const {
    std::lock_guard lock(relayLock_);
    Slice slice;
    const qint64 end = relayBase_ + qint64(relayLines_.size());
    slice.next = end;
    // A cursor outside the held range (lines dropped meanwhile, a negative one, or
    // one from an earlier process) starts over with everything still held.
    const qint64 from = (cursor < relayBase_ || cursor > end) ? relayBase_ : cursor;
    slice.lines.reserve(end - from);
    for (auto it = relayLines_.begin() + (from - relayBase_); it != relayLines_.end(); ++it)
        slice.lines.append(*it);
    return slice;
}

std::optional<qint64> LogRelay::parseLogMessage(const QByteArray &message) {
    // Keep an initial byte-order mark as a character, so it cannot pass for "log:".
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    const QString text = decoder(message);
    if (decoder.hasError()) return std::nullopt;
    if (!text.startsWith(QLatin1String("log:"))) return std::nullopt;

    // After the prefix: an optional sign, then one or more ASCII digits, nothing else.
    const char *const signAt = message.constData() + 4;
    const char *const last = message.constData() + message.size();
    const char *digits = signAt;
    if (digits != last && (*digits == '+' || *digits == '-')) ++digits;
    if (digits == last) return std::nullopt;
    for (const char *c = digits; c != last; ++c)
        if (*c < '0' || *c > '9') return std::nullopt;
    // from_chars reads a '-' itself (so the int64 minimum still fits) but no '+'.
    qint64 value = 0;
    const char *const from = (*signAt == '-') ? signAt : digits;
    const auto [ptr, ec] = std::from_chars(from, last, value, 10);
    if (ec != std::errc() || ptr != last) return std::nullopt;
    return value;
}

namespace {

using Json = nlohmann::ordered_json;

// The compact JSON size of a text: quotes and escapes included.
qsizetype encodedSize(const std::string &text) { return qsizetype(Json(text).dump().size()); }

// The longest head of `line` whose encoded form takes at most `room` bytes.
std::string cutToFit(const QString &line, qsizetype room) {
    qsizetype keep = line.size();
    std::string text = line.toStdString();
    while (keep > 0 && encodedSize(text) > room) {
        keep = keep * 3 / 4;
        // Never split a surrogate pair.
        if (keep > 0 && line.at(keep - 1).isHighSurrogate()) --keep;
        text = line.first(keep).toStdString();
    }
    return encodedSize(text) <= room ? text : std::string();
}

}  // namespace

void LogRelay::handleAppMessage(const QByteArray &message, const Completion &completion,
                                qsizetype byteBudget) const {
    const auto answer = [&](std::optional<QByteArray> data) {
        if (completion) completion(std::move(data));
    };

    const std::optional<qint64> cursor = parseLogMessage(message);
    if (!cursor) {
        answer(message);
        return;
    }
    const Slice slice = relaySince(*cursor);
    if (!completion) return;

    std::optional<QByteArray> reply;
    try {
        // {"next":<up to 20 characters>,"lines":[...]}
        const qsizetype frame = qsizetype(std::string(R"({"next":,"lines":[]})").size()) + 20;
        qsizetype used = frame;
        const qint64 first = slice.next - qint64(slice.lines.size());
        qint64 next = first;
        Json lines = Json::array();
        for (const QString &line : slice.lines) {
            std::string text = line.toStdString();
            const qsizetype separator = lines.empty() ? 0 : 1;
            const qsizetype size = encodedSize(text) + separator;
            if (used + size > byteBudget) {
                if (!lines.empty()) break;
                // A line that alone exceeds the budget would hold the cursor for good.
                text = cutToFit(line, byteBudget - used);
                lines.push_back(std::move(text));
                ++next;
                break;
            }
            used += size;
            lines.push_back(std::move(text));
            ++next;
        }
        const Json body = {{"next", next}, {"lines", std::move(lines)}};
        reply = QByteArray::fromStdString(body.dump());
    } catch (...) {
        reply.reset();
    }
    answer(std::move(reply));
}

}  // namespace orvo::wayvane
