/*
 * Creates managers from stored records and keeps at most one connection per configuration
 * identifier. Managers are handed out with shared ownership and not tracked, while connections are
 * made on demand and live until the services are destroyed. Store changes made through a manager
 * come back here and are passed on to the matching connection.
 */
#include "platform/netext/vpn_services.h"

#include "platform/netext/private_file.h"
#include "platform/netext/tunnel_connection.h"
#include "platform/netext/tunnel_provider_manager.h"
#include "platform/netext/vpn_preferences_store.h"

#include <QtCore/QUuid>

namespace orvo::platform {

VpnServices::VpnServices(QString preferencesPath, QObject *parent)
    : VpnServiceContext(std::move(preferencesPath), parent) {}

VpnServices::~VpnServices() {
    // Connections read the store while they shut their extensions down.
    const auto connections = connections_;
    // Emptied before the deletion, so that a lookup made while connections shut down does not find
    // one already deleted. The store is a base class member and outlives this body.
    connections_.clear();
    qDeleteAll(connections);
}

void VpnServices::loadAllFromPreferences(ManagersCompletion completion) {
    QList<VpnConfigurationRecord> records;
    VpnErrorOpt error = store_->records(&records);
    QList<std::shared_ptr<TunnelProviderManager>> managers;
    if (!error)
        for (auto &record : records)
            managers.append(std::shared_ptr<TunnelProviderManager>(new TunnelProviderManager(this, std::move(record))));
    if (completion)
        netext::postToMain([completion = std::move(completion), managers, error] { completion(managers, error); });
}

// Nothing reaches the store yet. The record starts disabled and without a protocol, so saving it
// fails until a protocol naming a provider is set.
std::shared_ptr<TunnelProviderManager> VpnServices::makeManager() {
    VpnConfigurationRecord record;
    record.identifier = QUuid::createUuid().toString(QUuid::WithoutBraces);
    return std::shared_ptr<TunnelProviderManager>(new TunnelProviderManager(this, std::move(record)));
}

TunnelConnection *VpnServices::connection(const QString &configurationIdentifier) {
    auto it = connections_.find(configurationIdentifier);
    if (it == connections_.end())
        it = connections_.insert(configurationIdentifier, new TunnelConnection(this, configurationIdentifier));
    return *it;
}

// Looks up without creating: a configuration whose connection nobody asked for has nothing to
// update.
void VpnServices::configurationChanged(const QString &identifier) {
    if (auto it = connections_.find(identifier); it != connections_.end()) (*it)->configurationChanged();
}

void VpnServices::systemWillSleep(std::function<void()> done) {
    // The extra one belongs to the posted call below. Two connections start the count at 3, so
    // even if both answer at once it stops at 1, and `done` waits for the posted call instead of
    // running inside this one. With no connections the posted call alone brings it from 1 to 0.
    auto remaining = std::make_shared<int>(int(connections_.size()) + 1);
    auto finishOne = [remaining, done = std::move(done)] {
        if (--*remaining == 0 && done) done();
    };
    for (TunnelConnection *connection : std::as_const(connections_)) connection->willSleep(finishOne);
    netext::postToMain(finishOne);
}

void VpnServices::systemDidWake() {
    for (TunnelConnection *connection : std::as_const(connections_)) connection->didWake();
}

}  // namespace orvo::platform
