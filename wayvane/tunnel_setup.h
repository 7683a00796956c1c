#pragma once

// Each start attempt of the tunnel hands the core's tunnel options to setUpTunnel,
// which has them applied as network settings and finds the descriptor of the tunnel
// device that the core then reads and writes packets on.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/netext/network_settings.h"

namespace orvo::wayvane {

// What the set-up needs of the tunnel provider.
class TunnelSettingsHost {
public:
    // Called once, from any thread, with the reason when the settings were refused.
    using Completion = std::function<void(std::optional<std::string> error)>;

    virtual ~TunnelSettingsHost() = default;
    virtual void setTunnelNetworkSettings(const platform::TunnelNetworkSettings& settings, Completion completion) = 0;
    // The packet flow's descriptor when the platform can tell it; none sends the
    // set-up to the scan of the process's descriptors.
    virtual std::optional<int> packetFlowFileDescriptor() = 0;
    // The provider's log route (drops the core's verbose lines, writes at level "I").
    virtual void writeLog(const std::string& message) = 0;
};

// The first descriptor of this process that is a TUN device named "utun...", or -1.
int findTunnelFileDescriptor();

class TunnelSetUp {
public:
    struct Options {
        // A platform that never answers must not hold the start attempt for good.
        std::chrono::milliseconds applyLimit{60000};
        // Level "E", bypassing the provider (which may be gone).
        std::function<void(const std::string&)> logError;
        std::function<int()> scan = findTunnelFileDescriptor;
    };

    TunnelSetUp(std::weak_ptr<TunnelSettingsHost> provider, Options options);

    // The tunnel's descriptor, or -1 with the reason logged. Blocks the calling
    // thread until the settings are in force, refused, or the limit has passed, so
    // it must not run on the thread that delivers the provider's completion.
    int setUpTunnel(const std::string& tunnelOptionsJson) const;

private:
    int findDescriptor(TunnelSettingsHost& provider) const;

    std::weak_ptr<TunnelSettingsHost> provider_;
    Options options_;
};

}  // namespace orvo::wayvane
