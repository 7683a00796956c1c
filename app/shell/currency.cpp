/*
 * Keeps the process-wide currency labels and derives each prefix from its label. Both setLabels()
 * overloads end in the same assignments, so labels and prefixes change together.
 */
#include "app/shell/currency.h"

#include "app/l10n/app_localizations.h"

namespace orvo {

QString Currency::audLabel = QStringLiteral("AUD");
QString Currency::usdLabel = QStringLiteral("USD");
QString Currency::audPrefix = QStringLiteral("A$");
QString Currency::usdPrefix = QStringLiteral("US$");

// The label " AU$ " gives "AU$ " with one blank, while "AUD" or a blank label gives the symbol
// "A$". The comparison with the code is case-sensitive.
QString currencyPrefixFor(const QString &label, const QString &symbol, const QString &code) {
    const QString trimmed = label.trimmed();
    if (!trimmed.isEmpty() && trimmed != code) return trimmed + QLatin1Char(' ');
    return symbol;
}

void Currency::setLabels(const std::optional<QString> &aud, const std::optional<QString> &usd) {
    // The labels are set first because the prefixes are computed from them.
    audLabel = aud.value_or(QStringLiteral("AUD"));
    usdLabel = usd.value_or(QStringLiteral("USD"));
    audPrefix = currencyPrefixFor(audLabel, QStringLiteral("A$"), QStringLiteral("AUD"));
    usdPrefix = currencyPrefixFor(usdLabel, QStringLiteral("US$"), QStringLiteral("USD"));
}

void Currency::setLabels(const AppLocalizations *strings) {
    if (!strings) {
        setLabels(std::nullopt, std::nullopt);
        return;
    }
    setLabels(strings->aud(), strings->usd());
}

}  // namespace orvo
