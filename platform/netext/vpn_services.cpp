#include "platform/netext/vpn_services.h"

#include "platform/netext/private_file.h"
#include "platform/netext/tunnel_connection.h"
#include "platform/netext/tunnel_provider_manager.h"
#include "platform/netext/vpn_preferences_store.h"

#include <QtCore/QUuid>

#include <atomic>

namespace orvo::platform {

namespace {
// The answer of one approval. Dropped without an answer, it declines.
class Decision {
public:
    explicit Decision(std::function<void(bool)> decided) : decided_(std::move(decided)) {}
    ~Decision() { decide(false); }
    void decide(bool approved) {
        if (done_.exchange(true)) return;
        netext::postToMain([decided = std::move(decided_), approved] { decided(approved); });
    }

private:
    std::function<void(bool)> decided_;
    std::atomic<bool> done_{false};
};
}  // namespace

VpnServices::VpnServices(QString preferencesPath, QObject *parent)
    : QObject(parent),
      store_(std::make_unique<VpnPreferencesStore>(std::move(preferencesPath))),
      environment_(QProcessEnvironment::systemEnvironment()) {}

VpnServices::~VpnServices() {
    // Connections read the store while they shut their extensions down.
    const auto connections = connections_;
    connections_.clear();
    qDeleteAll(connections);
}

void VpnServices::setProviderExecutable(const QString &providerBundleIdentifier, const QString &executablePath) {
    executables_.insert(providerBundleIdentifier, executablePath);
}

std::optional<QString> VpnServices::providerExecutable(const QString &providerBundleIdentifier) const {
    const auto it = executables_.constFind(providerBundleIdentifier);
    if (it == executables_.constEnd()) return std::nullopt;
    return *it;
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

void VpnServices::requestApproval(const QString &description, std::function<void(bool)> decided) {
    auto decision = std::make_shared<Decision>(std::move(decided));
    if (!approver_) {
        qWarning("[Netext] no one can approve a new VPN configuration; declined");
        decision->decide(false);
        return;
    }
    approver_(description, [decision](bool approved) { decision->decide(approved); });
}

void VpnServices::configurationChanged(const QString &identifier) {
    if (auto it = connections_.find(identifier); it != connections_.end()) (*it)->configurationChanged();
}

void VpnServices::systemWillSleep(std::function<void()> done) {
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
