#include "runner/generated_plugin_registrant.h"

#include "platform/engine/plugin_registry.h"

namespace orvo::runner {

QStringList generatedPluginNames() {
    return {
        QStringLiteral("ConnectivityMonitorPlugin"), QStringLiteral("DeviceInfoPlugin"),
        QStringLiteral("ImageSaverPlugin"),          QStringLiteral("PackageInfoPlugin"),
        QStringLiteral("ShareSheetPlugin"),          QStringLiteral("PreferencesStorePlugin"),
        QStringLiteral("UrlLauncherPlugin"),
    };
}

void RegisterGeneratedPlugins(platform::PluginRegistry *registry) {
    // The plugins' own channels arrive with the features that use them; registering
    // each name keeps the order fixed from the start.
    for (const auto &name : generatedPluginNames()) registry->registrarForPlugin(name);
}

}  // namespace orvo::runner
