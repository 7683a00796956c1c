// Tunnel start and stop behind "startDorn" and "stopDorn".

#include "runner/veneer_bridge.h"

#include "platform/netext/app_group.h"
#include "platform/netext/shared_defaults.h"
#include "platform/netext/tunnel_connection.h"
#include "platform/netext/tunnel_provider_manager.h"

#include <QtCore/QPointer>

namespace orvo::runner {

using platform::TunnelConnection;
using platform::TunnelProviderManager;
using platform::VpnErrorOpt;

void VeneerBridge::startVPN(const QString &config, BridgeAnswer answer) {
    pendingHandoff_ = makeHandoff(config);
    QPointer<VeneerBridge> weak(this);
    ensureSystemExtensionActivated([weak, config, answer](VpnErrorOpt error) {
        if (!weak) {
            answer.error(QString::fromLatin1(kNoBridge), QString::fromLatin1(kBridgeDeallocated));
            return;
        }
        if (error) {
            bridgeLog(QStringLiteral("[VeneerBridge] system extension not activated: ") + error->description);
            answer.error(QString::fromLatin1(kSysextActivationFailed), error->description);
            return;
        }
        weak->startVPNWithManager(config, answer);
    });
}

std::optional<QVariantMap> VeneerBridge::makeHandoff(const QString &config) const {
    if (!packaging_.isSystemExtensionMode()) return std::nullopt;
    if (!platform::AppGroup::containerPath(QString::fromLatin1(kSystemExtensionAppGroup))) {
        bridgeLog(QStringLiteral("[VeneerBridge] makeHandoff: no App Group container"));
        return std::nullopt;
    }
    return QVariantMap{{QStringLiteral("config"), config}};
}

void VeneerBridge::startVPNWithManager(const QString &config, BridgeAnswer answer) {
    Q_UNUSED(config);
    QPointer<VeneerBridge> weak(this);
    ensureServiceManager([weak, answer](VpnErrorOpt error) {
        if (!weak) {
            answer.error(QString::fromLatin1(kNoBridge), QString::fromLatin1(kBridgeDeallocated));
            return;
        }
        if (error) {
            answer.error(QString::fromLatin1(kManagerInitError), error->description);
            return;
        }
        if (!weak->vpnManager_) {
            answer.error(QString::fromLatin1(kNoManager), QString::fromLatin1(kServiceManagerNotInitialized));
            return;
        }
        weak->observeVPNStatus();
        // TODO: store the configuration text in the shared defaults, clear a stale
        // shared state and wait out a lingering connection before the start.
        weak->doStartTunnel(weak->vpnManager_, answer);
    });
}

void VeneerBridge::doStartTunnel(const std::shared_ptr<TunnelProviderManager> &manager, BridgeAnswer answer) {
    TunnelConnection *connection = manager->connection();
    const VpnErrorOpt error =
        connection ? connection->startTunnel(pendingHandoff_)
                   : platform::makeVpnError(platform::VpnErrorCode::ConnectionFailed,
                                            QStringLiteral("The VPN services are not available"));
    if (!error) {
        bridgeLog(QStringLiteral("[VeneerBridge] startVPNTunnel() call succeeded"));
        answer.success(true);
        return;
    }
    bridgeLog(QStringLiteral("[VeneerBridge] ERROR starting Service: ") + error->description);
    if (auto defaults = platform::SharedDefaults::forGroup(packaging_.appGroupId())) {
        defaults->setValue(QString::fromLatin1(kSharedStatusKey), QStringLiteral("STOPPED"));
        defaults->synchronize();
    }
    answer.error(QString::fromLatin1(kStartError), error->description);
}

void VeneerBridge::stopVPN(const BridgeAnswer &answer) {
    if (!vpnManager_) {
        answer.error(QString::fromLatin1(kNoManager), QString::fromLatin1(kVelkoreManagerNotInitialized));
        return;
    }
    // The configurations are not reloaded for a stop.
    if (TunnelConnection *connection = vpnManager_->connection()) connection->stopTunnel();
    answer.success(true);
}

}  // namespace orvo::runner
