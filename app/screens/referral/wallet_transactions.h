#pragma once

// How the wallet reads a transaction record: its side, its signed amount and the texts,
// icon and colour it is listed with.

#include "app/shell/glyph.h"

#include <QtCore/QString>
#include <QtGui/QColor>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace orvo {

class AppLocalizations;

// A transaction record's side: its "type" ("credit" or "debit", any case), else the sign
// of its "amount" (whole minor units; none counts as 0, a credit).
bool isCreditTransaction(const nlohmann::ordered_json &record);
// The amount's magnitude, negated for a debit.
qint64 signedTransactionAmount(const nlohmann::ordered_json &record);
// "+A$12.34" / "-A$5.00".
QString signedAmountText(const nlohmann::ordered_json &record);
// Green for a credit, red for a debit.
QColor transactionColour(bool credit);
Glyph transactionReasonIcon(const nlohmann::ordered_json &record);
// The label of a reason (compared lower-cased); an unknown reason is shown as delivered.
QString transactionReasonLabel(const AppLocalizations &l10n, const QString &reason);
// How long ago a service time was, in English words ("3 min ago", "Yesterday"); a time
// ahead of now reads "Just now"; a text that is not a time comes back unchanged.
QString relativeTime(const std::optional<QString> &text);
// A field of the record as text: a text as it is, another value in JSON form, nothing as
// the empty text.
QString transactionText(const nlohmann::ordered_json &record, const char *key);

}  // namespace orvo
