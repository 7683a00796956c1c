/*
 * Turns the discovery enums and a recorded failure into fixed text, with the enum's type name in
 * front of the value, as the closing log line of a failed run uses it.
 */
#include "app/service/discovery/discovery_state.h"

namespace orvo {

QString textForm(DiscoveryFailureReason reason) {
    // The starting value covers a number outside the enum. The switch has no default, so compilers
    // can warn when a new reason lacks a case.
    const char *name = "unknown";
    switch (reason) {
    case DiscoveryFailureReason::serverUnreachable: name = "serverUnreachable"; break;
    case DiscoveryFailureReason::noNetwork: name = "noNetwork"; break;
    case DiscoveryFailureReason::cloudflareBlocked: name = "cloudflareBlocked"; break;
    case DiscoveryFailureReason::bitlyBlocked: name = "bitlyBlocked"; break;
    case DiscoveryFailureReason::githubBlocked: name = "githubBlocked"; break;
    case DiscoveryFailureReason::unknown: name = "unknown"; break;
    }
    return QStringLiteral("DiscoveryFailureReason.") + QLatin1String(name);
}

QString textForm(DiscoveryStepType step) {
    const char *name = "detectingNetwork";
    switch (step) {
    case DiscoveryStepType::detectingNetwork: name = "detectingNetwork"; break;
    case DiscoveryStepType::checkingPermission: name = "checkingPermission"; break;
    case DiscoveryStepType::testingCloudflare: name = "testingCloudflare"; break;
    case DiscoveryStepType::testingBitly: name = "testingBitly"; break;
    case DiscoveryStepType::testingGithub: name = "testingGithub"; break;
    }
    return QStringLiteral("DiscoveryStepType.") + QLatin1String(name);
}

QString textForm(NetworkStatus status) {
    const char *name = "connected";
    switch (status) {
    case NetworkStatus::connected: name = "connected"; break;
    case NetworkStatus::discovering: name = "discovering"; break;
    case NetworkStatus::offline: name = "offline"; break;
    }
    return QStringLiteral("NetworkStatus.") + QLatin1String(name);
}

// Without a detail this gives DiscoveryFailure(reason: DiscoveryFailureReason.noNetwork, detail:
// null). Both texts go into a single arg() call, so a %1 or %2 inside the detail is left as it is
// and not replaced.
QString DiscoveryFailure::toString() const {
    return QStringLiteral("DiscoveryFailure(reason: %1, detail: %2)")
        .arg(textForm(reason), detail ? *detail : QStringLiteral("null"));
}

}  // namespace orvo
