/*
 * Turns ticket fields and server error texts into what the user reads: ages, status labels and
 * colours, counters and failure messages. The functions keep no state between calls, and those
 * that show something take the localizations from the given context. A failed submit runs from
 * showTicketSubmitError to ticketSubmitErrorMessage, which tests for a rate limit first, then for
 * a validation error, and otherwise falls back to a general message.
 */
#include "app/screens/account/support_texts.h"

#include "app/l10n/app_localizations.h"
#include "app/service/api/user_profile.h"
#include "app/service/core/messenger.h"

#include <QtCore/QRegularExpression>

#include <functional>

namespace orvo {

namespace {

// Kept in lower case, because a status is lowered before it is compared with them.
const QString kOpen = QStringLiteral("open");
const QString kResponded = QStringLiteral("admin_responded");
const QString kPending = QStringLiteral("user_responded");
const QString kClosed = QStringLiteral("closed");

}  // namespace

// No time gives an empty text, and one that cannot be parsed is shown as it came. Divisions drop
// the remainder: 90 seconds are 1 minute, and 7 days and 23 hours still count as 7 days, so the
// date appears from 8 full days on.
QString formatTicketTime(const std::optional<QString> &text, const AppLocalizations &l10n) {
    if (!text) return {};
    QDateTime time;
    try {
        time = parseServerTimeOrNow(text);
    } catch (...) {
        return *text;
    }
    const qint64 seconds = time.secsTo(nowUtc());
    // A time ahead of this device's clock counts as just now instead of giving a negative age.
    if (seconds <= 0) return l10n.justNow();
    const qint64 days = seconds / 86400, hours = seconds / 3600, minutes = seconds / 60;
    if (days > 7) {
        // Converted first, since the local day can differ from the UTC day.
        const QDate date = time.toLocalTime().date();
        return QStringLiteral("%1/%2/%3").arg(date.day()).arg(date.month()).arg(date.year());
    }
    if (days >= 1) return l10n.dAgo(days);
    if (hours >= 1) return l10n.hAgo(hours);
    if (minutes >= 1) return l10n.mAgo(minutes);
    return l10n.justNow();
}

QString stripDeviceFooter(const QString &text) {
    // No multi-line option: "$" is the end of the whole text, so only a footer that ends
    // the content goes.
    static const QRegularExpression footer(QStringLiteral("\n\n---\nDevice: [^\n]*$"));
    QString result = text;
    return result.remove(footer);
}

// Matches without regard to case. A status outside the four is shown in capitals, so "archived"
// becomes "ARCHIVED" instead of vanishing.
QString ticketStatusLabel(const QString &status, const AppLocalizations &l10n) {
    const QString key = status.toLower();
    if (key == kOpen) return l10n.openStatus();
    if (key == kResponded) return l10n.respondedStatus();
    if (key == kPending) return l10n.pendingStatus();
    if (key == kClosed) return l10n.closedStatus();
    return status.toUpper();
}

QColor ticketStatusColour(const QString &status) {
    const QString key = status.toLower();
    if (key == kOpen) return QColor(0x4C, 0xAF, 0x50);
    if (key == kResponded) return QColor(0x21, 0x96, 0xF3);
    if (key == kPending) return QColor(0xFF, 0x98, 0x00);
    if (key == kClosed) return QColor(0xE5, 0x73, 0x73);
    return QColor(0x9E, 0x9E, 0x9E);
}

// Trims by itself, so raw field texts may be passed. Emptiness is tested before length, so a blank
// subject is reported as missing and not as too short.
std::optional<TicketFormProblem> ticketFormProblem(const QString &subject, const QString &content) {
    const QString s = subject.trimmed(), c = content.trimmed();
    if (s.isEmpty() || c.isEmpty()) return TicketFormProblem::missingField;
    if (s.size() < kTicketSubjectMinimum) return TicketFormProblem::subjectTooShort;
    return std::nullopt;
}

// Only a limit as large as the message's has the alarm step: 100 left is faded, 99 a warning, 49
// an alarm. A smaller limit, like the subject's, warns from 19 left.
CounterTone ticketCounterTone(int length, int limit) {
    const int remaining = limit - length;
    if (limit >= kTicketMessageLimit) {
        if (remaining < 50) return CounterTone::alarm;
        if (remaining < 100) return CounterTone::warning;
        return CounterTone::faded;
    }
    return remaining < 20 ? CounterTone::warning : CounterTone::faded;
}

QColor counterToneColour(CounterTone tone, const QColor &faded) {
    switch (tone) {
    case CounterTone::warning: return QColor(0xFF, 0x98, 0x00);
    case CounterTone::alarm: return QColor(0xF4, 0x43, 0x36);
    case CounterTone::faded: break;
    }
    return faded;
}

QString ticketCounterText(int length, int limit) {
    return QStringLiteral("%1/%2").arg(length).arg(limit);
}

// The word "wait" counts only together with "minute", so "Please wait 5 minutes" matches and a
// bare "please wait" does not.
bool isRateLimitError(const QString &text) {
    const QString t = text.toLower();
    return t.contains(QLatin1String("toomanyrequests")) ||
           (t.contains(QLatin1String("wait")) && t.contains(QLatin1String("minute"))) ||
           t.contains(QLatin1String("one ticket per day")) || t.contains(QLatin1String("try again tomorrow"));
}

bool isDailyTicketLimitError(const QString &text) {
    const QString t = text.toLower();
    return t.contains(QLatin1String("one ticket per day")) || t.contains(QLatin1String("try again tomorrow"));
}

// Takes the first number that stands directly before "minute", with or without a space: "wait 15
// minutes" gives 15. Without one there is no value, and the caller uses a general text.
std::optional<int> rateLimitMinutes(const QString &text) {
    static const QRegularExpression minutes(QStringLiteral("(\\d+)\\s*minute"));
    const auto match = minutes.match(text.toLower());
    if (!match.hasMatch()) return std::nullopt;
    bool ok = false;
    const int n = match.captured(1).toInt(&ok);
    if (!ok) return std::nullopt;  // more digits than an int holds
    return n;
}

bool isValidationError(const QString &text) {
    const QString t = text.toLower();
    return t.contains(QLatin1String("badrequest")) || t.contains(QLatin1String("must be between")) ||
           t.contains(QLatin1String("at least")) || t.contains(QLatin1String("characters"));
}

// Drops up to two leading parts that end in a colon and a space: "A: B: C" gives "C", "A: B" gives
// "B", and later separators stay in the detail. Text without a separator gives no value.
std::optional<QString> serverDetailFromError(const QString &text) {
    const QString separator = QStringLiteral(": ");
    const qsizetype first = text.indexOf(separator);
    if (first < 0) return std::nullopt;
    QString rest = text.mid(first + separator.size());
    const qsizetype second = rest.indexOf(separator);
    if (second >= 0) rest = rest.mid(second + separator.size());
    return rest;
}

// The daily limit goes first, so a text that also names minutes is still explained as the daily
// one.
QString rateLimitMessage(const QString &text, const AppLocalizations &l10n) {
    if (isDailyTicketLimitError(text)) return l10n.oneTicketPerDay();
    if (const auto n = rateLimitMinutes(text)) return l10n.waitMinutesBeforeNextMessage(*n);
    return l10n.pleaseWait();
}

QString ticketSubmitErrorMessage(const QString &text, const AppLocalizations &l10n) {
    if (isRateLimitError(text)) return rateLimitMessage(text, l10n);
    // A validation error shows the server's own words, untranslated. If the text has no separator
    // there is no detail to show, and the general message follows.
    if (isValidationError(text)) {
        if (const auto detail = serverDetailFromError(text)) return *detail;
    }
    return l10n.somethingWentWrong();
}

namespace {

// Without localizations no message is shown. The callback runs before this returns, so the callers
// may capture their text by reference.
void showError(QObject *context, const std::function<QString(const AppLocalizations &)> &message) {
    const auto l10n = AppLocalizations::of(context);
    if (!l10n) return;
    DornMessenger::current().error(context, message(*l10n));
}

}  // namespace

void showRateLimitMessage(QObject *context, const QString &text) {
    showError(context, [&](const AppLocalizations &l) { return rateLimitMessage(text, l); });
}

void showTicketSubmitError(QObject *context, const QString &text) {
    showError(context, [&](const AppLocalizations &l) { return ticketSubmitErrorMessage(text, l); });
}

}  // namespace orvo
