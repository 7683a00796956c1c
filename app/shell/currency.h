#pragma once

#include <QtCore/QString>

#include <optional>

namespace orvo {

class AppLocalizations;

// The labels and prefixes money is shown with, process-wide. The root sets them from
// the language in force every time the language changes; the money formatting of the
// referral and wallet screens reads them at every call.
struct Currency {
    static QString audLabel;   // "AUD" until a language gives its own
    static QString usdLabel;   // "USD"
    static QString audPrefix;  // "A$"
    static QString usdPrefix;  // "US$"

    // From the language's labels; a label that is missing leaves its code ("AUD", "USD").
    static void setLabels(const std::optional<QString> &aud, const std::optional<QString> &usd);
    // From the strings object's labels; without strings, the codes.
    static void setLabels(const AppLocalizations *strings);
};

// The label trimmed and followed by one blank when it is not empty and is not the code
// itself; the symbol otherwise.
QString currencyPrefixFor(const QString &label, const QString &symbol, const QString &code);

}  // namespace orvo
