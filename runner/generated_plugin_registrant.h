#pragma once

#include <QtCore/QStringList>

namespace orvo::platform {
class PluginRegistry;
}

namespace orvo::runner {

// The platform plugins the application code reaches over their own channels, in the
// order they are registered.
QStringList generatedPluginNames();

void RegisterGeneratedPlugins(platform::PluginRegistry *registry);

}  // namespace orvo::runner
