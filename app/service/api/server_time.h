#pragma once

// The service's times: how they are read and written, and the wall-clock time they are
// compared with.

#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <optional>

namespace orvo {

// The current wall-clock time (orvo::Clock) in UTC.
QDateTime nowUtc();

// The one reader of the service's times. ISO-8601: a date, optionally "T" (or a blank)
// and hh:mm[:ss[.f]] with 1 to 9 fraction digits (kept to the millisecond), then "Z",
// "±hh:mm", "±hhmm" or nothing; a text without a zone is UTC. The result is in UTC,
// in the years 0001 to 9999 that formatServerTime writes. Answers none for anything else.
std::optional<QDateTime> parseServerTime(const QString &text);

// None or empty text -> now (UTC); a text that is not a time throws FormatError.
QDateTime parseServerTimeOrNow(const std::optional<QString> &text);
// None, empty or unreadable text -> none. Never throws.
std::optional<QDateTime> parseServerTimeUtc(const std::optional<QString> &text);
// The time in UTC as "yyyy-MM-ddTHH:mm:ss[.zzz]Z", the milliseconds only when not zero,
// so parseServerTime reads it back to the same instant.
QString formatServerTime(const QDateTime &time);

}  // namespace orvo
