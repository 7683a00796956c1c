// The relay of the extension's log into the application's service log.

#include "runner/veneer_bridge.h"

namespace orvo::runner {

// TODO: pull the extension's log lines while the tunnel is up (system-extension
// packaging only) and add the last disconnect error when it goes down.
void VeneerBridge::updateLogRelay(int status) { Q_UNUSED(status); }

}  // namespace orvo::runner
