#pragma once

// The tunnel extension's provider: it resolves the runner's handoff, seeds the
// bundled rule sets, sets the proxy core up and starts its service (up to 10
// attempts, k × 500 ms apart), records the state in the shared defaults, and stops,
// pauses and wakes the service.
//
// The host calls it on the process's main thread. A start runs on a worker thread
// of its own (the core's calls block it); a stop runs on another, asks a start in
// flight to end, waits for it and then closes what it made, so the callback table
// is never dropped while the core may still call through it.

#include "platform/netext/packet_tunnel_provider_base.h"
#include "platform/netext/shared_defaults.h"
#include "platform/velkore/velkore.h"
#include "wayvane/service_platform_interface.h"
#include "wayvane/system_extension_handoff.h"
#include "wayvane/tunnel_setup.h"

#include <QtCore/QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace orvo::wayvane {

class FileLogger;

// The proxy core's functions, and whatever keeps them loaded.
struct CoreFunctions {
    VelkoreFunctions api{};
    std::shared_ptr<const void> keepAlive;
};

class PacketTunnelProvider : public platform::PacketTunnelProviderBase,
                             public PlatformProvider,
                             public TunnelSettingsHost {
public:
    static constexpr int kAttemptLimit = 10;
    // The wait after failed attempt k is k times this.
    static constexpr std::chrono::milliseconds kRetryStep{500};
    static inline const QString kAppGroup = QStringLiteral("group.com.hestral.orvovpn");
    static inline const QString kConfigKey = QStringLiteral("com.hestral.orvovpn.config");
    static inline const QString kStatusKey = QStringLiteral("com.hestral.orvovpn.status");

    // Everything the provider reaches outside itself; the defaults are the real ones.
    struct Environment {
        // Loads the core on the first start; an error text when it cannot.
        std::function<std::optional<CoreFunctions>(std::string &error)> loadCore;
        // The folder of an app group's container.
        std::function<std::optional<QString>(const QString &groupId)> container;
        std::function<std::optional<platform::SharedDefaults>(const QString &groupId)> sharedDefaults;
        // The process's temporary folder.
        std::function<QString()> temporaryPath;
        // Lines for the system log only.
        std::function<void(const QString &line)> systemLog;
        // The service log; null: the process-wide one.
        FileLogger *serviceLog = nullptr;
        // Where the bundled rule sets lie ("rules" of it).
        QString bundleResources = SystemExtensionHandoff::kBundledResources;
        // How the waits between attempts are scaled (the time scale of tests).
        std::function<std::chrono::milliseconds(std::chrono::milliseconds)> scale;
        // How long an attempt waits for the network settings to be in force (scaled).
        std::chrono::milliseconds settingsApplyLimit{60000};
        // The interface monitor the core asks for; empty: the Linux one.
        ServicePlatformInterface::MonitorFactory makeMonitor;
        // The descriptor scan when the packet flow cannot tell; empty: the real scan.
        std::function<int()> scanForTunnel;
        // Ends the process with a handoff's stop; never returns.
        std::function<void(int status)> exitProcess;

        static Environment defaults();
    };

    // The provider is shared so the callbacks and the network-settings step can hold
    // it weakly; the host owns the returned object.
    static std::unique_ptr<PacketTunnelProvider> create(Environment environment = Environment::defaults());
    ~PacketTunnelProvider() override;

    void startTunnel(const std::optional<QVariantMap> &options, StartCompletion completion) override;
    void stopTunnel(platform::ProviderStopReason reason, std::function<void()> completion) override;
    void handleAppMessage(const QByteArray &message, MessageCompletion completion) override;
    void sleep(std::function<void()> completion) override;
    void wake() override;

    // The provider's log route: drops the core's verbose lines, writes the rest at "I".
    void writeLog(const QString &message) override;
    void writeLog(const std::string &message) override;

    // TunnelSettingsHost
    void setTunnelNetworkSettings(const platform::TunnelNetworkSettings &settings, Completion completion) override;
    std::optional<int> packetFlowFileDescriptor() override;

    // For tests and diagnostics.
    std::int64_t serviceId() const;
    bool hasPlatformInterface() const;
    std::optional<SystemExtensionHandoff> handoff() const;

protected:
    FileLogger &serviceLog() override;

private:
    explicit PacketTunnelProvider(Environment environment);

    platform::VpnErrorOpt runStart(const std::optional<QVariantMap> &options);
    platform::VpnErrorOpt startService();
    // One attempt; on success the started service's identifier.
    platform::VpnErrorOpt attempt(const QByteArray &configuration, std::int64_t &startedId);
    void runStop(platform::ProviderStopReason reason, const std::function<void()> &completion);

    // A core error text as an error with the step's prefix; none for NULL.
    platform::VpnErrorOpt checkCoreError(char *text, const QString &prefix) const;
    std::string takeCoreText(char *text) const;
    // Logged without the verbose-line test.
    void logDirect(const QString &message);
    void systemLog(const QString &line) const;
    void storeStatus(const QString &status) const;
    // Waits unless a stop comes first; false when a stop came.
    bool waitUnlessStopped(std::chrono::milliseconds duration);
    bool stopRequested() const;
    void joinWorkers();

    Environment environment_;
    std::shared_ptr<PacketTunnelProvider> self_;  // owns nothing; see create()
    std::future<void> selfReleased_;
    std::optional<CoreFunctions> core_;
    std::shared_ptr<const TunnelSetUp> tunnelSetUp_;

    // Guards serviceID_, platformInterface_ and handoff_ across the start, stop,
    // sleep and wake threads.
    mutable std::mutex stateLock_;
    std::int64_t serviceID_ = 0;
    std::shared_ptr<ServicePlatformInterface> platformInterface_;
    std::optional<SystemExtensionHandoff> handoff_;

    // A stop ends the waits of a start in flight.
    mutable std::mutex stopLock_;
    std::condition_variable stopSignal_;
    bool stopRequested_ = false;

    std::mutex workerLock_;  // the two threads below
    std::thread startThread_;
    std::thread stopThread_;
};

}  // namespace orvo::wayvane
