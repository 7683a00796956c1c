#pragma once

// The texts and rules of the support tickets that need no view: the time of a ticket, the
// device footer, the status labels and colours, the form checks and counters, and the
// reading of a failed submission.

#include <QtCore/QString>
#include <QtGui/QColor>

#include <optional>

class QObject;

namespace orvo {

class AppLocalizations;

inline constexpr int kTicketSubjectLimit = 100;
inline constexpr int kTicketMessageLimit = 1000;
inline constexpr int kTicketSubjectMinimum = 5;

// "<n>d ago" and so on for up to 7 whole days, after that the local date as d/m/yyyy;
// a future time reads "Just now". No text gives empty text; a text that is not a time is
// returned as it is.
QString formatTicketTime(const std::optional<QString> &text, const AppLocalizations &l10n);

// The text without the "\n\n---\nDevice: ..." footer the service appends to the last line.
QString stripDeviceFooter(const QString &text);

// The label of a status in any letter case; an unknown status upper-cased.
QString ticketStatusLabel(const QString &status, const AppLocalizations &l10n);
QColor ticketStatusColour(const QString &status);

enum class TicketFormProblem { missingField, subjectTooShort };
// What is wrong with the form's texts (trimmed here), or none.
std::optional<TicketFormProblem> ticketFormProblem(const QString &subject, const QString &content);

enum class CounterTone { faded, warning, alarm };
// The counter of the subject (limit 100) or of the message (limit 1000).
CounterTone ticketCounterTone(int length, int limit);
// The counter's colour: orange to warn, red for the alarm, else the faded colour given.
QColor counterToneColour(CounterTone tone, const QColor &faded);
QString ticketCounterText(int length, int limit);

bool isRateLimitError(const QString &text);
bool isDailyTicketLimitError(const QString &text);
std::optional<int> rateLimitMinutes(const QString &text);
bool isValidationError(const QString &text);
// The text after at most two leading "label: " parts; none without ": ".
std::optional<QString> serverDetailFromError(const QString &text);

// The message for a rate-limit failure, and for any failed submission.
QString rateLimitMessage(const QString &text, const AppLocalizations &l10n);
QString ticketSubmitErrorMessage(const QString &text, const AppLocalizations &l10n);

// Show those messages as errors in the view of the context.
void showRateLimitMessage(QObject *context, const QString &text);
void showTicketSubmitError(QObject *context, const QString &text);

}  // namespace orvo
