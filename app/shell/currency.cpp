#include "app/shell/currency.h"

#include "app/l10n/catalogue_members.h"

#include <cstring>

namespace orvo {

QString Currency::audLabel = QStringLiteral("AUD");
QString Currency::usdLabel = QStringLiteral("USD");
QString Currency::audPrefix = QStringLiteral("A$");
QString Currency::usdPrefix = QStringLiteral("US$");

QString currencyPrefixFor(const QString &label, const QString &symbol, const QString &code) {
    const QString trimmed = label.trimmed();
    if (!trimmed.isEmpty() && trimmed != code) return trimmed + QLatin1Char(' ');
    return symbol;
}

void Currency::setLabels(const std::optional<QString> &aud, const std::optional<QString> &usd) {
    audLabel = aud.value_or(QStringLiteral("AUD"));
    usdLabel = usd.value_or(QStringLiteral("USD"));
    audPrefix = currencyPrefixFor(audLabel, QStringLiteral("A$"), QStringLiteral("AUD"));
    usdPrefix = currencyPrefixFor(usdLabel, QStringLiteral("US$"), QStringLiteral("USD"));
}

std::optional<QString> catalogueText(const AppLocalizations *strings, const char *member) {
    if (!strings) return std::nullopt;
    for (const CatalogueMember &entry : catalogueMembers()) {
        if (entry.kind == CatalogueMember::text && std::strcmp(entry.name, member) == 0)
            return entry.call(*strings, {});
    }
    return std::nullopt;
}

void Currency::setLabels(const AppLocalizations *strings) {
    // Read by name: the currency messages join the catalogue with a later sheet of
    // messages, and until then the codes stand.
    setLabels(catalogueText(strings, "aud"), catalogueText(strings, "usd"));
}

}  // namespace orvo
