#pragma once

// The extension's side of the VPN services: the base of a packet-tunnel provider.
// The provider host creates one provider per extension process and calls it from
// the process's main thread; a provider may answer every completion from any
// thread, once. setTunnelNetworkSettings hands the settings to the injected applier
// on a worker of its own and completes there, so a caller may block on it.

#include "platform/netext/network_settings.h"
#include "platform/netext/tunnel_provider_protocol.h"
#include "platform/netext/vpn_error.h"
#include "platform/netext/vpn_status.h"

#include <QtCore/QByteArray>
#include <QtCore/QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

class QThreadPool;

namespace orvo::platform {

class PacketTunnelProviderBase;

// The provider's packets: the tunnel's descriptor once settings are in force.
class PacketFlow {
public:
    explicit PacketFlow(const PacketTunnelProviderBase *provider) : provider_(provider) {}
    // The descriptor of the applied tunnel, or none while no settings are in force.
    std::optional<int> socketFileDescriptor() const;

private:
    const PacketTunnelProviderBase *provider_;
};

class PacketTunnelProviderBase {
public:
    using StartCompletion = std::function<void(VpnErrorOpt error)>;
    using MessageCompletion = std::function<void(std::optional<QByteArray> response)>;

    PacketTunnelProviderBase();
    virtual ~PacketTunnelProviderBase();
    PacketTunnelProviderBase(const PacketTunnelProviderBase &) = delete;
    PacketTunnelProviderBase &operator=(const PacketTunnelProviderBase &) = delete;

    // The runner asked for the tunnel; options are the start options, if any.
    virtual void startTunnel(const std::optional<QVariantMap> &options, StartCompletion completion) = 0;
    // The tunnel is to go down; the settings are taken out once completion runs.
    virtual void stopTunnel(ProviderStopReason reason, std::function<void()> completion) = 0;
    // A provider message from the runner. By default answered with no data.
    virtual void handleAppMessage(const QByteArray &message, MessageCompletion completion);
    // The computer is about to sleep / has woken.
    virtual void sleep(std::function<void()> completion);
    virtual void wake();

    // The tunnel protocol of the configuration being run, as saved by the runner.
    std::optional<TunnelProviderProtocol> protocolConfiguration() const;

    // The UTF-8 bytes the runner sent for the text member `key` of the provider
    // configuration, when it was a long one and `text` is that member; none otherwise
    // (the caller converts `text`). Spares converting megabytes back to what came.
    std::optional<QByteArray> sentText(const QString &key, const QString &text) const;
    using SentTexts = std::vector<std::pair<QString, QByteArray>>;

    // Puts the settings in force through the applier (none takes them out). The
    // completion runs on the applier's worker thread, never inside this call. After
    // shutDownNetworkSettings every apply is refused.
    void setTunnelNetworkSettings(std::optional<TunnelNetworkSettings> settings, StartCompletion completion);

    PacketFlow packetFlow() const { return PacketFlow(this); }

    // The applier that puts settings in force (the Linux one in the extension, a
    // recording one in tests). Without one every apply fails.
    void setNetworkSettingsApplier(std::shared_ptr<NetworkSettingsApplier> applier);

protected:
    // The tunnel is over for this process: takes the settings in force out now, on the
    // calling thread (waiting only for an apply already under way), and refuses every
    // later apply, so a start still running cannot put them back. Any thread, any
    // number of times.
    void shutDownNetworkSettings();

private:
    friend class PacketFlow;
    friend class ProviderHost;

    void setProtocolConfiguration(std::optional<TunnelProviderProtocol> protocol, SentTexts sent = {});
    // Takes applied settings out, waiting for an apply in flight; used by the host after a stop.
    void removeNetworkSettings();

    mutable std::mutex mutex_;  // guards the three fields below
    std::optional<TunnelProviderProtocol> protocol_;
    SentTexts sentTexts_;
    std::shared_ptr<NetworkSettingsApplier> applier_;
    std::mutex applyMutex_;  // one apply or removal at a time; guards shutDown_
    bool shutDown_ = false;
    std::unique_ptr<QThreadPool> workers_;
};

}  // namespace orvo::platform
