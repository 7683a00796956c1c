/*
 * Reads the service's time texts into UTC date-times and writes them back. parseServerTime does
 * the real parsing and reports failure as no value; the two wrappers differ in how they treat
 * absent and malformed text. What formatServerTime writes fits the pattern that parseServerTime
 * accepts.
 */
#include "app/service/api/server_time.h"

#include "app/service/core/clock.h"
#include "app/service/core/outside_json.h"

#include <QtCore/QRegularExpression>

namespace orvo {

namespace {

// The caller must make sure that the range lies inside the text and holds ASCII digits only;
// neither is checked.
int digits(const QString &s, int from, int count) {
    int n = 0;
    for (int i = from; i < from + count; ++i) n = n * 10 + (s[i].unicode() - '0');
    return n;
}

}  // namespace

QDateTime nowUtc() { return Clock::now().toUTC(); }

std::optional<QDateTime> parseServerTime(const QString &text) {
    // [0-9] rather than \d, which also takes digits of other scripts.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral(
        "([0-9]{4})-([0-9]{2})-([0-9]{2})"
        "(?:[Tt ]([0-9]{2}):([0-9]{2})(?::([0-9]{2})(?:\\.([0-9]{1,9}))?)?"
        "(?:([Zz])|([+-])([0-9]{2}):?([0-9]{2}))?)?")));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch()) return std::nullopt;
    // Groups that took no part in the match are empty and count as 0, so a date alone means
    // midnight and "10:30" means 10:30:00.
    auto number = [&m](int group) { return m.captured(group).isEmpty() ? 0 : m.captured(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    int ms = 0;
    // Padding on the right makes .5 into 500 milliseconds, not 5. Digits after the third are cut
    // off without rounding.
    if (const QString fraction = m.captured(7); !fraction.isEmpty())
        ms = digits(fraction.leftJustified(3, QLatin1Char('0')), 0, 3);
    const QTime clock(number(4), number(5), number(6), ms);
    // The pattern checks only the shape, so the 30th of February, hour 24 and second 60 are turned
    // away here.
    if (!date.isValid() || !clock.isValid()) return std::nullopt;
    int offsetSeconds = 0;
    // Group 9 is the sign. It is empty for "Z" and for a text without a zone, and both are read as
    // UTC.
    if (!m.captured(9).isEmpty()) {
        const int hours = number(10), minutes = number(11);
        if (hours > 23 || minutes > 59) return std::nullopt;
        offsetSeconds = (hours * 3600 + minutes * 60) * (m.captured(9) == QLatin1String("-") ? -1 : 1);
    }
    // The offset is subtracted to reach UTC: 10:00+08:00 has 28800 seconds and becomes 02:00.
    const QDateTime utc = QDateTime(date, clock, Qt::UTC).addSecs(-offsetSeconds);
    // An offset can carry a time out of the years formatServerTime writes as four
    // digits; such a time would not read back from the record's JSON form.
    if (utc.date().year() < 1 || utc.date().year() > 9999) return std::nullopt;
    return utc;
}

// Absent or empty text means now, but text that is present and malformed throws, so a bad time
// does not pass as the current one.
QDateTime parseServerTimeOrNow(const std::optional<QString> &text) {
    if (!text || text->isEmpty()) return nowUtc();
    if (auto parsed = parseServerTime(*text)) return *parsed;
    throw FormatError(QStringLiteral("Invalid date format: ") + *text);
}

// Absent, empty and malformed texts all give no value, so the caller cannot tell them apart.
std::optional<QDateTime> parseServerTimeUtc(const std::optional<QString> &text) {
    if (!text || text->isEmpty()) return std::nullopt;
    return parseServerTime(*text);
}

QString formatServerTime(const QDateTime &time) {
    if (!time.isValid()) return {};
    const QDateTime utc = time.toUTC();
    QString out = utc.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
    // Padded to three digits, since 7 milliseconds must be written as .007; whole seconds get no
    // fraction.
    if (const int ms = utc.time().msec(); ms != 0) out += QStringLiteral(".%1").arg(ms, 3, 10, QLatin1Char('0'));
    return out + QLatin1Char('Z');
}

}  // namespace orvo
