#pragma once

#include "platform/velkore/velkore.h"
#include "wayvane/path_monitor.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace orvo::wayvane {

class CoreLibrary;
class FileLogger;
class TunnelSetUp;

// What the callbacks need of the provider that owns the object.
class PlatformProvider {
public:
    virtual ~PlatformProvider() = default;
    // Drops the core's verbose lines and writes the others to the service log at
    // level "I".
    virtual void writeLog(const QString &message);

protected:
    // The service log; the process-wide one unless a test gives its own.
    virtual FileLogger &serviceLog();
};

// The object behind the core's callback table. The table's callbacks carry no
// context, so they reach the live object through current(); a new object becomes
// current at its creation, and current() gives nothing once the object is gone.
// Callbacks arrive on the core's threads, several at once.
class ServicePlatformInterface : public std::enable_shared_from_this<ServicePlatformInterface> {
public:
    // Tells the core the current default interface ("" and -1 when there is none).
    using DefaultInterfaceUpdate = std::function<void(std::int64_t serviceId, const std::string &name,
                                                      std::int32_t index, bool isExpensive, bool isConstrained)>;
    using MonitorFactory = std::function<std::unique_ptr<PathMonitor>()>;
    // Applies the tunnel options as network settings and answers the tunnel's
    // descriptor, or a negative value.
    using SetUpStep = std::function<std::int32_t(ServicePlatformInterface &, const std::string &optionsJson)>;

    struct Dependencies {
        DefaultInterfaceUpdate updateDefaultInterface;
        MonitorFactory makeMonitor;  // empty: the Linux interface monitor
        SetUpStep setUpTunnel;       // empty: every set-up fails
    };

    // Reports through the loaded core's LibvelkoreUpdateDefaultInterface; keeps the
    // library loaded while the updater lives.
    static DefaultInterfaceUpdate coreUpdater(std::shared_ptr<const CoreLibrary> core);

    // Sets the tunnel up through the network-settings step.
    static SetUpStep tunnelSetUpVia(std::shared_ptr<const TunnelSetUp> step);

    static std::shared_ptr<ServicePlatformInterface> create(std::weak_ptr<PlatformProvider> provider,
                                                            Dependencies dependencies);
    ~ServicePlatformInterface();
    ServicePlatformInterface(const ServicePlatformInterface &) = delete;
    ServicePlatformInterface &operator=(const ServicePlatformInterface &) = delete;

    // The live object the callbacks reach, or nothing.
    static std::shared_ptr<ServicePlatformInterface> current();

    // The table handed to NewService; its address holds for the object's life.
    PlatformInterface *table() { return &struct_; }

    std::shared_ptr<PlatformProvider> provider() const { return provider_.lock(); }

    // Logs the core's text line by line.
    void writeLog(const QString &text);

    // Replaces the running monitor (the old one is cancelled first) and answers 0.
    std::int32_t startInterfaceMonitor(std::int64_t serviceId);
    // Cancels and drops the running monitor, when there is one.
    void stopInterfaceMonitor();
    bool isMonitoring() const;

    // Reports the path's first available interface to the core.
    void pushDefaultInterface(std::int64_t serviceId, const NetworkPath &path);

    std::int32_t setUpTunnel(const std::string &optionsJson);

    // The non-empty lines of a text, each trimmed of white space at both ends.
    static QStringList splitLines(const QString &text);

private:
    ServicePlatformInterface(std::weak_ptr<PlatformProvider> provider, Dependencies dependencies);

    std::weak_ptr<PlatformProvider> provider_;
    Dependencies dependencies_;
    mutable std::mutex monitorLock_;
    std::unique_ptr<PathMonitor> nwMonitor_;
    PlatformInterface struct_{};
};

}  // namespace orvo::wayvane
