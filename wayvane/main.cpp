// The tunnel extension: the VPN services start it to run one tunnel.

#include "platform/netext/linux_applier.h"
#include "wayvane/extension_entry.h"

int main(int argc, char **argv) {
    return orvo::wayvane::runTunnelExtension(argc, argv, [] {
        return std::make_shared<orvo::platform::LinuxNetworkSettingsApplier>();
    });
}
