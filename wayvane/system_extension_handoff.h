#pragma once

// What the runner hands the extension when it starts a tunnel in system-extension
// packaging: the proxy configuration text, carried in the start options and in the
// provider configuration of the saved VPN configuration.

#include "platform/netext/tunnel_provider_protocol.h"
#include "platform/netext/vpn_error.h"

#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <functional>
#include <optional>

namespace orvo::wayvane {

// The extension's own errors: this domain, code -1, the message as description.
inline const QString kExtensionErrorDomain = QStringLiteral("com.hestral.orvovpn");
platform::VpnError extensionError(const QString &message);

struct HandoffResolution;

class SystemExtensionHandoff {
public:
    // Where the extension's resources lie; the bundled rule sets are in "rules" of it.
    static inline const QString kBundledResources = QStringLiteral(":/wayvane");

    // The member of the start options and the provider configuration that holds it.
    static inline const QString kConfigKey = QStringLiteral("config");

    // Lines for the system log only (they never reach the service log).
    using SystemLog = std::function<void(const QString &line)>;

    // The first of the start options and the provider configuration that holds
    // "config" decides: a non-empty string is the handoff, anything else an error.
    // An empty dictionary, or one without "config", is passed over.
    static HandoffResolution resolve(const std::optional<QVariantMap> &options,
                              const std::optional<platform::TunnelProviderProtocol> &protocolConfiguration);

    static platform::VpnError handoffError(const QString &message);

    // Puts the bundled "*.srs" files into "rules" of the working folder and answers
    // how many are in place. A file already there with the source's size is kept;
    // any other is replaced through "<name>.new" and a rename, so a failed copy
    // leaves the earlier file as it was. Never fails.
    static int seedBundledRuleSets(const QString &workingPath, const SystemLog &systemLog,
                                   const QString &resourcesPath = kBundledResources);

    const QString &config() const { return config_; }

private:
    explicit SystemExtensionHandoff(QString config) : config_(std::move(config)) {}

    QString config_;  // never empty
};

struct HandoffResolution {
    std::optional<SystemExtensionHandoff> handoff;  // none: no handoff came
    std::optional<platform::VpnError> error;        // the handoff was there but unusable
};

}  // namespace orvo::wayvane
