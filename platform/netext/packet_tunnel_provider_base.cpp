/*
 * Holds the state a packet-tunnel provider shares between threads and carries its network settings
 * to an applier. One lock guards the protocol, the sent texts and the applier pointer and is held
 * only to copy, read or replace them; a second, held while the applier works, lets one apply or
 * removal run at a time. Applies go through a single worker thread, while shutdown and direct
 * removal run on the calling thread and meet the worker at that second lock.
 */
#include "platform/netext/packet_tunnel_provider_base.h"

#include <QtCore/QThreadPool>

namespace orvo::platform {

namespace {
VpnError settingsError(const QString &why) {
    return makeVpnError(VpnErrorCode::ConnectionFailed, QStringLiteral("The network settings were not applied: %1").arg(why));
}
}  // namespace

std::optional<int> PacketFlow::socketFileDescriptor() const {
    std::shared_ptr<NetworkSettingsApplier> applier;
    {
        // The lock covers only the copy of the pointer; the copy keeps the applier alive if
        // another one is installed meanwhile.
        std::lock_guard lock(provider_->mutex_);
        applier = provider_->applier_;
    }
    if (!applier) return std::nullopt;
    const int fd = applier->fileDescriptor();
    if (fd < 0) return std::nullopt;
    return fd;
}

PacketTunnelProviderBase::PacketTunnelProviderBase() : workers_(std::make_unique<QThreadPool>()) {
    // With one thread, queued settings are applied, and their completions run, in the order they
    // were handed in.
    workers_->setMaxThreadCount(1);
}

// Queued work uses `this` and the apply lock, so it must finish before the members are destroyed.
PacketTunnelProviderBase::~PacketTunnelProviderBase() { workers_->waitForDone(); }

void PacketTunnelProviderBase::handleAppMessage(const QByteArray &, MessageCompletion completion) {
    if (completion) completion(std::nullopt);
}

void PacketTunnelProviderBase::sleep(std::function<void()> completion) {
    if (completion) completion();
}

void PacketTunnelProviderBase::wake() {}

std::optional<TunnelProviderProtocol> PacketTunnelProviderBase::protocolConfiguration() const {
    std::lock_guard lock(mutex_);
    return protocol_;
}

void PacketTunnelProviderBase::setProtocolConfiguration(std::optional<TunnelProviderProtocol> protocol, SentTexts sent) {
    std::lock_guard lock(mutex_);
    // Both change under one lock, so sentText never pairs one configuration's bytes with another's
    // text.
    protocol_ = std::move(protocol);
    sentTexts_ = std::move(sent);
}

std::optional<QByteArray> PacketTunnelProviderBase::sentText(const QString &key, const QString &text) const {
    std::lock_guard lock(mutex_);
    if (!protocol_ || !protocol_->providerConfiguration) return std::nullopt;
    const auto member = protocol_->providerConfiguration->constFind(key);
    if (member == protocol_->providerConfiguration->cend() || member->typeId() != QMetaType::QString) return std::nullopt;
    // Mostly the very string the start options took from the configuration.
    const QString saved = member->toString();
    // Sharing is tested first because it costs a pointer comparison, where != may walk a long text
    // to its end.
    if (!saved.isSharedWith(text) && saved != text) return std::nullopt;
    for (const auto &[name, bytes] : sentTexts_)
        if (name == key) return bytes;
    return std::nullopt;
}

void PacketTunnelProviderBase::setNetworkSettingsApplier(std::shared_ptr<NetworkSettingsApplier> applier) {
    std::lock_guard lock(mutex_);
    applier_ = std::move(applier);
}

void PacketTunnelProviderBase::setTunnelNetworkSettings(std::optional<TunnelNetworkSettings> settings,
                                                        StartCompletion completion) {
    std::shared_ptr<NetworkSettingsApplier> applier;
    {
        std::lock_guard lock(mutex_);
        applier = applier_;
    }
    workers_->start([this, applier, settings = std::move(settings), completion = std::move(completion)] {
        VpnErrorOpt error;
        if (!applier) {
            error = settingsError(QStringLiteral("no network settings applier is installed"));
        } else {
            std::lock_guard apply(applyMutex_);
            // Read under applyMutex_: an apply either finishes before the shutdown, which then
            // removes it, or finds the flag set and is refused. A removal is still let through.
            if (settings && shutDown_) {
                error = settingsError(QStringLiteral("the tunnel has been shut down"));
            } else if (settings) {
                try {
                    const NetworkSettingsResult result = applier->apply(*settings);
                    if (!result.ok())
                        error = settingsError(result.error.empty() ? QStringLiteral("no tunnel descriptor")
                                                                   : QString::fromStdString(result.error));
                } catch (const std::exception &e) {
                    error = settingsError(QString::fromUtf8(e.what()));
                }
            } else {
                applier->remove();
            }
        }
        // applyMutex_ is released by now, so a completion may itself shut down or remove the
        // settings without deadlock.
        if (!completion) return;
        try {
            completion(error);
        } catch (const std::exception &e) {
            qWarning("[Netext] a network-settings completion failed: %s", e.what());
        } catch (...) {
            qWarning("[Netext] a network-settings completion failed");
        }
    });
}

void PacketTunnelProviderBase::shutDownNetworkSettings() {
    std::shared_ptr<NetworkSettingsApplier> applier;
    {
        std::lock_guard lock(mutex_);
        applier = applier_;
    }
    std::lock_guard apply(applyMutex_);
    shutDown_ = true;
    if (applier) applier->remove();
}

// Unlike a shutdown, this leaves shutDown_ as it is, so settings can be applied again afterwards
// unless it was already set.
void PacketTunnelProviderBase::removeNetworkSettings() {
    std::shared_ptr<NetworkSettingsApplier> applier;
    {
        std::lock_guard lock(mutex_);
        applier = applier_;
    }
    if (!applier) return;
    std::lock_guard apply(applyMutex_);
    applier->remove();
}

}  // namespace orvo::platform
