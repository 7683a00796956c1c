#pragma once

#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <optional>

namespace orvo::platform {

// The tunnel part of a VPN configuration: which extension runs the tunnel, the server
// it names, and the provider's own settings (handed to the extension as they were
// saved). Values in `providerConfiguration` must be JSON-like: null, bool, integer,
// double, string, list or string-keyed map.
struct TunnelProviderProtocol {
    QString providerBundleIdentifier;
    QString serverAddress;
    std::optional<QVariantMap> providerConfiguration;

    bool operator==(const TunnelProviderProtocol &) const = default;
};

}  // namespace orvo::platform
