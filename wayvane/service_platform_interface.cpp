/*
 * Joins the proxy core's C callback table to a C++ object that lives behind it. A callback has no
 * context, so it takes the live object from a process-wide weak slot, holds it for the length of
 * the call, and answers with a failure value when the slot is empty. Log text goes from there to
 * the provider line by line. Path reports run the other way: a monitor calls pushDefaultInterface,
 * which tells the core through an injected function. The slot and the monitor each have their own
 * mutex, since calls come from several threads.
 */
#include "wayvane/service_platform_interface.h"

#include "wayvane/text_trim.h"

#include "wayvane/core_library.h"
#include "wayvane/file_logger.h"
#include "wayvane/interface_monitor.h"
#include "wayvane/tunnel_setup.h"
#include "wayvane/verbose_engine_line.h"

#include "platform/netext/linux_applier.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace orvo::wayvane {

namespace {

// The object the context-free callbacks reach. Never destroyed, so a core thread
// that calls back while the process exits still finds a valid (empty) slot.
struct CurrentSlot {
    std::mutex lock;
    std::weak_ptr<ServicePlatformInterface> object;
};

CurrentSlot &currentSlot() {
    // The slot is left allocated on purpose, since a static object would be destroyed at exit
    // while core threads may still run.
    static auto *slot = new CurrentSlot;
    return *slot;
}

bool isLineBreak(char16_t c) {
    // Covers LF, VT, FF and CR as one range, then NEL and the Unicode line and paragraph
    // separators.
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

}  // namespace

// The table's callbacks: plain C functions without context. No exception may leave
// them into the core.
extern "C" {

static void writeLogCallback(const char *text) {
    if (!text) return;
    try {
        if (auto self = ServicePlatformInterface::current()) self->writeLog(QString::fromUtf8(text));
    } catch (...) {
    }
}

// The stubs with fixed answers touch no object, so they give the same result whether or not one is
// live.
static int32_t findConnectionOwnerCallback(int32_t, const char *, int32_t, const char *, int32_t) { return -1; }

static char *packageNameByUidCallback(int32_t) { return nullptr; }

static int32_t uidByPackageNameCallback(const char *) { return -1; }

static int32_t startInterfaceMonitorCallback(int64_t serviceId) {
    try {
        auto self = ServicePlatformInterface::current();
        return self ? self->startInterfaceMonitor(serviceId) : -1;
    } catch (...) {
        return -1;
    }
}

// The service id is ignored because an object holds at most one monitor, whichever service started
// it.
static int32_t stopInterfaceMonitorCallback(int64_t) {
    try {
        auto self = ServicePlatformInterface::current();
        if (!self) return -1;
        self->stopInterfaceMonitor();
        return 0;
    } catch (...) {
        return -1;
    }
}

// The core's own connections (to its servers, its DNS) must not loop back into the
// tunnel: their sockets carry the mark that the applier's rule sends to the main table.
static int32_t autoDetectInterfaceControlCallback(int32_t fd) {
    const std::uint32_t mark = platform::LinuxNetworkSettingsApplier::kBypassMark;
    if (::setsockopt(fd, SOL_SOCKET, SO_MARK, &mark, sizeof mark) == 0) return 0;
    // Saved at once, because the logging below may overwrite errno. A typical failure is EPERM,
    // when the process lacks CAP_NET_ADMIN.
    const int error = errno;
    try {
        if (auto self = ServicePlatformInterface::current()) {
            self->writeLog(QStringLiteral("autoDetectInterfaceControl: cannot mark descriptor %1: %2")
                               .arg(fd)
                               .arg(QString::fromLocal8Bit(std::strerror(error))));
        }
    } catch (...) {
    }
    return -1;
}

static void sendNotificationCallback(const char *) {}

static char *readWifiStateCallback(void) { return nullptr; }

static void clearDnsCacheCallback(void) {}

}  // extern "C"

void PlatformProvider::writeLog(const QString &message) {
    if (isVerboseEngineLine(message)) return;
    serviceLog().log(QStringLiteral("I"), message);
}

FileLogger &PlatformProvider::serviceLog() { return FileLogger::shared(); }

ServicePlatformInterface::DefaultInterfaceUpdate ServicePlatformInterface::coreUpdater(
    std::shared_ptr<const CoreLibrary> core) {
    return [core = std::move(core)](std::int64_t serviceId, const std::string &name, std::int32_t index,
                                    bool isExpensive, bool isConstrained) {
        // With a null core the update is dropped silently. The name pointer is valid only during
        // this call.
        if (core) core->api().LibvelkoreUpdateDefaultInterface(serviceId, name.c_str(), index, isExpensive, isConstrained);
    };
}

ServicePlatformInterface::SetUpStep ServicePlatformInterface::tunnelSetUpVia(
    std::shared_ptr<const TunnelSetUp> step) {
    return [step = std::move(step)](ServicePlatformInterface &, const std::string &optionsJson) -> std::int32_t {
        return step ? step->setUpTunnel(optionsJson) : -1;
    };
}

std::shared_ptr<ServicePlatformInterface> ServicePlatformInterface::create(std::weak_ptr<PlatformProvider> provider,
                                                                           Dependencies dependencies) {
    // make_shared cannot reach the private constructor. Shared ownership is required, since
    // startInterfaceMonitor relies on weak_from_this().
    std::shared_ptr<ServicePlatformInterface> object(
        new ServicePlatformInterface(std::move(provider), std::move(dependencies)));
    auto &slot = currentSlot();
    std::lock_guard lock(slot.lock);
    // Takes the slot over even if an older object is still alive; from here on, callbacks made for
    // either one reach the new object.
    slot.object = object;
    return object;
}

ServicePlatformInterface::ServicePlatformInterface(std::weak_ptr<PlatformProvider> provider, Dependencies dependencies)
    : provider_(std::move(provider)), dependencies_(std::move(dependencies)) {
    struct_.underNetworkExtension = 1;
    struct_.includeAllNetworks = 0;
    struct_.useProcFS = 0;
    struct_.usePlatformAutoDetectInterfaceControl = 1;
    struct_.writeLog = writeLogCallback;
    struct_.findConnectionOwner = findConnectionOwnerCallback;
    struct_.packageNameByUid = packageNameByUidCallback;
    struct_.uidByPackageName = uidByPackageNameCallback;
    struct_.startInterfaceMonitor = startInterfaceMonitorCallback;
    struct_.stopInterfaceMonitor = stopInterfaceMonitorCallback;
    struct_.autoDetectInterfaceControl = autoDetectInterfaceControlCallback;
    struct_.sendNotification = sendNotificationCallback;
    struct_.readWifiState = readWifiStateCallback;
    struct_.clearDnsCache = clearDnsCacheCallback;
    struct_.getInterfaces = nullptr;
}

ServicePlatformInterface::~ServicePlatformInterface() {
    // A monitor must not outlive the object it reports for.
    std::unique_ptr<PathMonitor> monitor;
    {
        std::lock_guard lock(monitorLock_);
        monitor = std::move(nwMonitor_);
    }
    if (monitor) monitor->cancel();
}

std::shared_ptr<ServicePlatformInterface> ServicePlatformInterface::current() {
    auto &slot = currentSlot();
    std::lock_guard lock(slot.lock);
    // The caller gets a strong reference, so the object cannot be destroyed in the middle of a
    // callback.
    return slot.object.lock();
}

QStringList ServicePlatformInterface::splitLines(const QString &text) {
    QStringList lines;
    qsizetype start = 0;
    auto take = [&](qsizetype end) {
        // start may equal the text's size after a trailing break; the slice is then empty and is
        // dropped.
        const QStringView line = wayvane::trimmedLogText(QStringView(text).sliced(start, end - start));
        if (!line.isEmpty()) lines.append(line.toString());
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isLineBreak(text.at(i).unicode())) {
            take(i);
            start = i + 1;
        }
    }
    // Takes the rest after the last break. For "a\r\n b" the pieces are "a", an empty one between
    // CR and LF, and " b", which gives the lines "a" and "b".
    take(text.size());
    return lines;
}

void ServicePlatformInterface::writeLog(const QString &text) {
    // Splitting comes first so that the provider's verbose test judges each line alone, and one
    // verbose line does not take its neighbours with it.
    for (const QString &line : splitLines(text)) {
        // Looked up per line: a provider that goes away midway loses the rest.
        auto provider = provider_.lock();
        if (!provider) continue;
        provider->writeLog(line);
    }
}

std::int32_t ServicePlatformInterface::startInterfaceMonitor(std::int64_t serviceId) {
    std::unique_ptr<PathMonitor> fresh =
        dependencies_.makeMonitor ? dependencies_.makeMonitor() : std::make_unique<InterfaceMonitor>();
    // The monitor it replaces stops reporting before the new one starts, so the
    // core never hears an old path after a new one.
    std::unique_ptr<PathMonitor> replaced;
    {
        std::lock_guard lock(monitorLock_);
        replaced = std::move(nwMonitor_);
    }
    if (replaced) replaced->cancel();
    replaced.reset();
    // When the factory gives no monitor, the old one is already cancelled: monitoring is off, yet
    // the answer is still 0.
    if (!fresh) return 0;

    // The handler holds the object weakly because the object owns the monitor; a strong capture
    // would keep both alive forever. The first report may arrive before the monitor is stored
    // below.
    fresh->start([weak = weak_from_this(), serviceId](const NetworkPath &path) {
        if (auto self = weak.lock()) self->pushDefaultInterface(serviceId, path);
    });
    std::unique_ptr<PathMonitor> raced;
    {
        std::lock_guard lock(monitorLock_);
        // If two starts both found the member empty, both monitors are running now. The second to
        // get here takes the first one out and cancels it, so the last one stored stays.
        raced = std::move(nwMonitor_);  // a concurrent start got in between
        nwMonitor_ = std::move(fresh);
    }
    if (raced) raced->cancel();
    return 0;
}

void ServicePlatformInterface::stopInterfaceMonitor() {
    std::unique_ptr<PathMonitor> monitor;
    {
        std::lock_guard lock(monitorLock_);
        monitor = std::move(nwMonitor_);
    }
    // Cancelled outside monitorLock_, so a report still running can reach methods that take that
    // lock without a deadlock.
    if (monitor) monitor->cancel();
}

bool ServicePlatformInterface::isMonitoring() const {
    std::lock_guard lock(monitorLock_);
    return nwMonitor_ != nullptr;
}

void ServicePlatformInterface::pushDefaultInterface(std::int64_t serviceId, const NetworkPath &path) {
    if (!dependencies_.updateDefaultInterface) return;
    if (path.status == NetworkPath::Status::unsatisfied) {
        dependencies_.updateDefaultInterface(serviceId, std::string(), -1, false, false);
        return;
    }
    // The path is usable or awaits a connection but names no interface, so nothing is sent and the
    // core keeps the last interface it was told.
    if (path.availableInterfaces.empty()) return;
    const auto &first = path.availableInterfaces.front();
    // The list is in order of preference: with wlan0 (index 3) before eth0 (index 2), the core is
    // told "wlan0" and 3.
    dependencies_.updateDefaultInterface(serviceId, first.name, first.index, path.isExpensive, path.isConstrained);
}

std::int32_t ServicePlatformInterface::setUpTunnel(const std::string &optionsJson) {
    if (dependencies_.setUpTunnel) return dependencies_.setUpTunnel(*this, optionsJson);
    if (auto provider = provider_.lock()) provider->writeLog(QStringLiteral("setUpTunnel: no network settings applier"));
    return -1;
}

}  // namespace orvo::wayvane
