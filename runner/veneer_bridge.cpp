/*
 * Connects the application's method and event channels to the system's VPN configurations: calls
 * come in through handleMethodCall, and status changes go out through sendStatusUpdate. Both work
 * on vpnManager_, the configuration held at the moment, which the load at startup or a status
 * query replaces along with its signal connection. Starts wait in a queue, and the end of one
 * start's BridgeAnswer lets the next begin. Callbacks given to the channels and services hold a
 * weak pointer, because they can run after the bridge is gone.
 */
#include "runner/veneer_bridge.h"

#include "platform/engine/method_channel.h"
#include "platform/netext/shared_defaults.h"
#include "platform/netext/tunnel_connection.h"
#include "platform/netext/tunnel_provider_manager.h"
#include "platform/netext/vpn_services.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>

namespace orvo::runner {

using platform::MethodCall;
using platform::MethodReply;
using platform::TunnelConnection;
using platform::TunnelProviderManager;
using platform::VpnErrorOpt;
using ManagerList = QList<std::shared_ptr<TunnelProviderManager>>;

// The line is passed as an argument, not as the format, so a percent sign in an error description
// stays plain text.
void bridgeLog(const QString &line) { qInfo("%s", qUtf8Printable(line)); }

// Statuses 2 and 4 share a name: a connection going 3, 4, 3 is reported as STARTED, STARTING,
// STARTED.
QString VpnStateName::forEvent(int status) {
    switch (status) {
    case 0: return QStringLiteral("INVALID");
    case 1: return QStringLiteral("STOPPED");
    case 2: return QStringLiteral("STARTING");
    case 3: return QStringLiteral("STARTED");
    case 4: return QStringLiteral("STARTING");
    case 5: return QStringLiteral("STOPPING");
    default: return QStringLiteral("UNKNOWN");
    }
}

// Differs from forEvent only outside 0 to 5: a 6 is "UNKNOWN" as an event but "STOPPED" as an
// answer.
QString VpnStateName::forQuery(int status) {
    // The application code never hears "UNKNOWN" as an answer.
    return status >= 0 && status <= 5 ? forEvent(status) : QStringLiteral("STOPPED");
}

// Shared by the copies of one BridgeAnswer: the first finish through any copy settles the call,
// and if none comes, the end of the last copy does. Either way the answered callback runs at most
// once.
struct BridgeAnswer::State {
    State(MethodReply r, std::function<void()> a) : reply(std::move(r)), answered(std::move(a)) {}
    ~State() {
        if (done) return;
        // The caller hears of the dropped call before the next start may begin.
        { const MethodReply dropped = std::move(reply); }
        if (answered) answered();
    }
    void finish(const platform::MethodResult &result) {
        if (done) return;
        // Set before sending, so a second finish reached from within the send does nothing.
        done = true;
        reply.send(result);
        if (answered) answered();
    }
    MethodReply reply;
    std::function<void()> answered;
    bool done = false;
};

BridgeAnswer::BridgeAnswer(MethodReply reply, std::function<void()> answered)
    : state_(std::make_shared<State>(std::move(reply), std::move(answered))) {}

void BridgeAnswer::success(const QVariant &value) const { state_->finish(platform::MethodResult::success(value)); }

void BridgeAnswer::error(const QString &code, const QString &message) const {
    // Errors of the core channel never carry details.
    state_->finish(platform::MethodResult::failure(code, message));
}

bool BridgeAnswer::isAnswered() const { return state_->done; }

// The services may be null: setup then loads nothing, and getStatus answers "STOPPED".
VeneerBridge::VeneerBridge(platform::VpnServices *services, RunnerEnvironment environment, QObject *parent)
    : QObject(parent), services_(services), packaging_(std::move(environment)) {}

VeneerBridge::~VeneerBridge() {
    // Must come before the clear: destroying a queued, unanswered start runs its callback, which
    // still reaches startFinished here, and this flag stops it from scheduling another start on a
    // dying bridge.
    shuttingDown_ = true;
    pendingStarts_.clear();
    if (statusObserver_) disconnect(statusObserver_);
}

void VeneerBridge::setup(platform::Messenger *messenger) {
    messenger_ = messenger;
    // The install carries the extension of this packaging; the services run it.
    if (services_) services_->setProviderExecutable(packaging_.providerBundleId(), packaging_.providerExecutable());

    methodChannel_ = std::make_unique<platform::MethodChannel>(messenger, channelName_);

    eventChannel_ = std::make_unique<platform::EventChannel>(messenger, eventChannelName_);
    QPointer<VeneerBridge> weak(this);
    platform::StreamHandler streamHandler;
    streamHandler.onListen = [weak](const QVariant &, const platform::EventSink &sink) -> std::optional<platform::MethodError> {
        if (weak) {
            // Stored before the update, so the new listener receives the current status at once.
            // With no configuration held yet nothing is sent.
            weak->eventSink_ = sink;
            weak->sendStatusUpdate();
        }
        return std::nullopt;
    };
    streamHandler.onCancel = [weak](const QVariant &) -> std::optional<platform::MethodError> {
        if (weak) weak->eventSink_.reset();
        return std::nullopt;
    };
    eventChannel_->setStreamHandler(std::move(streamHandler));

    methodChannel_->setMethodCallHandler([weak](const MethodCall &call, MethodReply reply) {
        // A call that arrives after the bridge is gone is dropped unanswered.
        if (weak) weak->handleMethodCall(call, reply);
    });

    // The load and the first listener may come in either order: onListen reports a configuration
    // already held, and initializeExistingManager reports to a sink already stored.
    if (services_)
        services_->loadAllFromPreferences([weak](ManagerList managers, VpnErrorOpt error) {
            if (weak) weak->initializeExistingManager(managers, error);
        });

    if (packaging_.isSystemExtensionMode()) {
        const QString path = packaging_.environment().standardDefaultsPath;
        // An empty path, or a key that was never written, counts as not activated; then nothing is
        // activated at launch.
        const bool activatedOnce =
            !path.isEmpty() &&
            platform::SharedDefaults(path).boolean(QString::fromLatin1(kActivatedOnceKey)).value_or(false);
        if (activatedOnce)
            ensureSystemExtensionActivated([](VpnErrorOpt error) {
                if (error)
                    bridgeLog(QStringLiteral("[VeneerBridge] launch-time system extension activation failed: ") +
                              error->description);
            });
    }
}

void VeneerBridge::handleMethodCall(const MethodCall &call, const MethodReply &reply) {
    const QString &method = call.method;
    if (method == QLatin1String("checkDornPermission") || method == QLatin1String("requestDornPermission")) {
        reply.success(true);
    } else if (method == QLatin1String("startDorn")) {
        // The argument must be a map whose "config" is text. An empty text is refused
        // too: the extension would only fail on it, attempt after attempt.
        const QVariant &args = call.arguments;
        // An argument that is no map leaves this invalid, so the type check below refuses it
        // together with a missing or non-text "config". Refused calls never enter the queue.
        const QVariant config = args.typeId() == QMetaType::QVariantMap ? args.toMap().value(QStringLiteral("config"))
                                                                        : QVariant();
        if (config.typeId() != QMetaType::QString || config.toString().isEmpty()) {
            reply.error(QString::fromLatin1(kInvalidArgs), QString::fromLatin1(kConfigurationRequired));
            return;
        }
        enqueueStart(config.toString(), reply);
    } else if (method == QLatin1String("stopDorn")) {
        stopVPN(BridgeAnswer(reply));
    } else if (method == QLatin1String("getDornStatus")) {
        getStatus(reply);
    } else if (method == QLatin1String("getLogFilePath")) {
        getLogFilePath(BridgeAnswer(reply));
    } else if (method == QLatin1String("getRuleSetDir")) {
        getRuleSetDir(BridgeAnswer(reply));
    } else if (method == QLatin1String("getDistributionChannel")) {
        getDistributionChannel(BridgeAnswer(reply));
    } else {
        reply.notImplemented();
    }
}

// Starts run one after another: a second "startDorn" begins once the first has been
// answered, so two sequences never share the configuration, the handoff or a wait.
void VeneerBridge::enqueueStart(const QString &config, const MethodReply &reply) {
    QPointer<VeneerBridge> weak(this);
    // The answer doubles as the queue's release: success, error or being dropped unanswered each
    // lead to startFinished.
    pendingStarts_.push_back({config, BridgeAnswer(reply, [weak] {
                                  if (weak) weak->startFinished();
                              })});
    // Begins at once when idle; otherwise it returns, and the running start's end picks this one
    // up.
    runNextStart();
}

void VeneerBridge::runNextStart() {
    if (startRunning_ || pendingStarts_.empty() || shuttingDown_) return;
    PendingStart next = std::move(pendingStarts_.front());
    pendingStarts_.pop_front();
    // Set before startVPN, which may answer before it returns; set afterwards, the flag would
    // overwrite startFinished's reset and block the queue for good.
    startRunning_ = true;
    startVPN(next.config, next.answer);
}

void VeneerBridge::startFinished() {
    if (shuttingDown_) return;
    startRunning_ = false;
    // Goes through the event loop because this runs inside the answer's finish or destructor, and
    // a direct call would nest the next start in the end of the last. If a new call starts the
    // queue first, the timer finds startRunning_ set and returns; order holds, since the front is
    // taken each time.
    QTimer::singleShot(0, this, &VeneerBridge::runNextStart);
}

// The first match in list order wins, and configurations without a protocol are passed over. The
// two packagings name different providers, so one never picks up the other's configuration.
std::shared_ptr<TunnelProviderManager> VeneerBridge::findOwnManager(const ManagerList &managers) const {
    const QString provider = packaging_.providerBundleId();
    for (const auto &manager : managers) {
        const auto &protocol = manager->protocolConfiguration();
        if (protocol && protocol->providerBundleIdentifier == provider) return manager;
    }
    return nullptr;
}

void VeneerBridge::initializeExistingManager(const ManagerList &managers, const VpnErrorOpt &error) {
    if (error) {
        bridgeLog(QStringLiteral("[VeneerBridge] Error loading service configurations at startup: ") +
                  error->description);
        return;
    }
    auto own = findOwnManager(managers);
    if (!own) {
        bridgeLog(QStringLiteral("[VeneerBridge] No existing service configuration found at startup"));
        return;
    }
    bridgeLog(QStringLiteral("[VeneerBridge] Found existing service configuration at startup, syncing status"));
    vpnManager_ = std::move(own);
    observeVPNStatus();
    // The signal reports only later changes, so the present status is sent by hand.
    sendStatusUpdate();
}

// Passing null lets go of the held configuration and its signal; no event is sent from here.
void VeneerBridge::setVpnManager(std::shared_ptr<TunnelProviderManager> manager) {
    vpnManager_ = std::move(manager);
    observeVPNStatus();
}

void VeneerBridge::observeVPNStatus() {
    // Without this, setting a manager again, as each successful status query does, would add
    // another connection and repeat every event.
    if (statusObserver_) {
        disconnect(statusObserver_);
        statusObserver_ = {};
    }
    if (!vpnManager_) return;
    if (TunnelConnection *connection = vpnManager_->connection())
        statusObserver_ = connect(connection, &TunnelConnection::statusChanged, this, [this] { sendStatusUpdate(); });
}

std::optional<int> VeneerBridge::connectionStatus(const TunnelProviderManager &manager) const {
    const TunnelConnection *connection = manager.connection();
    if (!connection) return std::nullopt;
    return static_cast<int>(connection->status());
}

void VeneerBridge::sendStatusUpdate() {
    if (!vpnManager_) return;
    const auto status = connectionStatus(*vpnManager_);
    if (!status) return;
    // Comes before the sink check, so the log relay follows the status even while nobody listens.
    updateLogRelay(*status);
    if (eventSink_)
        eventSink_->success(QVariantMap{{QStringLiteral("type"), QStringLiteral("status")},
                                        {QStringLiteral("data"), VpnStateName::forEvent(*status)}});
}

void VeneerBridge::getStatus(const MethodReply &reply) {
    const QString stopped = QStringLiteral("STOPPED");
    if (!services_) {
        reply.success(stopped);
        return;
    }
    QPointer<VeneerBridge> weak(this);
    // Loads afresh instead of reading the held configuration, so one removed or replaced outside
    // the application is noticed.
    services_->loadAllFromPreferences([weak, reply, stopped](ManagerList managers, VpnErrorOpt error) {
        if (!weak) {
            reply.success(stopped);
            return;
        }
        // A failed load proves nothing about the configuration, so the held one stays, unlike the
        // case below where the list came back without it.
        if (error) {
            bridgeLog(QStringLiteral("[VeneerBridge] Error loading preferences for status: ") + error->description);
            reply.success(stopped);
            return;
        }
        auto own = weak->findOwnManager(managers);
        if (!own) {
            // The user removed the configuration: nothing is held any longer.
            weak->setVpnManager(nullptr);
            reply.success(stopped);
            return;
        }
        weak->setVpnManager(std::move(own));
        weak->validateAndClearStaleStatus();
        // The event goes out before the answer, so a listener hears the status no later than the
        // caller does.
        weak->sendStatusUpdate();
        const auto status = weak->connectionStatus(*weak->vpnManager_);
        reply.success(status ? VpnStateName::forQuery(*status) : stopped);
    });
}

}  // namespace orvo::runner
