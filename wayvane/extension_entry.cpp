/*
 * Runs the tunnel extension's process from start to exit: it prepares logging, then hosts
 * providers, each given the result of a makeApplier call when a factory was passed. The Qt
 * application object exists before hosting begins.
 */
#include "wayvane/extension_entry.h"

#include "platform/netext/app_group.h"
#include "platform/netext/process_privilege.h"
#include "platform/netext/provider_host.h"
#include "wayvane/file_logger.h"
#include "wayvane/packet_tunnel_provider.h"

#include <QtCore/QCoreApplication>

#include <syslog.h>

namespace orvo::wayvane {

int runTunnelExtension(int argc, char **argv, const ApplierFactory &makeApplier) {
    platform::ProcessPrivilege::dropUserLoggingConfiguration();
    QCoreApplication application(argc, argv);
    ::openlog("wayvane", LOG_PID, LOG_USER);
    // Comes before hosting, since lines logged without a locator reach only the system log.
    FileLogger::shared().setContainerLocator(
        [](const QString &groupId) { return platform::AppGroup::containerPath(groupId); });
    const int status = platform::ProviderHost::startSystemExtensionMode([&makeApplier] {
        auto provider = PacketTunnelProvider::create();
        if (makeApplier) provider->setNetworkSettingsApplier(makeApplier());
        return provider;
    });
    ::closelog();
    return status;
}

}  // namespace orvo::wayvane
