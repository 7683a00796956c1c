#pragma once

#include <QtCore/QString>

#include <optional>

namespace orvo {

enum class DiscoveryFailureReason { serverUnreachable, noNetwork, cloudflareBlocked, bitlyBlocked, githubBlocked, unknown };

// The discovery step under way, in the order the run takes them.
enum class DiscoveryStepType { detectingNetwork, checkingPermission, testingCloudflare, testingBitly, testingGithub };

enum class NetworkStatus { connected, discovering, offline };

// "DiscoveryFailureReason.noNetwork", "DiscoveryStepType.testingBitly", "NetworkStatus.offline".
QString textForm(DiscoveryFailureReason reason);
QString textForm(DiscoveryStepType step);
QString textForm(NetworkStatus status);

// The last failure of endpoint discovery or of an API call; the sign-in flow picks its
// message by the reason.
struct DiscoveryFailure {
    DiscoveryFailureReason reason = DiscoveryFailureReason::unknown;
    std::optional<QString> detail;

    // "DiscoveryFailure(reason: DiscoveryFailureReason.x, detail: <detail or null>)"
    QString toString() const;
    bool operator==(const DiscoveryFailure &) const = default;
};

}  // namespace orvo
