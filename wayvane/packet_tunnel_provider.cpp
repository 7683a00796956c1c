/*
 * Runs proxy-core tunnel sessions for the VPN host: loads the core library, prepares its folders,
 * opens the tunnel device, starts a service with retries, and closes it again on stop. startTunnel
 * and stopTunnel each hand their work to a thread, and the stop thread takes over a start still in
 * flight, ends it and waits for it. workerLock_ guards the thread handles, stopLock_ the stop flag
 * that interrupts retry waits, and stateLock_ the core, the handoff, the service id and the
 * callback table. A session with a handoff takes its configuration from there and ends the process
 * on stop; one without reads shared defaults and calls the completion.
 */
#include "wayvane/packet_tunnel_provider.h"

#include "platform/netext/app_group.h"
#include "platform/netext/process_privilege.h"
#include "wayvane/core_library.h"
#include "wayvane/file_logger.h"

#include <QtCore/QDir>

#include <cstdio>
#include <exception>
#include <future>

#include <syslog.h>
#include <unistd.h>

namespace orvo::wayvane {

using platform::VpnErrorOpt;

namespace {

// A stop that came while the start was still under way ends that start.
platform::VpnError stoppedWhileStarting() {
    return extensionError(QStringLiteral("The tunnel was stopped while it was starting"));
}

// The returned bytes live until the end of the full expression, so constData() on them is valid
// for the one core call it is passed to, and no longer.
QByteArray utf8(const QString &text) { return text.toUtf8(); }

}  // namespace

PacketTunnelProvider::Environment PacketTunnelProvider::Environment::defaults() {
    Environment environment;
    environment.loadCore = [](std::string &error) -> std::optional<CoreFunctions> {
        CoreLibrary::LoadResult result = CoreLibrary::load();
        // Without a library the start fails, and this text becomes the reason in its error.
        if (!result.library) {
            error = result.error.empty() ? std::string("no library") : result.error;
            return std::nullopt;
        }
        CoreFunctions core;
        core.api = result.library->api();
        // The function table points into the loaded library, so each copy of CoreFunctions must
        // hold the library as well. The table is read first, because this line gives the library
        // away.
        core.keepAlive = std::move(result.library);
        return core;
    };
    environment.container = [](const QString &groupId) { return platform::AppGroup::containerPath(groupId); };
    environment.sharedDefaults = [](const QString &groupId) { return platform::SharedDefaults::forGroup(groupId); };
    environment.temporaryPath = [] { return QDir::tempPath(); };
    environment.systemLog = [](const QString &line) {
        // The text is data, never the format.
        ::syslog(LOG_INFO, "%s", line.toUtf8().constData());
    };
    environment.scale = [](std::chrono::milliseconds duration) { return platform::ProcessPrivilege::scaled(duration); };
    // Scaled here once, as TunnelSetUp takes this limit as it stands; retry waits go through scale
    // one by one.
    environment.settingsApplyLimit = platform::ProcessPrivilege::scaled(environment.settingsApplyLimit);
    environment.exitProcess = [](int status) {
        // _exit skips exit handlers, static destructors and the flushing of stdio, so buffered
        // output has to be written first.
        std::fflush(nullptr);
        ::_exit(status);
    };
    return environment;
}

std::unique_ptr<PacketTunnelProvider> PacketTunnelProvider::create(Environment environment) {
    return std::unique_ptr<PacketTunnelProvider>(new PacketTunnelProvider(std::move(environment)));
}

PacketTunnelProvider::PacketTunnelProvider(Environment environment) : environment_(std::move(environment)) {
    // The host owns the provider; the callbacks and the network-settings step hold it
    // weakly through this handle, and the destructor waits until no one holds it.
    auto released = std::make_shared<std::promise<void>>();
    selfReleased_ = released->get_future();
    // The deleter frees nothing. It runs when the last strong holder lets go, which may be a
    // callback that has just locked the weak handle, and fulfils the promise the destructor waits
    // for.
    self_ = std::shared_ptr<PacketTunnelProvider>(this, [released](PacketTunnelProvider *) { released->set_value(); });

    // The callback captures the logger, not the provider, so it can log without keeping the
    // provider alive.
    FileLogger *errorLog = &serviceLog();
    TunnelSetUp::Options options;
    options.applyLimit = environment_.settingsApplyLimit;
    options.logError = [errorLog](const std::string &line) { errorLog->log(QStringLiteral("E"), QString::fromStdString(line)); };
    // Without a scan from the environment, the default in the options stays.
    if (environment_.scanForTunnel) options.scan = environment_.scanForTunnel;
    tunnelSetUp_ = std::make_shared<const TunnelSetUp>(std::weak_ptr<TunnelSettingsHost>(self_), std::move(options));
}

PacketTunnelProvider::~PacketTunnelProvider() {
    {
        // Set under the lock, so a start about to sleep in waitUnlessStopped either sees the flag
        // or gets the notification.
        std::lock_guard lock(stopLock_);
        stopRequested_ = true;
    }
    stopSignal_.notify_all();
    // Both threads use this object's members, so they must have ended before the members are taken
    // apart.
    joinWorkers();
    // Nothing may be left running on the table that goes with this object.
    std::shared_ptr<ServicePlatformInterface> platformInterface;
    {
        std::lock_guard lock(stateLock_);
        if (serviceID_ != 0 && core_) {
            // The service calls through the platform interface's table, so it is closed before
            // that interface is released. An error text is only freed here, as there is no one
            // left to report it to.
            char *error = core_->api.ServiceClose(serviceID_);
            takeCoreText(error);
        }
        serviceID_ = 0;
        platformInterface = std::move(platformInterface_);
    }
    platformInterface.reset();
    tunnelSetUp_.reset();
    self_.reset();
    // Blocks while a callback still holds the provider through the weak handle. A thread with such
    // a hold must therefore not destroy the provider, or it would wait for itself.
    selfReleased_.wait();
}

// Joins with workerLock_ held, so no new worker can begin meanwhile. A worker must not take this
// lock itself, or the join would never end.
void PacketTunnelProvider::joinWorkers() {
    std::lock_guard lock(workerLock_);
    if (startThread_.joinable()) startThread_.join();
    if (stopThread_.joinable()) stopThread_.join();
}

// ---- start -------------------------------------------------------------------------

void PacketTunnelProvider::startTunnel(const std::optional<QVariantMap> &options, StartCompletion completion) {
    std::lock_guard lock(workerLock_);
    // A start after a stop in the same process (only without a handoff) begins once
    // that stop is through.
    if (stopThread_.joinable()) stopThread_.join();
    if (startThread_.joinable()) startThread_.join();
    {
        // Cleared only after both joins. Any earlier, an old start that was told to stop could
        // miss the request and carry on.
        std::lock_guard stop(stopLock_);
        stopRequested_ = false;
    }
    // Options are copied into the thread, as the caller's reference may be gone by the time it
    // runs. An exception leaving a thread would terminate the process, so each one is turned into
    // an error for the completion.
    startThread_ = std::thread([this, options, completion = std::move(completion)] {
        VpnErrorOpt error;
        try {
            error = runStart(options);
        } catch (const std::exception &e) {
            error = extensionError(QStringLiteral("Unexpected failure: ") + QString::fromUtf8(e.what()));
        } catch (...) {
            error = extensionError(QStringLiteral("Unexpected failure"));
        }
        if (completion) completion(error);
    });
}

// Carries out the steps in a fixed order: core, handoff, container folders, core setup, platform
// interface, service. The first failing step ends the start with its error; an empty result means
// the tunnel runs.
VpnErrorOpt PacketTunnelProvider::runStart(const std::optional<QVariantMap> &options) {
    systemLog(QStringLiteral("[PacketTunnelProvider] startTunnel called"));

    VelkoreFunctions api;
    {
        std::lock_guard lock(stateLock_);
        // A loaded core is kept for later starts in the same process; a failed load is tried again
        // by the next start.
        if (!core_) {
            std::string why;
            if (environment_.loadCore) core_ = environment_.loadCore(why);
            if (!core_) {
                const QString reason = QString::fromStdString(why.empty() ? std::string("no loader") : why);
                systemLog(QStringLiteral("[PacketTunnelProvider] cannot load the proxy core: ") + reason);
                return extensionError(QStringLiteral("Failed to load libvelkore: ") + reason);
            }
        }
        // A copy of the table, so the core calls below run without stateLock_ and do not hold up
        // sleep, wake or the getters.
        api = core_->api;
    }
    api.ClearServiceError();

    const HandoffResolution resolution =
        SystemExtensionHandoff::resolve(options, protocolConfiguration());
    // A rejected handoff ends the start. It is not treated like an absent one, which would quietly
    // fall back to the configuration in shared defaults.
    if (resolution.error) {
        systemLog(QStringLiteral("[PacketTunnelProvider] rejected system extension handoff: ") +
                  resolution.error->description);
        return resolution.error;
    }
    {
        std::lock_guard lock(stateLock_);
        // Stored even when empty, so a handoff from an earlier session cannot steer this one's
        // configuration or its stop.
        handoff_ = resolution.handoff;
    }
    const bool withHandoff = resolution.handoff.has_value();
    // Has to come before the first logDirect, since the relay drops lines appended while it is
    // off.
    if (withHandoff) serviceLog().relay().enable();

    logDirect(QStringLiteral("Starting tunnel"));

    const std::optional<QString> container =
        environment_.container ? environment_.container(kAppGroup) : std::nullopt;
    if (!container || container->isEmpty()) {
        writeLog(QStringLiteral("Error: Failed to get App Group container"));
        return extensionError(QStringLiteral("Failed to get App Group container"));
    }
    const QString base = *container;
    const QString working = base + QStringLiteral("/working");
    const QString temporary = environment_.temporaryPath ? environment_.temporaryPath() : QDir::tempPath();

    if (withHandoff) {
        logDirect(QStringLiteral("System extension mode: working dir ") + working);
        const int inPlace = SystemExtensionHandoff::seedBundledRuleSets(
            working, [this](const QString &line) { systemLog(line); }, environment_.bundleResources);
        logDirect(QStringLiteral("System extension mode: %1 bundled rule-set(s) in place").arg(inPlace));
    }

    if (auto error = checkCoreError(api.Setup(utf8(base).constData(), utf8(working).constData(),
                                              utf8(temporary).constData(), 0, 0),
                                    QStringLiteral("libvelkore Setup")))
        return error;
    if (auto error = checkCoreError(api.RedirectStderr(utf8(base + QStringLiteral("/stderr.log")).constData()),
                                    QStringLiteral("libvelkore RedirectStderr")))
        return error;
    if (!withHandoff) api.SetMemoryLimit(1);

    // The setup calls above cannot be interrupted, so a stop that came during them is noticed
    // here, before any callback table is made.
    if (stopRequested()) return stoppedWhileStarting();
    {
        std::lock_guard lock(stateLock_);
        // Made once per session and shared by all attempts; runStop takes it away, so a later
        // start makes a new one.
        if (!platformInterface_) {
            ServicePlatformInterface::Dependencies dependencies;
            // Captures the core by value, and with it keepAlive, so the library stays loaded as
            // long as this callback exists.
            dependencies.updateDefaultInterface = [core = *core_](std::int64_t serviceId, const std::string &name,
                                                                  std::int32_t index, bool expensive, bool constrained) {
                if (core.api.LibvelkoreUpdateDefaultInterface)
                    core.api.LibvelkoreUpdateDefaultInterface(serviceId, name.c_str(), index, expensive, constrained);
            };
            dependencies.makeMonitor = environment_.makeMonitor;
            dependencies.setUpTunnel = ServicePlatformInterface::tunnelSetUpVia(tunnelSetUp_);
            platformInterface_ =
                ServicePlatformInterface::create(std::weak_ptr<PlatformProvider>(self_), std::move(dependencies));
        }
    }
    return startService();
}

VpnErrorOpt PacketTunnelProvider::startService() {
    QByteArray config;  // UTF-8, as the core takes it
    std::optional<SystemExtensionHandoff> handoff;
    VelkoreFunctions api;
    {
        std::lock_guard lock(stateLock_);
        handoff = handoff_;
        api = core_->api;
    }
    // What the runner sent, when the handoff is that text: no conversion of megabytes.
    if (handoff) {
        // Uses the bytes as they were received when they match the handoff's config, and otherwise
        // converts the string again.
        const auto sent = sentText(SystemExtensionHandoff::kConfigKey, handoff->config());
        config = sent ? *sent : handoff->config().toUtf8();
    } else {
        const auto defaults = environment_.sharedDefaults ? environment_.sharedDefaults(kAppGroup) : std::nullopt;
        std::optional<QByteArray> stored = defaults ? defaults->utf8Text(kConfigKey) : std::nullopt;
        if (!stored) {
            writeLog(QStringLiteral("Error: No configuration found"));
            return extensionError(QStringLiteral("No configuration found"));
        }
        config = std::move(*stored);
    }

    // Tries up to kAttemptLimit times with a wait that grows by one kRetryStep each time: one step
    // after attempt 1, two after attempt 2. The last failure returns its error at once, without a
    // wait.
    for (int k = 1; k <= kAttemptLimit; ++k) {
        if (stopRequested()) return stoppedWhileStarting();
        std::int64_t id = 0;
        const VpnErrorOpt error = attempt(config, id);
        if (!error) {
            {
                std::lock_guard lock(stateLock_);
                // Recorded before the stop check below, because runStop and the destructor close
                // only the service whose id stands here.
                serviceID_ = id;
            }
            // The stop that came meanwhile closes the service.
            if (stopRequested()) return stoppedWhileStarting();
            writeLog(QStringLiteral("Service started successfully after %1 attempt(s)").arg(k));
            if (api.ServiceNeedWIFIState(id)) writeLog(QStringLiteral("WiFi state requested but not available"));
            storeStatus(QStringLiteral("STARTED"));
            return std::nullopt;
        }
        if (k == kAttemptLimit) {
            writeLog(QStringLiteral("All %1 attempts failed").arg(kAttemptLimit));
            return error;
        }
        writeLog(QStringLiteral("Attempt %1/%2 failed: %3, retrying...").arg(k).arg(kAttemptLimit).arg(error->description));
        const std::chrono::milliseconds wait = kRetryStep * k;
        writeLog(QStringLiteral("Waiting %1ms before attempt %2/%3").arg(wait.count()).arg(k + 1).arg(kAttemptLimit));
        // Comes back early when a stop is requested, so stopping does not have to sit out the
        // wait.
        if (!waitUnlessStopped(environment_.scale ? environment_.scale(wait) : wait)) return stoppedWhileStarting();
    }
    return stoppedWhileStarting();  // not reached
}

// One full try: tunnel options from the configuration, then the device, then the service, then its
// start. startedId is written only on success, so the caller must not use it after an error.
VpnErrorOpt PacketTunnelProvider::attempt(const QByteArray &configuration, std::int64_t &startedId) {
    VelkoreFunctions api;
    std::shared_ptr<ServicePlatformInterface> platformInterface;
    {
        std::lock_guard lock(stateLock_);
        api = core_->api;
        platformInterface = platformInterface_;
    }
    if (!platformInterface) return stoppedWhileStarting();

    char *options = nullptr;
    char *optionsError = api.GetTunnelOptions(configuration.constData(), 1, &options);
    if (optionsError) {
        // Frees options the core may have handed out along with the error; null is fine here.
        takeCoreText(options);
        return checkCoreError(optionsError, QStringLiteral("GetTunnelOptions"));
    }
    if (!options) return extensionError(QStringLiteral("GetTunnelOptions returned no options"));
    const std::string tunnelOptions = takeCoreText(options);

    const std::int32_t fd = platformInterface->setUpTunnel(tunnelOptions);
    if (fd < 0) return extensionError(QStringLiteral("setUpTunnel returned %1").arg(fd));

    // The service keeps using this table, so the platform interface has to outlive it; runStop and
    // the destructor both close the service first.
    const std::int64_t id = api.NewService(configuration.constData(), fd, platformInterface->table());
    // Ids are positive, which leaves 0 free to mean "no service" in serviceID_.
    if (id <= 0) {
        char *lastError = api.LibvelkoreGetLastError();
        const QString reason =
            lastError ? QString::fromStdString(takeCoreText(lastError)) : QStringLiteral("unknown error");
        return extensionError(QStringLiteral("NewService returned %1: %2").arg(id).arg(reason));
    }

    if (auto error = checkCoreError(api.ServiceStart(id), QStringLiteral("ServiceStart"))) {
        // The next attempt makes a service of its own; this one must not linger.
        if (auto closeError = checkCoreError(api.ServiceClose(id), QStringLiteral("ServiceClose")))
            writeLog(QStringLiteral("Error closing service: ") + closeError->description);
        return error;
    }
    startedId = id;
    return std::nullopt;
}

// ---- stop, sleep, wake ---------------------------------------------------------------

void PacketTunnelProvider::stopTunnel(platform::ProviderStopReason reason, std::function<void()> completion) {
    std::lock_guard lock(workerLock_);
    // An earlier stop must end before its handle is replaced, as assigning over a joinable thread
    // terminates the process.
    if (stopThread_.joinable()) stopThread_.join();
    // The stop thread owns the start in flight from here: it ends it and waits for it.
    stopThread_ = std::thread([this, reason, inFlight = std::move(startThread_),
                               completion = std::move(completion)]() mutable {
        writeLog(QStringLiteral("Stopping tunnel, reason: %1").arg(int(reason)));
        {
            std::lock_guard stop(stopLock_);
            stopRequested_ = true;
        }
        // Wakes a start that is waiting between two attempts; without this it would sleep out its
        // full wait.
        stopSignal_.notify_all();
        // Only after this join is serviceID_ final: a start that succeeded at the last moment has
        // recorded its service by now, and runStop closes it.
        if (inFlight.joinable()) inFlight.join();
        try {
            runStop(reason, completion);
        } catch (const std::exception &e) {
            systemLog(QStringLiteral("[PacketTunnelProvider] stop failed: ") + QString::fromUtf8(e.what()));
            if (completion) completion();
        } catch (...) {
            systemLog(QStringLiteral("[PacketTunnelProvider] stop failed"));
            if (completion) completion();
        }
    });
}

void PacketTunnelProvider::runStop(platform::ProviderStopReason, const std::function<void()> &completion) {
    std::shared_ptr<ServicePlatformInterface> platformInterface;
    std::optional<SystemExtensionHandoff> handoff;
    QString closeFailure;
    {
        std::lock_guard lock(stateLock_);
        if (serviceID_ != 0 && core_) {
            // Closed under stateLock_, so sleep and wake cannot pass the core an id that is just
            // being closed. A failure is only noted here and logged once the lock is released.
            if (auto error = checkCoreError(core_->api.ServiceClose(serviceID_), QStringLiteral("ServiceClose")))
                closeFailure = error->description;
        }
        serviceID_ = 0;
        platformInterface = std::move(platformInterface_);
        handoff = handoff_;
    }
    if (!closeFailure.isEmpty()) writeLog(QStringLiteral("Error closing service: ") + closeFailure);
    // Releases the callback table; the service that used it is closed.
    platformInterface.reset();

    // Written before the handoff branch, which may end the process and would leave "STARTED"
    // behind.
    storeStatus(QStringLiteral("STOPPED"));

    if (handoff) {
        // The host takes the settings down only after a completed stop, which never
        // comes here; the device goes with the process, but the routing rule, throw
        // routes and DNS would stay behind. Taken out here, and the process ends only
        // once they are out.
        shutDownNetworkSettings();
        logDirect(QStringLiteral("System extension mode: exiting the extension process with the session"));
        if (environment_.exitProcess) environment_.exitProcess(0);
        return;  // the completion is never called: the process ends with the session
    }
    if (completion) completion();
}

void PacketTunnelProvider::sleep(std::function<void()> completion) {
    {
        std::lock_guard lock(stateLock_);
        if (serviceID_ != 0 && core_) core_->api.ServicePause(serviceID_);
    }
    // Called outside the lock, and also when no service runs, so the host is not left waiting.
    if (completion) completion();
}

void PacketTunnelProvider::wake() {
    std::lock_guard lock(stateLock_);
    if (serviceID_ != 0 && core_) core_->api.ServiceWake(serviceID_);
}

void PacketTunnelProvider::handleAppMessage(const QByteArray &message, MessageCompletion completion) {
    // Needs no stateLock_, as the relay has its own lock; messages are answered even while a start
    // or stop is under way.
    serviceLog().relay().handleAppMessage(message, completion);
}

// ---- helpers -------------------------------------------------------------------------

bool PacketTunnelProvider::waitUnlessStopped(std::chrono::milliseconds duration) {
    std::unique_lock lock(stopLock_);
    // True when the whole duration passed without a stop. The predicate covers spurious wake-ups
    // and a stop requested before the wait began.
    return !stopSignal_.wait_for(lock, duration, [this] { return stopRequested_; });
}

bool PacketTunnelProvider::stopRequested() const {
    std::lock_guard lock(stopLock_);
    return stopRequested_;
}

// Takes over a text allocated by the core: copies it and gives it back through the core's own
// FreeString, so the pointer is dead afterwards. Null gives an empty string. It takes no lock,
// because runStop and the destructor reach it with stateLock_ held.
std::string PacketTunnelProvider::takeCoreText(char *text) const {
    if (!text) return {};
    std::string copy(text);
    if (core_ && core_->api.FreeString) core_->api.FreeString(text);
    return copy;
}

// The core reports success as null. Any other text is consumed here and becomes an error such as
// "ServiceStart: reason".
VpnErrorOpt PacketTunnelProvider::checkCoreError(char *text, const QString &prefix) const {
    if (!text) return std::nullopt;
    return extensionError(prefix + QStringLiteral(": ") + QString::fromStdString(takeCoreText(text)));
}

// The qualified name picks the base class's version; a plain call would come back to this one
// without end.
void PacketTunnelProvider::writeLog(const QString &message) { PlatformProvider::writeLog(message); }

void PacketTunnelProvider::writeLog(const std::string &message) { writeLog(QString::fromStdString(message)); }

// Goes straight to the service log at level "I", without the detour through the base class that
// writeLog takes.
void PacketTunnelProvider::logDirect(const QString &message) { serviceLog().log(QStringLiteral("I"), message); }

void PacketTunnelProvider::systemLog(const QString &line) const {
    if (environment_.systemLog) environment_.systemLog(line);
}

void PacketTunnelProvider::storeStatus(const QString &status) const {
    // A suite that cannot be opened is passed over.
    auto defaults = environment_.sharedDefaults ? environment_.sharedDefaults(kAppGroup) : std::nullopt;
    if (defaults) defaults->setValue(kStatusKey, status);
}

// A logger given by the environment comes before the process-wide one.
FileLogger &PacketTunnelProvider::serviceLog() {
    return environment_.serviceLog ? *environment_.serviceLog : FileLogger::shared();
}

void PacketTunnelProvider::setTunnelNetworkSettings(const platform::TunnelNetworkSettings &settings,
                                                    Completion completion) {
    // Bridges two completion styles: the base reports a VpnErrorOpt, while the caller here expects
    // an optional text, with nothing meaning success.
    PacketTunnelProviderBase::setTunnelNetworkSettings(
        settings, [completion = std::move(completion)](VpnErrorOpt error) {
            if (!completion) return;
            completion(error ? std::optional<std::string>(error->description.toStdString()) : std::nullopt);
        });
}

std::optional<int> PacketTunnelProvider::packetFlowFileDescriptor() { return packetFlow().socketFileDescriptor(); }

std::int64_t PacketTunnelProvider::serviceId() const {
    std::lock_guard lock(stateLock_);
    // 0 before a start has succeeded and again after a stop.
    return serviceID_;
}

bool PacketTunnelProvider::hasPlatformInterface() const {
    std::lock_guard lock(stateLock_);
    return platformInterface_ != nullptr;
}

std::optional<SystemExtensionHandoff> PacketTunnelProvider::handoff() const {
    std::lock_guard lock(stateLock_);
    // Returns a copy, usable without the lock. A stop does not clear it; it stays until the next
    // start resolves its own handoff.
    return handoff_;
}

}  // namespace orvo::wayvane
