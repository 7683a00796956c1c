// Tunnel start and stop behind "startDorn" and "stopDorn".

#include "runner/veneer_bridge.h"

#include "platform/netext/app_group.h"
#include "platform/netext/shared_defaults.h"
#include "platform/netext/tunnel_connection.h"
#include "platform/netext/tunnel_provider_manager.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QPointer>
#include <QtCore/QTimer>

namespace orvo::runner {

using platform::TunnelConnection;
using platform::TunnelProviderManager;
using platform::VpnErrorOpt;

// Each stage hands on to the next by callback: activation, then the service manager, then a look
// at the old connection, then doStartTunnel. The handoff is built before the first stage because
// doStartTunnel takes it from pendingHandoff_, not from an argument. A stage that fails answers
// with its own error code and ends the chain.
void VeneerBridge::startVPN(const QString &config, BridgeAnswer answer) {
    pendingHandoff_ = makeHandoff(config);
    QPointer<VeneerBridge> weak(this);
    ensureSystemExtensionActivated([weak, config, answer](VpnErrorOpt error) {
        // Activation can outlast the bridge. The QPointer is then null, and the caller still gets
        // an answer instead of waiting on a dead object.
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

// nullopt means "start without a handoff", not a failure: doStartTunnel passes it on as it is.
// That is the case outside system-extension mode and when the App Group has no container.
std::optional<QVariantMap> VeneerBridge::makeHandoff(const QString &config) const {
    if (!packaging_.isSystemExtensionMode()) return std::nullopt;
    if (!platform::AppGroup::containerPath(QString::fromLatin1(kSystemExtensionAppGroup))) {
        bridgeLog(QStringLiteral("[VeneerBridge] makeHandoff: no App Group container"));
        return std::nullopt;
    }
    return QVariantMap{{QStringLiteral("config"), config}};
}

void VeneerBridge::startVPNWithManager(const QString &config, BridgeAnswer answer) {
    QPointer<VeneerBridge> weak(this);
    ensureServiceManager([weak, config, answer](VpnErrorOpt error) {
        if (!weak) {
            answer.error(QString::fromLatin1(kNoBridge), QString::fromLatin1(kBridgeDeallocated));
            return;
        }
        if (error) {
            answer.error(QString::fromLatin1(kManagerInitError), error->description);
            return;
        }
        // A call that ended without an error is not taken as proof that a manager exists; the code
        // below dereferences it.
        if (!weak->vpnManager_) {
            answer.error(QString::fromLatin1(kNoManager), QString::fromLatin1(kServiceManagerNotInitialized));
            return;
        }
        weak->observeVPNStatus();

        // Read by the extension of app-extension packaging when no handoff came. The
        // text holds the user's credentials: only its length is logged.
        if (auto defaults = platform::SharedDefaults::forGroup(weak->packaging_.appGroupId())) {
            defaults->setValue(QString::fromLatin1(kSharedConfigKey), config);
            defaults->synchronize();
        }
        bridgeLog(QStringLiteral("[VeneerBridge] Saved config to UserDefaults, length: %1").arg(config.size()));

        weak->validateAndClearStaleStatus();

        // The local shared_ptr keeps this manager alive through the wait, even if the bridge's
        // member changes meanwhile.
        const std::shared_ptr<TunnelProviderManager> manager = weak->vpnManager_;
        // An unknown status becomes 0, which takes the last branch and starts at once.
        const int status = weak->connectionStatus(*manager).value_or(0);
        auto startWhenDown = [weak, manager, answer] {
            // A bridge gone while waiting drops the answer (the caller hears so).
            if (weak) weak->doStartTunnel(manager, answer);
        };
        // These three need a stop before the wait. Status 5 is already going down, so it is only
        // waited for.
        if (status == 2 || status == 3 || status == 4) {
            bridgeLog(QStringLiteral("[VeneerBridge] Detected stale connection (status: %1), stopping before restart")
                          .arg(status));
            if (TunnelConnection *connection = manager->connection()) connection->stopTunnel();
            weak->waitForDisconnected(manager, weak->timings_.disconnectTimeout, std::move(startWhenDown));
        } else if (status == 5) {
            bridgeLog(QStringLiteral("[VeneerBridge] Detected stale connection (status: disconnecting), waiting before start"));
            weak->waitForDisconnected(manager, weak->timings_.disconnectTimeout, std::move(startWhenDown));
        } else {
            weak->doStartTunnel(manager, answer);
        }
    });
}

// Polls until the connection is down or the time is up, then runs the completion in both cases, so
// the completion must not take "down" for granted. The first check runs inside this call: with the
// connection already down, the completion runs before this returns.
void VeneerBridge::waitForDisconnected(std::shared_ptr<TunnelProviderManager> manager, std::chrono::milliseconds timeout,
                                       std::function<void()> completion) {
    // Measured on the monotonic clock: a change of the wall clock neither cuts the
    // wait short nor stretches it.
    QElapsedTimer started;
    // The lambda copies this timer, so it has to be running before the capture; all the checks
    // then measure from the same moment.
    started.start();
    // The function refers to itself through a weak_ptr. A shared_ptr in its own capture would be a
    // cycle and keep it, the manager and the completion alive for good.
    auto check = std::make_shared<std::function<void()>>();
    QPointer<VeneerBridge> weak(this);
    *check = [weak, manager, timeout, started, completion, checkRef = std::weak_ptr(check)] {
        if (!weak) return;
        const auto status = weak->connectionStatus(*manager);
        // No status at all counts as down, so a vanished connection does not use up the timeout.
        if (!status || *status == 0 || *status == 1) {
            bridgeLog(QStringLiteral("[VeneerBridge] Connection reached disconnected state"));
            completion();
            return;
        }
        // The limit is looked at only when a check runs, so the wait can exceed it by about one
        // poll interval. With a limit of 1000 ms and polls of 300 ms, the check at 900 polls again
        // and the one at 1200 proceeds.
        if (started.elapsed() >= timeout.count()) {
            bridgeLog(QStringLiteral("[VeneerBridge] Timeout waiting for disconnected state, proceeding anyway"));
            completion();
            return;
        }
        // Each scheduled check holds the next one alive; the timer goes with the bridge.
        if (auto next = checkRef.lock())
            QTimer::singleShot(weak->timings_.disconnectPollInterval, weak.data(), [next] { (*next)(); });
    };
    (*check)();
}

// Success here means that the start call was accepted; the answer does not wait for the tunnel to
// be up.
void VeneerBridge::doStartTunnel(const std::shared_ptr<TunnelProviderManager> &manager, BridgeAnswer answer) {
    TunnelConnection *connection = manager->connection();
    // A missing connection is turned into an ordinary error, so both failures share the path
    // below.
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

// Answers as soon as the stop is requested, also when the manager has no connection to stop. A
// start that follows quickly meets the closing connection in startVPNWithManager and waits there.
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
