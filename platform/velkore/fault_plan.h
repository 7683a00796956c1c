#pragma once

// Faults a test configuration asks of the stand-in through its "velkore_test" block
// (see README.md): calls that fail on purpose, a slow start, a Wi-Fi state request.

#include "platform/velkore/configuration.h"

namespace velkore {

inline constexpr int kMaxStartDelayMs = 60000;

// Counters run down as calls consume them.
struct FaultPlan {
    int failSetup = 0;
    int failRedirectStderr = 0;
    int failGetTunnelOptions = 0;
    int omitTunnelOptions = 0;
    int failNewService = 0;
    bool newServiceLastError = true;
    int failServiceStart = 0;
    int failServiceClose = 0;
    int startDelayMs = 0;
    bool needWifiState = false;
};

// Whether a fault is left to inject; takes one when so.
bool consume(int &counter);

// The plan of a test block; a count out of range is clamped, a value of another type
// reads as absent.
FaultPlan planFrom(const Json &block);

}  // namespace velkore
