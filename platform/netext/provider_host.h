#pragma once

// Runs a packet-tunnel provider inside the extension process: reads the runner's
// frames from the inherited link, calls the provider on this thread, and sends its
// answers back once, whichever thread they come from. When the runner goes away the
// tunnel's network settings are taken out at once, the tunnel is stopped and the host
// finishes; a start that is still held (in a core call) is not waited for.

#include "platform/netext/packet_tunnel_provider_base.h"

#include <QtCore/QObject>

#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace orvo::platform {

namespace netext {
class FrameLink;
}

class ProviderHost : public QObject {
    Q_OBJECT
public:
    using ProviderFactory = std::function<std::unique_ptr<PacketTunnelProviderBase>()>;

    // The descriptor on which the runner hands the extension its link.
    static constexpr int kLinkFd = 3;

    // The extension's entry: checks the inherited link, creates the provider and runs
    // the loop of the existing QCoreApplication until the runner is done with the
    // extension. Returns the process's exit status (1 when no link was inherited).
    static int startSystemExtensionMode(const ProviderFactory &factory);

    // Hosts `provider` on `fd` (a connected stream socket; taken over).
    ProviderHost(int fd, std::unique_ptr<PacketTunnelProviderBase> provider, QObject *parent = nullptr);
    ~ProviderHost() override;

    PacketTunnelProviderBase *provider() const { return provider_.get(); }

    // How long a stop started because the runner went away may take before the
    // process ends anyway (scaled by the time scale).
    void setOrphanStopLimit(std::chrono::milliseconds limit) { orphanStopLimit_ = limit; }
    // How long, once the runner went away, a start not yet answered may go on before
    // the host finishes without it (scaled by the time scale).
    void setHeldStartGrace(std::chrono::milliseconds grace) { heldStartGrace_ = grace; }

signals:
    // The host is done; the process should end with this status.
    void finished(int exitStatus);

private:
    struct Relay;

    void handleFrame(const nlohmann::ordered_json &header, const QByteArray &body);
    // The start options the runner left out because the provider configuration holds
    // them as they are ("optionsFromProtocol"), taken from there; the first one it
    // lacks in *missing.
    void addOptionsFromProtocol(const nlohmann::ordered_json &header, QVariantMap &options, QString *missing) const;
    void runnerGone();
    void stopProvider(int reason);
    void stopCompleted();
    // Takes the provider's network settings out for good (see the provider base).
    void shutDownSettings();
    void finish(int status);

    std::unique_ptr<PacketTunnelProviderBase> provider_;
    netext::FrameLink *link_ = nullptr;
    std::shared_ptr<Relay> relay_;
    std::chrono::milliseconds orphanStopLimit_{20000};
    std::chrono::milliseconds heldStartGrace_{500};
    // Set by the provider's start completion, on whichever thread it runs.
    std::shared_ptr<std::atomic<bool>> startAnswered_ = std::make_shared<std::atomic<bool>>(false);
    // Long texts of the frame being handled, taken from its body (see the constructor).
    PacketTunnelProviderBase::SentTexts takenTexts_;
    bool protocolSet_ = false;
    bool startCalled_ = false;
    bool stopCalled_ = false;
    bool stopDone_ = false;
    bool runnerGone_ = false;
    bool finished_ = false;
};

}  // namespace orvo::platform
