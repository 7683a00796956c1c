#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace orvo::platform {

class Messenger;

// What a platform plugin gets when it registers: the messenger its channels live on.
class PluginRegistrar {
public:
    virtual ~PluginRegistrar() = default;
    virtual Messenger *messenger() const = 0;
};

class PluginRegistry {
public:
    virtual ~PluginRegistry() = default;
    // One registrar per plugin name; the registry remembers the order of registration.
    virtual PluginRegistrar *registrarForPlugin(const QString &pluginName) = 0;
    virtual QStringList registeredPlugins() const = 0;
};

}  // namespace orvo::platform
