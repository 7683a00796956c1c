/*
 * Turns the current language and support address into finished texts for the sign-in; the results
 * do not follow a later language change, so they have to be built again then.
 */
#include "app/shell/sign_in_texts.h"

#include "app/l10n/app_localizations.h"
#include "app/service/storage/app_config.h"

namespace orvo {

// The address is passed to each text, so the translation decides where it stands.
DiscoveryErrorTexts discoveryErrorTexts(const AppLocalizations &strings, const QString &supportEmail) {
    DiscoveryErrorTexts texts;
    texts.noNetwork = strings.discoveryNoNetworkError(supportEmail);
    texts.cloudflareBlocked = strings.discoveryCloudflareBlockedError(supportEmail);
    texts.bitlyBlocked = strings.discoveryUrlShortenerBlockedError(supportEmail);
    texts.githubBlocked = strings.discoveryContentDeliveryBlockedError(supportEmail);
    texts.serverUnreachable = strings.discoveryServerUnreachableError(supportEmail);
    texts.unknown = strings.discoveryUnknownError(supportEmail);
    return texts;
}

LoginOptions signInOptions(const AppLocalizations &strings) {
    LoginOptions options;
    options.discoveringText = strings.connectingToServerWait();
    // The configuration is read on each call, so a changed support address appears in the next
    // options built.
    options.reasonTexts = discoveryErrorTexts(strings, AppConfig::current().supportEmail);
    return options;
}

}  // namespace orvo
