#pragma once

// One VPN configuration of the application, as the services hand it out: a local copy
// that load, save and remove reconcile with the store. Completions run on the main
// thread after the call has returned.

#include "platform/netext/tunnel_provider_protocol.h"
#include "platform/netext/vpn_error.h"
#include "platform/netext/vpn_preferences_store.h"

#include <QtCore/QPointer>

#include <functional>
#include <memory>

namespace orvo::platform {

class TunnelConnection;
class VpnServiceContext;

class TunnelProviderManager : public std::enable_shared_from_this<TunnelProviderManager> {
public:
    using Completion = std::function<void(VpnErrorOpt error)>;

    const QString &identifier() const { return record_.identifier; }

    bool isEnabled() const { return record_.enabled; }
    void setEnabled(bool enabled) { record_.enabled = enabled; }

    const QString &localizedDescription() const { return record_.localizedDescription; }
    void setLocalizedDescription(const QString &description) { record_.localizedDescription = description; }

    const std::optional<TunnelProviderProtocol> &protocolConfiguration() const { return record_.protocol; }
    void setProtocolConfiguration(std::optional<TunnelProviderProtocol> protocol) { record_.protocol = std::move(protocol); }

    // The configuration's connection; shared by every manager of the same configuration.
    // Null only once the services are gone.
    TunnelConnection *connection() const;

    // Replaces the local copy with the saved one; an error when it is not saved.
    void loadFromPreferences(Completion completion);
    // Saves the local copy. A configuration new to the store needs the user's
    // approval first; declining is the error PermissionDenied.
    void saveToPreferences(Completion completion);
    // Removes it from the store; a running tunnel of it is stopped.
    void removeFromPreferences(Completion completion);

private:
    friend class VpnServices;
    TunnelProviderManager(VpnServiceContext *services, VpnConfigurationRecord record);

    QPointer<VpnServiceContext> services_;
    VpnConfigurationRecord record_;
};

}  // namespace orvo::platform
