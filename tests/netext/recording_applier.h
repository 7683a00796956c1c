#pragma once

#include "platform/netext/network_settings.h"

#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orvo::test {

// Records what it is asked to apply and hands back the read end of a fresh pipe as
// the tunnel's descriptor; can be told to refuse.
class RecordingApplier : public platform::NetworkSettingsApplier {
public:
    ~RecordingApplier() override;

    platform::NetworkSettingsResult apply(const platform::TunnelNetworkSettings &settings) override;
    int fileDescriptor() const override;
    void remove() override;

    void refuseWith(std::string why);
    std::vector<platform::TunnelNetworkSettings> applied() const;
    int removals() const;
    std::vector<std::thread::id> threads() const;

private:
    void closePipe();

    mutable std::mutex mutex_;
    std::vector<platform::TunnelNetworkSettings> applied_;
    std::vector<std::thread::id> threads_;
    std::optional<std::string> refusal_;
    int fds_[2] = {-1, -1};
    int removals_ = 0;
};

}  // namespace orvo::test
