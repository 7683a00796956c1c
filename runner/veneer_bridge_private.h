#pragma once

// The bridge's state for the system-extension activation and the tunnel-log relay.
// Only the bridge's own files include this.

#include "platform/sysext/activation_request.h"
#include "runner/veneer_bridge.h"

#include <QtCore/QTimer>

#include <chrono>
#include <memory>
#include <vector>

namespace orvo::runner {

struct VeneerBridge::ActivationState {
    std::shared_ptr<platform::ExtensionManager> manager;
    std::shared_ptr<platform::ActivationRequest> request;
    std::vector<ErrorCompletion> waiters;
    bool activated = false;
    bool awaitingApproval = false;
    std::unique_ptr<QTimer> approvalTimer;
    std::chrono::milliseconds approvalLimit{300000};
};

struct VeneerBridge::LogRelayState {
    std::unique_ptr<QTimer> timer;
    qint64 cursor = 0;
    bool busy = false;
    int lastStatus = 0;
    std::chrono::milliseconds interval{1000};
};

}  // namespace orvo::runner
