#pragma once

#include <chrono>

namespace orvo::runner {

// The waits of the bridge's start sequence; tests shorten them.
struct BridgeTimings {
    // After the user removed the configuration the bridge held, the system needs a
    // moment to wind the old connection down before a fresh configuration is added.
    std::chrono::milliseconds deletedConfigurationGrace{500};
    // A connection that is still up or going down at a start is checked this often...
    std::chrono::milliseconds disconnectPollInterval{300};
    // ...and the start goes ahead after this long, down or not.
    std::chrono::milliseconds disconnectTimeout{5000};
};

}  // namespace orvo::runner
