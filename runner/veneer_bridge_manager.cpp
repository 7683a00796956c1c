// The runner's own VPN configuration.

#include "runner/veneer_bridge.h"

namespace orvo::runner {

// TODO: load the configurations, refresh the own one or replace leftovers with a
// fresh one. Until then a start uses the configuration adopted at launch or by a
// status query, and answers NO_MANAGER without one.
void VeneerBridge::ensureServiceManager(ErrorCompletion completion) { completion(std::nullopt); }

// TODO: remove a stale "STARTING" or "STOPPING" from the shared status key.
void VeneerBridge::validateAndClearStaleStatus() {}

}  // namespace orvo::runner
