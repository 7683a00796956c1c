#pragma once

// How a notice's creation time reads: the date in the interface language's short date
// form and the time of day in the language's own clock, or in 24-hour form when the
// platform asks for it. The notices page and the dashboard's notice popup share these,
// so both show a notice alike.

#include <QtCore/QDateTime>
#include <QtCore/QLocale>
#include <QtCore/QString>

#include <optional>

class QObject;

namespace orvo {

// Whether times of day are written in 24-hour form: the platform's own setting (read from
// the system locale's time format) unless a test has set one (none: the platform again).
bool noticeUses24HourClock();
void setNoticeUses24HourClockForTesting(std::optional<bool> use24Hour);

// Whether a Qt time format writes the hour on the 24-hour clock.
bool isTwentyFourHourFormat(const QString &format);
// The same format with the hour on the 24-hour clock, two digits, and no day-period mark.
QString twentyFourHourFormat(const QString &format);
// The language's own format as Qt can write it: the flexible day period ("B") of the
// locale data becomes Qt's AM/PM.
QString languageTimeFormat(const QString &format);

// The locale whose formats stand for a catalogue language ("de", "zh" Traditional,
// "zh_SG" Simplified).
QLocale noticeFormatLocale(const QString &catalogueLocaleName);

// The hour (0-23) and minute as the language writes a time of day.
QString formatNoticeTimeOfDay(int hour, int minute, const QString &catalogueLocaleName);
// The same in the language of the nearest localization scope above the context (English
// without one).
QString formatNoticeTimeOfDay(int hour, int minute, const QObject *context);

// A notice's date line: the creation time in the local time zone, its date in the
// language's short form, " · ", then its time of day; empty for a notice without a time.
QString noticeDateLine(const QDateTime &createdAt, const QString &catalogueLocaleName);
QString noticeDateLine(const QDateTime &createdAt, const QObject *context);

}  // namespace orvo
