// System-extension activation.

#include "runner/veneer_bridge.h"

namespace orvo::runner {

// TODO: submit the activation request in system-extension packaging and let starts
// wait for its outcome. Until then every start goes ahead at once.
void VeneerBridge::ensureSystemExtensionActivated(ErrorCompletion completion) { completion(std::nullopt); }

}  // namespace orvo::runner
