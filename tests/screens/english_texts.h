#pragma once

#include "app/l10n/app_localizations.h"
#include "app/l10n/locale.h"

namespace orvo::test {

// The English catalogue, for the texts a screen test expects to see.
inline const AppLocalizations &english() {
    static const auto strings = AppLocalizations::forLocale(Locale(QStringLiteral("en")));
    return *strings;
}

}  // namespace orvo::test
