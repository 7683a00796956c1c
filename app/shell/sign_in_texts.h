#pragma once

#include "app/service/api/auth_records.h"

namespace orvo {

class AppLocalizations;

// The six texts the sign-in shows when no API endpoint can be found, in the language of
// `strings`, each ending with `supportEmail`.
DiscoveryErrorTexts discoveryErrorTexts(const AppLocalizations &strings, const QString &supportEmail);

// What the sign-in screen hands to ApiProvider::login: the waiting text while endpoints
// are searched and the failure texts with the configured support address, in the language
// of `strings`.
LoginOptions signInOptions(const AppLocalizations &strings);

}  // namespace orvo
