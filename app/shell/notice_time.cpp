/*
 * Turns a notice's creation time into text by editing Qt time-format patterns and letting QLocale
 * fill them in. The catalogue name is mapped to a locale, and that locale's short pattern is
 * rewritten either for the 24-hour clock or for the language's own. Which of the two applies comes
 * from the system locale, not the catalogue's, unless a forced value shared by the whole process
 * overrides it. The overloads that take a context look up the catalogue name first and then follow
 * the same path.
 */
#include "app/shell/notice_time.h"

#include "app/l10n/app_localizations.h"

namespace orvo {

namespace {

// Empty means the system locale decides; a value put here stays in force until it is set back to
// empty.
std::optional<bool> &forced24Hour() {
    static std::optional<bool> forced;
    return forced;
}

// "AP", "ap", "A" and "a" are Qt's day period; "B" and "b" are the locale data's flexible
// day period, which Qt writes out as a letter.
bool isDayPeriodLetter(QChar c) {
    return c == u'a' || c == u'A' || c == u'p' || c == u'P' || c == u'b' || c == u'B';
}

QString catalogueLocaleOf(const QObject *context) {
    if (const auto strings = AppLocalizations::of(context)) return strings->localeName();
    return QStringLiteral("en");
}

}  // namespace

// Needs an H and no day-period mark outside quotes, so "HH:mm" passes while "h:mm AP" and "H:mm
// AP" do not. A doubled quote flips the flag twice and leaves it as it was.
bool isTwentyFourHourFormat(const QString &format) {
    bool quoted = false;
    bool twentyFour = false;
    bool dayPeriod = false;
    for (QChar c : format) {
        if (c == u'\'') {
            quoted = !quoted;
            continue;
        }
        if (quoted) continue;
        if (c == u'H') twentyFour = true;
        else if (c == u'a' || c == u'A' || c == u'b' || c == u'B') dayPeriod = true;
    }
    return twentyFour && !dayPeriod;
}

QString twentyFourHourFormat(const QString &format) {
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == u'\'') {
            quoted = !quoted;
            out += c;
            continue;
        }
        if (quoted) {
            out += c;
            continue;
        }
        // A run of hour letters in either case becomes one "HH", so "h" and "hh" give the same
        // result.
        if (c == u'h' || c == u'H') {
            while (i + 1 < format.size() && (format.at(i + 1) == u'h' || format.at(i + 1) == u'H')) ++i;
            out += QStringLiteral("HH");
        } else if (isDayPeriodLetter(c)) {
            continue;
        } else {
            out += c;
        }
    }
    // Dropping the mark leaves its space behind: "h:mm AP" is "HH:mm " by now and is trimmed to
    // "HH:mm".
    return out.simplified();
}

QString languageTimeFormat(const QString &format) {
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == u'\'') quoted = !quoted;
        // The whole run is consumed, so "BBBB" gives one "AP" and not four.
        if (!quoted && (c == u'b' || c == u'B')) {
            while (i + 1 < format.size() && (format.at(i + 1) == u'b' || format.at(i + 1) == u'B')) ++i;
            out += QStringLiteral("AP");
            continue;
        }
        out += c;
    }
    return out;
}

bool noticeUses24HourClock() {
    if (forced24Hour()) return *forced24Hour();
    return isTwentyFourHourFormat(QLocale::system().timeFormat(QLocale::ShortFormat));
}

void setNoticeUses24HourClockForTesting(std::optional<bool> use24Hour) { forced24Hour() = use24Hour; }

QLocale noticeFormatLocale(const QString &catalogueLocaleName) {
    // The toolkit's own names for the two Chinese scripts, as the shell sets them.
    if (catalogueLocaleName == QLatin1String("zh")) return QLocale(QStringLiteral("zh_TW"));
    if (catalogueLocaleName == QLatin1String("zh_SG")) return QLocale(QStringLiteral("zh_CN"));
    return QLocale(catalogueLocaleName);
}

QString formatNoticeTimeOfDay(int hour, int minute, const QString &catalogueLocaleName) {
    const QLocale locale = noticeFormatLocale(catalogueLocaleName);
    QString format = locale.timeFormat(QLocale::ShortFormat);
    format = noticeUses24HourClock() ? twentyFourHourFormat(format) : languageTimeFormat(format);
    return locale.toString(QTime(hour, minute), format);
}

QString formatNoticeTimeOfDay(int hour, int minute, const QObject *context) {
    return formatNoticeTimeOfDay(hour, minute, catalogueLocaleOf(context));
}

QString noticeDateLine(const QDateTime &createdAt, const QString &catalogueLocaleName) {
    if (!createdAt.isValid()) return {};
    // Date and time are both read from the converted value: 23:30 UTC in a zone two hours ahead
    // becomes 01:30 on the next day.
    const QDateTime local = createdAt.toLocalTime();
    const QLocale locale = noticeFormatLocale(catalogueLocaleName);
    return locale.toString(local.date(), QLocale::ShortFormat) + QStringLiteral(" · ") +
           formatNoticeTimeOfDay(local.time().hour(), local.time().minute(), catalogueLocaleName);
}

QString noticeDateLine(const QDateTime &createdAt, const QObject *context) {
    return noticeDateLine(createdAt, catalogueLocaleOf(context));
}

}  // namespace orvo
