#pragma once

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

namespace orvo {

// What the service side may do with the tunnel: read its state and switch a running
// tunnel off before it talks to the account service. The tunnel state holder
// implements it; the root wiring hands it over, so the service side never depends on
// the tunnel code.
class TunnelControl {
public:
    virtual ~TunnelControl() = default;

    // The last known tunnel state: "INVALID", "STOPPED", "STARTING", "STARTED",
    // "STOPPING" or "UNKNOWN".
    virtual QString tunnelStatus() const = 0;

    // A start or stop is under way.
    virtual bool tunnelBusy() const = 0;

    // When the state is "STARTED": asks the tunnel to stop and completes once the stop
    // call has been answered (the state itself follows with the status events, so a
    // caller that needs it down watches tunnelStatus). In any other state it does
    // nothing. Never throws.
    virtual QCoro::Task<void> stopTunnel() = 0;
};

}  // namespace orvo
