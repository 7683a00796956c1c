// The runner's own VPN configuration: found and refreshed, or created afresh, before
// every start; and the stale tunnel state the shared defaults may still hold.

#include "runner/veneer_bridge.h"

#include "platform/netext/shared_defaults.h"
#include "platform/netext/tunnel_connection.h"
#include "platform/netext/tunnel_provider_manager.h"
#include "platform/netext/vpn_services.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>

namespace orvo::runner {

using platform::TunnelProviderManager;
using platform::TunnelProviderProtocol;
using platform::VpnError;
using platform::VpnErrorOpt;
using ManagerList = QList<std::shared_ptr<TunnelProviderManager>>;

namespace {

// Brings vpnManager_ to a saved, enabled configuration of the runner before a start goes on.
// ensureServiceManager loads the system's list and refreshes the runner's own entry; without one
// it clears the list and creates a new entry, and an entry that fails to refresh is replaced. The
// steps are chained callbacks that pass one completion along and check that the bridge still lives
// before using it. The tunnel settings come from pendingHandoff_, which has to be set beforehand.
// validateAndClearStaleStatus stands apart and only tidies the shared defaults.
const QString kServerAddress = QStringLiteral("OrvoVPN");

// Passed on when the bridge goes away in the middle of a chain, so that whoever waits still gets
// an outcome.
VpnError bridgeDeallocated() {
    return VpnError{QStringLiteral("com.hestral.orvovpn"), -1, QString::fromLatin1(kBridgeDeallocated)};
}

VpnError servicesUnavailable() {
    return VpnError{QStringLiteral("com.hestral.orvovpn"), -1, QStringLiteral("The VPN services are not available")};
}

}  // namespace

void VeneerBridge::ensureServiceManager(ErrorCompletion completion) {
    if (!services_) {
        completion(servicesUnavailable());
        return;
    }
    QPointer<VeneerBridge> weak(this);
    services_->loadAllFromPreferences([weak, completion](ManagerList managers, VpnErrorOpt error) {
        if (!weak) return completion(bridgeDeallocated());
        // Without the list there is no telling whether the runner's entry exists, so the chain
        // ends here rather than risk adding a second one.
        if (error) {
            bridgeLog(QStringLiteral("Error loading service manager: ") + error->description);
            return completion(error);
        }
        bridgeLog(QStringLiteral("[VeneerBridge] Found %1 VPN configuration(s)").arg(managers.size()));
        for (const auto &manager : managers) {
            const auto &protocol = manager->protocolConfiguration();
            // Skipped entries are still in the count logged above: 3 found may be followed by only
            // 2 bundle IDs.
            if (!protocol) continue;
            const QString id = protocol->providerBundleIdentifier;
            bridgeLog(QStringLiteral("[VeneerBridge] - Bundle ID: ") + (id.isEmpty() ? QStringLiteral("nil") : id));
        }

        if (auto own = weak->findOwnManager(managers)) {
            bridgeLog(QStringLiteral("[VeneerBridge] Found existing configuration, refreshing with loadFromPreferences"));
            // The callback holds own, because the list it came from may be gone when the load
            // answers.
            own->loadFromPreferences([weak, own, completion](VpnErrorOpt error) {
                if (!weak) return completion(bridgeDeallocated());
                if (error) {
                    bridgeLog(QStringLiteral("[VeneerBridge] Error refreshing configuration: ") + error->description);
                    bridgeLog(QStringLiteral("[VeneerBridge] Falling back to creating fresh configuration"));
                    return weak->replaceFailedConfiguration(own, completion);
                }
                // Changed only after the reload has answered, so the edits are made on the
                // refreshed settings.
                own->setEnabled(true);
                own->setLocalizedDescription(weak->packaging_.vpnDisplayName());
                // Starts from the stored protocol, so that its bundle identifier and whatever else
                // is not assigned below stay as they were.
                TunnelProviderProtocol protocol = own->protocolConfiguration().value_or(TunnelProviderProtocol{});
                protocol.serverAddress = kServerAddress;
                // With no handoff pending, the provider configuration stored earlier is kept, not
                // cleared.
                if (weak->pendingHandoff_) protocol.providerConfiguration = weak->pendingHandoff_;
                own->setProtocolConfiguration(std::move(protocol));
                own->saveToPreferences([weak, own, completion](VpnErrorOpt error) {
                    if (!weak) return completion(bridgeDeallocated());
                    if (error) {
                        bridgeLog(QStringLiteral("[VeneerBridge] Error saving refreshed configuration: ") +
                                  error->description);
                        bridgeLog(QStringLiteral("[VeneerBridge] Falling back to creating fresh configuration"));
                        return weak->replaceFailedConfiguration(own, completion);
                    }
                    // Adopted only once the save has succeeded; until then vpnManager_ keeps its
                    // former value. No status observer is registered at this point.
                    weak->vpnManager_ = own;
                    bridgeLog(QStringLiteral("[VeneerBridge] Existing configuration refreshed and ready"));
                    completion(std::nullopt);
                });
            });
            // The refresh now owns the completion; falling through would start a creation beside
            // it and complete twice.
            return;
        }

        if (weak->vpnManager_) {
            // The user deleted the configuration we held: let go of it and give the
            // system a moment to wind its connection down before adding a fresh one.
            bridgeLog(QStringLiteral("[VeneerBridge] Configuration was manually deleted, cleaning up cache"));
            // A manager without a connection counts as 0. The value is only logged: the tunnel is
            // told to stop whatever its status.
            const int status = weak->connectionStatus(*weak->vpnManager_).value_or(0);
            bridgeLog(QStringLiteral("[VeneerBridge] Stopping VPN connection (current status: %1)").arg(status));
            if (auto *connection = weak->vpnManager_->connection()) connection->stopTunnel();
            // The observer goes before the manager is released, so that changes during the wait
            // below no longer reach the bridge.
            if (weak->statusObserver_) {
                bridgeLog(QStringLiteral("[VeneerBridge] Removing status observer"));
                disconnect(weak->statusObserver_);
                weak->statusObserver_ = {};
            }
            weak->vpnManager_.reset();
            bridgeLog(QStringLiteral("[VeneerBridge] Waiting for system VPN state cleanup..."));
            // No context object is given: with the bridge as context, its destruction would cancel
            // the call and the completion would never be answered. The list loaded before the wait
            // is used again.
            QTimer::singleShot(weak->timings_.deletedConfigurationGrace, [weak, managers, completion] {
                if (!weak) return completion(bridgeDeallocated());
                weak->proceedWithManagerCleanupAndCreation(managers, completion);
            });
            return;
        }

        weak->proceedWithManagerCleanupAndCreation(managers, completion);
    });
}

void VeneerBridge::proceedWithManagerCleanupAndCreation(const ManagerList &managers, ErrorCompletion completion) {
    if (managers.isEmpty()) {
        bridgeLog(QStringLiteral("[VeneerBridge] No existing configurations found, creating new one"));
        createServiceManager(std::move(completion));
        return;
    }
    bridgeLog(QStringLiteral("[VeneerBridge] Found %1 leftover VPN configuration(s), removing them").arg(managers.size()));
    // One counter for all the removal callbacks, at its full value before the first call, so that
    // even removals that answer at once cannot finish early. With 3 leftovers it goes 3, 2, 1, 0,
    // and only the third answer creates the fresh configuration.
    auto remaining = std::make_shared<qsizetype>(managers.size());
    QPointer<VeneerBridge> weak(this);
    for (const auto &manager : managers) {
        manager->removeFromPreferences([weak, remaining, completion](VpnErrorOpt error) {
            // A removal that fails is only logged: the fresh configuration is still needed.
            if (error) bridgeLog(QStringLiteral("[VeneerBridge] Error removing old configuration: ") + error->description);
            // Failed removals are counted too; otherwise a single failure would leave the
            // completion uncalled.
            if (--*remaining > 0) return;
            bridgeLog(QStringLiteral("[VeneerBridge] All old configurations removed, creating fresh one"));
            if (!weak) return completion(bridgeDeallocated());
            weak->createServiceManager(completion);
        });
    }
}

// A configuration that could not be reloaded or saved is removed before the fresh
// one is added; kept, every such failure would leave one more configuration of ours
// behind in the system's list, and a later start would pick the broken one again.
void VeneerBridge::replaceFailedConfiguration(const std::shared_ptr<TunnelProviderManager> &failed,
                                              ErrorCompletion completion) {
    QPointer<VeneerBridge> weak(this);
    failed->removeFromPreferences([weak, completion](VpnErrorOpt error) {
        // A failed removal does not end the chain; the start still gets its fresh configuration.
        if (error) bridgeLog(QStringLiteral("[VeneerBridge] Error removing old configuration: ") + error->description);
        if (!weak) return completion(bridgeDeallocated());
        weak->createServiceManager(completion);
    });
}

void VeneerBridge::createServiceManager(ErrorCompletion completion) {
    if (!services_) {
        completion(servicesUnavailable());
        return;
    }
    auto manager = services_->makeManager();
    manager->setLocalizedDescription(packaging_.vpnDisplayName());
    // Unlike the refresh, this has no older settings to fall back on: without a pending handoff
    // the provider configuration stays empty.
    manager->setProtocolConfiguration(
        TunnelProviderProtocol{packaging_.providerBundleId(), kServerAddress, pendingHandoff_});
    manager->setEnabled(true);
    QPointer<VeneerBridge> weak(this);
    // The first save of a configuration asks the user for permission.
    manager->saveToPreferences([weak, manager, completion](VpnErrorOpt error) {
        if (!weak) return completion(bridgeDeallocated());
        if (error) {
            bridgeLog(QStringLiteral("[VeneerBridge] Error saving Service manager: ") + error->description);
            return completion(error);
        }
        bridgeLog(QStringLiteral("[VeneerBridge] Manager saved, reloading to get system-assigned instance"));
        // Both callbacks hold the manager, since the bridge has no other reference to it until
        // vpnManager_ is set. If this reload fails, the start fails although the configuration has
        // already been saved.
        manager->loadFromPreferences([weak, manager, completion](VpnErrorOpt error) {
            if (!weak) return completion(bridgeDeallocated());
            if (error) {
                bridgeLog(QStringLiteral("[VeneerBridge] Error reloading manager: ") + error->description);
                return completion(error);
            }
            weak->vpnManager_ = manager;
            bridgeLog(QStringLiteral("[VeneerBridge] Manager successfully created and ready"));
            completion(std::nullopt);
        });
    });
}

void VeneerBridge::validateAndClearStaleStatus() {
    if (!vpnManager_) return;
    auto defaults = platform::SharedDefaults::forGroup(packaging_.appGroupId());
    const QString key = QString::fromLatin1(kSharedStatusKey);
    // Missing defaults and a missing key both read as STOPPED, which leaves nothing to clear.
    const QString stored =
        defaults ? defaults->string(key).value_or(QStringLiteral("STOPPED")) : QStringLiteral("STOPPED");
    // Only a tunnel that is down can have left a stale transition behind.
    const auto status = connectionStatus(*vpnManager_);
    // No status means unknown, not down, so the stored value is left alone. With status 1 a stored
    // STARTING is removed; with status 2 it stays.
    if (!status || (*status != 0 && *status != 1)) return;
    if (stored != QLatin1String("STARTING") && stored != QLatin1String("STOPPING")) return;
    bridgeLog(QStringLiteral("[VeneerBridge] Clearing stale status: ") + stored);
    // defaults cannot be null here: without it stored would be STOPPED, and the test above would
    // have returned.
    defaults->remove(key);
    defaults->synchronize();
}

}  // namespace orvo::runner
