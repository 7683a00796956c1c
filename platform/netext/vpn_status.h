#pragma once

namespace orvo::platform {

// Status of a tunnel connection, with the system's numbering (0..5) so that callers
// can log and compare the raw value.
enum class VpnStatus : int {
    Invalid = 0,        // no usable configuration behind the connection
    Disconnected = 1,
    Connecting = 2,
    Connected = 3,
    Reasserting = 4,
    Disconnecting = 5,
};

// Why the system stops a tunnel; the numbers are what a provider logs.
enum class ProviderStopReason : int {
    None = 0,
    UserInitiated = 1,
    ProviderFailed = 2,
    ConfigurationDisabled = 9,
    ConfigurationRemoved = 10,
};

}  // namespace orvo::platform
