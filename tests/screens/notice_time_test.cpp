// How a notice's time reads: the language's clock or the 24-hour form, and the local date
// of a time near midnight UTC.

#include "app/shell/notice_time.h"

#include "app/l10n/app_localizations.h"
#include "app/l10n/locale.h"
#include "tests/support/scoped_env.h"

#include <QtCore/QDateTime>

#include <gtest/gtest.h>

#include <optional>

namespace orvo {
namespace {

using test::ScopedTimeZone;

// Sets the process-wide clock choice for one scope. The destructor clears the choice instead of
// restoring an earlier one, so these guards must not be nested.
struct Clock24 {
    explicit Clock24(bool on) { setNoticeUses24HourClockForTesting(on); }
    ~Clock24() { setNoticeUses24HourClockForTesting(std::nullopt); }
};

TEST(NoticeTime, TimeOfDayInTheLanguagesClockOrTwentyFourHours) {
    // With use24 false the language decides, which is why German reads 14:05 in both rows. Chinese
    // puts the day period first, midnight in English is 12:00 and not 0:00, and the 24-hour form
    // pads the hour, as in 09:30.
    const struct {
        const char *language;
        int hour, minute;
        bool use24;
        const char *text;
    } cases[] = {
        {"en", 14, 5, false, "2:05\u202FPM"},
        {"en", 14, 5, true, "14:05"},
        {"en", 9, 30, true, "09:30"},
        {"en", 0, 0, false, "12:00\u202FAM"},
        {"de", 14, 5, false, "14:05"},
        {"de", 14, 5, true, "14:05"},
        {"zh", 14, 5, true, "14:05"},
        {"zh", 14, 5, false, "下午2:05"},
        {"ko", 21, 45, true, "21:45"},
    };
    for (const auto &c : cases) {
        Clock24 clock(c.use24);
        QString text = formatNoticeTimeOfDay(c.hour, c.minute, QString::fromLatin1(c.language));
        // Older locale data puts a plain space before the day period.
        text.replace(QChar(u' '), QChar(0x202F));
        EXPECT_EQ(text, QString::fromUtf8(c.text)) << c.language << " " << c.hour << ":" << c.minute << " 24h=" << c.use24;
    }
}

TEST(NoticeTime, EveryLanguageWritesItsClockWithoutRawFormatLetters) {
    for (const Locale &locale : AppLocalizations::supportedLocales()) {
        const QString name = AppLocalizations::forLocale(locale)->localeName();
        const QLocale qt = noticeFormatLocale(name);
        for (bool use24 : {false, true}) {
            Clock24 clock(use24);
            // Five past two in the afternoon tells the clocks apart: 12-hour text needs the PM
            // word and 24-hour text must not have it.
            const QString text = formatNoticeTimeOfDay(14, 5, name);
            // Letters of Latin script can only come from the day period's words.
            QString rest = text;
            // With the day period's words removed, a Latin letter still in the text would be a
            // piece of the pattern that was never replaced by a value, such as "h" or "B".
            rest.remove(qt.amText(), Qt::CaseInsensitive).remove(qt.pmText(), Qt::CaseInsensitive);
            for (QChar c : rest)
                EXPECT_FALSE((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) << name.toStdString() << " " << text.toStdString() << " 24h=" << use24;
            if (use24) {
                EXPECT_FALSE(text.contains(qt.pmText(), Qt::CaseInsensitive)) << name.toStdString() << " " << text.toStdString();
            }
        }
    }
}

TEST(NoticeTime, TwentyFourHourFormats) {
    const struct {
        const char *format;
        bool is24;
        const char *as24;
    } cases[] = {
        {"h:mm AP", false, "HH:mm"}, {"HH:mm", true, "HH:mm"},   {"H:mm", true, "HH:mm"},
        {"ah:mm", false, "HH:mm"},   {"a h:mm", false, "HH:mm"}, {"HH 'h' mm", true, "HH 'h' mm"},
        {"Bh:mm", false, "HH:mm"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(isTwentyFourHourFormat(QString::fromLatin1(c.format)), c.is24) << c.format;
        EXPECT_EQ(twentyFourHourFormat(QString::fromLatin1(c.format)), QString::fromLatin1(c.as24)) << c.format;
    }
    // Qt's time formats have no "B" for the day period, so it becomes "AP", which also makes Qt
    // read "h" as a 12-hour value. Inside quotes the same letters stay as they are.
    EXPECT_EQ(languageTimeFormat(QStringLiteral("Bh:mm")), QStringLiteral("APh:mm"));
    EXPECT_EQ(languageTimeFormat(QStringLiteral("HH 'Bh' mm")), QStringLiteral("HH 'Bh' mm"));
}

TEST(NoticeTime, DateLineIsTheLocalDateAndTime) {
    Clock24 clock(true);
    const QDateTime lateUtc = QDateTime::fromString(QStringLiteral("2025-03-09T23:30:00Z"), Qt::ISODate);
    {
        // Tokyo is nine hours ahead of UTC, so 23:30 on 9 March becomes 08:30 on 10 March. Both
        // the date and the time must move, and the block ends this zone before the next one is
        // set.
        ScopedTimeZone tokyo("Asia/Tokyo");
        EXPECT_EQ(noticeDateLine(lateUtc, QStringLiteral("en")), QStringLiteral("3/10/25 · 08:30"));
        EXPECT_EQ(noticeDateLine(lateUtc, QStringLiteral("de")), QStringLiteral("10.03.25 · 08:30"));
    }
    {
        ScopedTimeZone utc("UTC");
        EXPECT_EQ(noticeDateLine(lateUtc, QStringLiteral("en")), QStringLiteral("3/9/25 · 23:30"));
    }
}

}  // namespace
}  // namespace orvo
