#pragma once

#include <chrono>

namespace orvo::platform {

// The limits of the VPN services on the runner's side; tests shorten them.
struct NetextTimings {
    // A stop that the extension has not completed by then ends its process.
    std::chrono::milliseconds stopTimeout{20000};
    // An extension that should be ending (its tunnel stopped or failed) is killed after this.
    std::chrono::milliseconds exitGrace{5000};
    // A provider message without a reply by then is answered with no data.
    std::chrono::milliseconds providerMessageTimeout{30000};
    // How long the runner's shutdown waits for running extensions to stop their tunnels.
    std::chrono::milliseconds shutdownGrace{3000};
};

}  // namespace orvo::platform
