/*
 * Each operation turns the manager's local record into store calls and reports through a posted
 * completion. Loading overwrites the record; saving validates it, asks the user when the store
 * does not find its identifier, and then writes it; removing goes by identifier alone. After a
 * successful save or removal the services are told, so that an existing connection can react. The
 * services are held weakly and may be destroyed first, after which operations end in an error.
 */
#include "platform/netext/tunnel_provider_manager.h"

#include "platform/netext/json_value.h"
#include "platform/netext/private_file.h"
#include "platform/netext/tunnel_connection.h"
#include "platform/netext/vpn_service_context.h"

#include <nlohmann/json.hpp>

namespace orvo::platform {

namespace {
// Posting keeps a completion from running inside the call that was given it, even for an error
// found at once. An empty completion is allowed; the result is then dropped.
void complete(TunnelProviderManager::Completion completion, VpnErrorOpt error) {
    if (completion) netext::postToMain([completion = std::move(completion), error] { completion(error); });
}

VpnError servicesGone() {
    return makeVpnError(VpnErrorCode::ConfigurationInvalid, QStringLiteral("The VPN services are not available"));
}
}  // namespace

TunnelProviderManager::TunnelProviderManager(VpnServiceContext *services, VpnConfigurationRecord record)
    : services_(services), record_(std::move(record)) {}

TunnelConnection *TunnelProviderManager::connection() const {
    return services_ ? services_->connection(record_.identifier) : nullptr;
}

// On an error the local record keeps its unsaved edits; only a match replaces it, and then whole.
void TunnelProviderManager::loadFromPreferences(Completion completion) {
    if (!services_) return complete(std::move(completion), servicesGone());
    QList<VpnConfigurationRecord> all;
    if (auto error = services_->store_->records(&all)) return complete(std::move(completion), error);
    for (const auto &record : all) {
        if (record.identifier == record_.identifier) {
            record_ = record;
            return complete(std::move(completion), std::nullopt);
        }
    }
    complete(std::move(completion),
             makeVpnError(VpnErrorCode::ConfigurationStale, QStringLiteral("The VPN configuration does not exist")));
}

void TunnelProviderManager::saveToPreferences(Completion completion) {
    if (!services_) return complete(std::move(completion), servicesGone());
    if (!record_.protocol || record_.protocol->providerBundleIdentifier.isEmpty())
        return complete(std::move(completion),
                        makeVpnError(VpnErrorCode::ConfigurationInvalid,
                                     QStringLiteral("The VPN configuration names no tunnel provider")));
    // Checked before the user is asked, so that nobody approves a configuration that write() would
    // then refuse.
    if (record_.protocol->providerConfiguration) {
        QString why;
        if (!netext::isJsonValue(QVariant(*record_.protocol->providerConfiguration), &why))
            return complete(std::move(completion),
                            makeVpnError(VpnErrorCode::ConfigurationInvalid,
                                         QStringLiteral("The provider configuration holds %1").arg(why)));
    }
    // The answer may come much later. The snapshot fixes what is saved to what was set at this
    // call, and the callback does not touch the manager, which may be gone by then.
    const VpnConfigurationRecord record = record_;
    QPointer<VpnServiceContext> services = services_;
    auto store = [services, record, completion](bool approved) {
        if (!services) return complete(completion, servicesGone());
        if (!approved) {
            qInfo("[Netext] the user declined the VPN configuration \"%s\"", qUtf8Printable(record.localizedDescription));
            return complete(completion,
                            makeVpnError(VpnErrorCode::PermissionDenied,
                                         QStringLiteral("The user did not allow adding the VPN configuration")));
        }
        auto error = services->store_->save(record);
        if (!error) services->configurationChanged(record.identifier);
        complete(completion, error);
    };
    // A known identifier skips the question and is saved within this call.
    if (services_->store_->find(record.identifier)) return store(true);
    services_->requestApproval(record.localizedDescription, std::move(store));
}

// The local record stays, so a later save from this manager counts as new and asks the user again.
void TunnelProviderManager::removeFromPreferences(Completion completion) {
    if (!services_) return complete(std::move(completion), servicesGone());
    auto error = services_->store_->remove(record_.identifier);
    if (!error) services_->configurationChanged(record_.identifier);
    complete(std::move(completion), error);
}

}  // namespace orvo::platform
