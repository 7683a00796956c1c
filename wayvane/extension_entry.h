#pragma once

#include "platform/netext/network_settings.h"

#include <functional>
#include <memory>

namespace orvo::wayvane {

using ApplierFactory = std::function<std::shared_ptr<platform::NetworkSettingsApplier>()>;

// The tunnel extension's process: an event loop (the resolver's D-Bus calls need
// one), the system log, the service log in the app group's container, and the
// provider hosted on the link the VPN services hand over. The applier puts the
// tunnel's network settings in force. Returns the process's exit status.
int runTunnelExtension(int argc, char **argv, const ApplierFactory &makeApplier);

}  // namespace orvo::wayvane
