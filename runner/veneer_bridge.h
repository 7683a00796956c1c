#pragma once

#include "platform/engine/event_channel.h"
#include "platform/netext/vpn_error.h"
#include "runner/bridge_timings.h"
#include "runner/tunnel_packaging.h"

#include <QtCore/QMetaObject>
#include <QtCore/QObject>
#include <QtCore/QVariantMap>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace orvo::platform {
class Messenger;
class MethodChannel;
class MethodReply;
struct MethodCall;
class TunnelConnection;
class TunnelProviderManager;
class VpnServices;
class ExtensionManager;
}  // namespace orvo::platform

namespace orvo::runner {

inline constexpr const char *kCoreChannel = "com.hestral.orvovpn/core";
inline constexpr const char *kStatusChannel = "com.hestral.orvovpn/status";

// Error codes and fixed messages of the core channel.
inline constexpr const char *kInvalidArgs = "INVALID_ARGS";
inline constexpr const char *kSysextActivationFailed = "SYSEXT_ACTIVATION_FAILED";
inline constexpr const char *kNoBridge = "NO_BRIDGE";
inline constexpr const char *kManagerInitError = "MANAGER_INIT_ERROR";
inline constexpr const char *kNoManager = "NO_MANAGER";
inline constexpr const char *kStartError = "START_ERROR";
inline constexpr const char *kNoAppGroup = "NO_APP_GROUP";
inline constexpr const char *kConfigurationRequired = "Configuration is required";
inline constexpr const char *kBridgeDeallocated = "Bridge deallocated";
inline constexpr const char *kServiceManagerNotInitialized = "Service manager not initialized";
inline constexpr const char *kVelkoreManagerNotInitialized = "Velkore manager not initialized";
inline constexpr const char *kAppGroupUnavailable = "Failed to get App Group container";

// Tunnel state names from a connection status (0..5). A status outside the table is
// "UNKNOWN" in an event, but "STOPPED" when the application code asks.
struct VpnStateName {
    static QString forEvent(int status);
    static QString forQuery(int status);
};

// Writes one line of the bridge to the log, as text (never as a format).
void bridgeLog(const QString &line);

// One answer to a core-channel call. Copies share it; only the first answer counts.
// `answered` runs once, after the answer went out, or when the last copy is dropped
// unanswered (the caller then hears that the call was dropped).
class BridgeAnswer {
public:
    BridgeAnswer(platform::MethodReply reply, std::function<void()> answered = {});
    void success(const QVariant &value = {}) const;
    void error(const QString &code, const QString &message) const;
    bool isAnswered() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// The VPN bridge between the application code's core and status channels and the
// system's VPN services. One lives in the main window for the whole run; everything
// here runs on the main thread. Callbacks that may outlive it hold it weakly.
class VeneerBridge : public QObject {
    Q_OBJECT
public:
    using ErrorCompletion = std::function<void(platform::VpnErrorOpt error)>;

    VeneerBridge(platform::VpnServices *services, RunnerEnvironment environment, QObject *parent = nullptr);
    ~VeneerBridge() override;

    // Creates the channels on the engine's messenger and adopts an existing VPN
    // configuration. Called once, before the engine runs.
    void setup(platform::Messenger *messenger);

    platform::Messenger *messenger() const { return messenger_; }
    const TunnelPackaging &packaging() const { return packaging_; }
    const std::shared_ptr<platform::TunnelProviderManager> &vpnManager() const { return vpnManager_; }
    const std::optional<QVariantMap> &pendingHandoff() const { return pendingHandoff_; }
    bool isListening() const { return eventSink_.has_value(); }

    // The waits of the start sequence; tests shorten them.
    void setTimings(const BridgeTimings &timings) { timings_ = timings; }

    // The system's extension manager that activates the tunnel extension (the
    // install-helper one unless set; tests script one). Set before setup().
    void setExtensionManager(std::shared_ptr<platform::ExtensionManager> manager);
    // How long a start waits for the user's approval, and how often the tunnel's
    // log is pulled; tests shorten them.
    void setActivationTimings(std::chrono::milliseconds approvalLimit, std::chrono::milliseconds logRelayInterval);

    // Re-registers the status observer for the current vpnManager.
    void observeVPNStatus();
    // Drives the log relay and sends one status event (when someone listens).
    void sendStatusUpdate();

protected:
    // The status of a configuration's connection; none when it has no connection.
    // Tests replace it to report values the services never give.
    virtual std::optional<int> connectionStatus(const platform::TunnelProviderManager &manager) const;

    // The start sequence for one checked "startDorn"; starts run one at a time.
    virtual void startVPN(const QString &config, BridgeAnswer answer);

    // Completes once, with no error when the extension is active (or needs no
    // activation in this packaging).
    virtual void ensureSystemExtensionActivated(ErrorCompletion completion);

    // The log relay's two questions to a connection; tests script the answers.
    virtual platform::VpnErrorOpt sendLogRequest(platform::TunnelConnection &connection, const QByteArray &message,
                                                 std::function<void(std::optional<QByteArray>)> response);
    virtual void fetchLastDisconnectError(platform::TunnelConnection &connection,
                                          std::function<void(platform::VpnErrorOpt)> completion);

private:
    struct PendingStart {
        QString config;
        BridgeAnswer answer;
    };

    void handleMethodCall(const platform::MethodCall &call, const platform::MethodReply &reply);
    void enqueueStart(const QString &config, const platform::MethodReply &reply);
    void runNextStart();
    void startFinished();

    void initializeExistingManager(const QList<std::shared_ptr<platform::TunnelProviderManager>> &managers,
                                   const platform::VpnErrorOpt &error);
    std::shared_ptr<platform::TunnelProviderManager>
    findOwnManager(const QList<std::shared_ptr<platform::TunnelProviderManager>> &managers) const;
    void getStatus(const platform::MethodReply &reply);
    void setVpnManager(std::shared_ptr<platform::TunnelProviderManager> manager);

    // Tunnel start and stop.
    std::optional<QVariantMap> makeHandoff(const QString &config) const;
    void startVPNWithManager(const QString &config, BridgeAnswer answer);
    void doStartTunnel(const std::shared_ptr<platform::TunnelProviderManager> &manager, BridgeAnswer answer);
    void stopVPN(const BridgeAnswer &answer);

    // The VPN configuration.
    void ensureServiceManager(ErrorCompletion completion);
    void proceedWithManagerCleanupAndCreation(const QList<std::shared_ptr<platform::TunnelProviderManager>> &managers,
                                              ErrorCompletion completion);
    void createServiceManager(ErrorCompletion completion);
    void replaceFailedConfiguration(const std::shared_ptr<platform::TunnelProviderManager> &failed,
                                    ErrorCompletion completion);
    void waitForDisconnected(std::shared_ptr<platform::TunnelProviderManager> manager, std::chrono::milliseconds timeout,
                             std::function<void()> completion);
    void validateAndClearStaleStatus();

    // The tunnel-log relay.
    void updateLogRelay(int status);

    // State of the activation and of the relay, kept in their own files.
    struct ActivationState;
    struct LogRelayState;
    ActivationState &activation();
    LogRelayState &logRelay();

    // The activation request's answers and the steps after them.
    void sysexNeedsUserApproval();
    void sysexFinished(int result);
    void sysexFailed(const platform::VpnError &error);
    void armSysexApprovalTimer();
    void finishSysexWaiters(const platform::VpnErrorOpt &error);

    // The relay's steps.
    void pullProviderLog();
    void logReplyArrived(const std::optional<QByteArray> &reply);
    void appendToUserLog(const QStringList &lines);
    void appendLastDisconnectError();

    // Shared locations.
    void getLogFilePath(const BridgeAnswer &answer) const;
    void getRuleSetDir(const BridgeAnswer &answer) const;
    void getDistributionChannel(const BridgeAnswer &answer) const;

    platform::VpnServices *services_;
    TunnelPackaging packaging_;
    platform::Messenger *messenger_ = nullptr;

    QString channelName_ = QString::fromLatin1(kCoreChannel);
    QString eventChannelName_ = QString::fromLatin1(kStatusChannel);
    std::unique_ptr<platform::MethodChannel> methodChannel_;
    std::unique_ptr<platform::EventChannel> eventChannel_;
    std::optional<platform::EventSink> eventSink_;
    std::shared_ptr<platform::TunnelProviderManager> vpnManager_;
    QMetaObject::Connection statusObserver_;
    std::optional<QVariantMap> pendingHandoff_;
    BridgeTimings timings_;

    std::deque<PendingStart> pendingStarts_;
    bool startRunning_ = false;
    bool shuttingDown_ = false;

    std::shared_ptr<ActivationState> activation_;
    std::shared_ptr<LogRelayState> logRelay_;
};

}  // namespace orvo::runner
