#include "app/screens/account/support_texts.h"

#include "app/l10n/app_localizations.h"
#include "app/service/api/user_profile.h"

#include <gtest/gtest.h>

#include <memory>

namespace orvo {
namespace {

std::unique_ptr<AppLocalizations> english() { return AppLocalizations::forLocale(Locale::fromTag(QStringLiteral("en"))); }

TEST(SupportForm, Validation) {
    struct Case {
        const char *subject, *content;
        std::optional<TicketFormProblem> problem;
    };
    const Case cases[] = {
        {"  abcd  ", "hello", TicketFormProblem::subjectTooShort},
        {"   ", "hello", TicketFormProblem::missingField},
        {"Subject", " \n ", TicketFormProblem::missingField},
        {" abcde ", "x", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.subject);
        EXPECT_EQ(ticketFormProblem(QString::fromUtf8(c.subject), QString::fromUtf8(c.content)), c.problem);
    }
}

TEST(SupportForm, Counters) {
    struct Case {
        int length, limit;
        CounterTone tone;
        const char *text;
    };
    const Case cases[] = {
        {0, kTicketSubjectLimit, CounterTone::faded, "0/100"},
        {80, kTicketSubjectLimit, CounterTone::faded, "80/100"},
        {81, kTicketSubjectLimit, CounterTone::warning, "81/100"},
        {100, kTicketSubjectLimit, CounterTone::warning, "100/100"},
        {0, kTicketMessageLimit, CounterTone::faded, "0/1000"},
        {900, kTicketMessageLimit, CounterTone::faded, "900/1000"},
        {901, kTicketMessageLimit, CounterTone::warning, "901/1000"},
        {950, kTicketMessageLimit, CounterTone::warning, "950/1000"},
        {951, kTicketMessageLimit, CounterTone::alarm, "951/1000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ticketCounterTone(c.length, c.limit), c.tone);
        EXPECT_EQ(ticketCounterText(c.length, c.limit), QString::fromUtf8(c.text));
    }
}

TEST(SupportForm, SubmitErrorMessages) {
    const auto l = english();
    struct Case {
        const char *error;
        QString shown;
    };
    const Case cases[] = {
        {"TooManyRequests: please wait 5 minutes", l->waitMinutesBeforeNextMessage(5)},
        {"toomanyrequests", l->pleaseWait()},
        // A wait in minutes is a rate limit without the service's error name.
        {"Please wait 3 minutes before sending another ticket", l->waitMinutesBeforeNextMessage(3)},
        {"Wait a minute, please", l->pleaseWait()},
        {"You can only create one ticket per day, wait 30 minutes", l->oneTicketPerDay()},
        {"Please try again tomorrow", l->oneTicketPerDay()},
        {"BadRequest: Field: Subject must be between 5 and 100 characters",
         QStringLiteral("Subject must be between 5 and 100 characters")},
        {"subject must be at least 5 characters", l->somethingWentWrong()},
        {"Request timed out. Please try again.", l->somethingWentWrong()},
        {"Support request failed", l->somethingWentWrong()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(ticketSubmitErrorMessage(QString::fromUtf8(c.error), *l), c.shown);
    }
    EXPECT_EQ(rateLimitMinutes(QStringLiteral("wait 12minutes")), 12);
    EXPECT_EQ(rateLimitMinutes(QStringLiteral("wait a minute")), std::nullopt);
    EXPECT_EQ(serverDetailFromError(QStringLiteral("A: B: C: D")), QStringLiteral("C: D"));
}

TEST(SupportTime, FormatTicketTime) {
    const auto l = english();
    const QDateTime now = nowUtc();
    const auto ago = [&](qint64 seconds) { return std::optional<QString>(formatServerTime(now.addSecs(-seconds))); };
    const QDateTime eightDays = now.addDays(-8);
    const QDate local = eightDays.toLocalTime().date();
    struct Case {
        const char *name;
        std::optional<QString> text;
        QString shown;
    };
    const Case cases[] = {
        {"7 days 23 hours", ago(7 * 86400 + 23 * 3600), l->dAgo(7)},
        {"8 days", formatServerTime(eightDays),
         QStringLiteral("%1/%2/%3").arg(local.day()).arg(local.month()).arg(local.year())},
        {"5 hours", ago(5 * 3600 + 59), l->hAgo(5)},
        {"3 minutes", ago(3 * 60 + 10), l->mAgo(3)},
        {"59 seconds", ago(59), l->justNow()},
        {"future", ago(-3600), l->justNow()},
        {"without a zone is UTC", ago(2 * 3600).value().chopped(1), l->hAgo(2)},
        {"unreadable", QStringLiteral("yesterday"), QStringLiteral("yesterday")},
        {"missing", std::nullopt, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(formatTicketTime(c.text, *l), c.shown);
    }
    EXPECT_EQ(formatTicketTime(QStringLiteral("2025-03-05T23:30:00Z"), *l).count(QLatin1Char('/')), 2);
}

TEST(SupportText, StripDeviceFooter) {
    EXPECT_EQ(stripDeviceFooter(QStringLiteral("Help me\n\n---\nDevice: Linux 6.1")), QStringLiteral("Help me"));
    const QString followed = QStringLiteral("Help me\n\n---\nDevice: Linux 6.1\nmore text");
    EXPECT_EQ(stripDeviceFooter(followed), followed);
    EXPECT_EQ(stripDeviceFooter(QStringLiteral("plain")), QStringLiteral("plain"));
}

TEST(SupportText, StatusLabels) {
    const auto l = english();
    EXPECT_EQ(ticketStatusLabel(QStringLiteral("ADMIN_RESPONDED"), *l), l->respondedStatus());
    EXPECT_EQ(ticketStatusColour(QStringLiteral("Closed")), ticketStatusColour(QStringLiteral("closed")));
    EXPECT_EQ(ticketStatusLabel(QStringLiteral("escalated"), *l), QStringLiteral("ESCALATED"));
    EXPECT_EQ(ticketStatusColour(QStringLiteral("escalated")), QColor(0x9E, 0x9E, 0x9E));
}

}  // namespace
}  // namespace orvo
