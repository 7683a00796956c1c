// System-extension activation: one request at a time, any number of starts waiting
// for its outcome, the user guided to approve it, and a time limit on the wait.

#include "platform/netext/shared_defaults.h"
#include "platform/sysext/helper_extension_manager.h"
#include "runner/activation_notices.h"
#include "runner/veneer_bridge_private.h"

#include <QtCore/QDir>
#include <QtCore/QPointer>
#include <QtCore/QUrl>

namespace orvo::runner {

using platform::VpnError;
using platform::VpnErrorOpt;

namespace {
// Lets any number of starts share one activation of the tunnel extension.
// ensureSystemExtensionActivated queues each completion and submits a request only when none is in
// flight; the request's callbacks come back through the sysex methods, and finishSysexWaiters
// hands one outcome to everyone queued. They meet in a single activation state: request marks the
// flight, awaitingApproval and approvalTimer bound the wait for the user, and activated lets later
// calls pass at once.
const QString kSysexErrorDomain = QStringLiteral("com.hestral.orvovpn.sysex");
// Linux has no settings pane to open; the address still tells a reader where the
// approval lives on the other system.
const char *const kSettingsAddress =
    "x-apple.systempreferences:com.apple.ExtensionsPreferences?extensionPointIdentifier="
    "com.apple.system_extension.network_extension.extension-point";

// The failures made here share code -1, so only the message tells a needed restart from an
// approval that ran out of time.
VpnError sysexError(const QString &message) { return VpnError{kSysexErrorDomain, -1, message}; }

QString versionText(const platform::ExtensionVersion &version) {
    return version.shortVersion + QStringLiteral(" (") + version.build + QLatin1Char(')');
}
}  // namespace

// Built on first use, so the setters can run before any activation and no caller has to test
// activation_ for null.
VeneerBridge::ActivationState &VeneerBridge::activation() {
    if (!activation_) activation_ = std::make_shared<ActivationState>();
    return *activation_;
}

void VeneerBridge::setExtensionManager(std::shared_ptr<platform::ExtensionManager> manager) {
    activation().manager = std::move(manager);
}

void VeneerBridge::setActivationTimings(std::chrono::milliseconds approvalLimit,
                                        std::chrono::milliseconds logRelayInterval) {
    // Both values are read when their timers start; a timer already running keeps its old length.
    activation().approvalLimit = approvalLimit;
    logRelay().interval = logRelayInterval;
}

void VeneerBridge::ensureSystemExtensionActivated(ErrorCompletion completion) {
    ActivationState &state = activation();
    // Completes inside this call, before it returns, so a caller must be ready for its completion
    // to run at once.
    if (!packaging_.isSystemExtensionMode() || state.activated) {
        completion(std::nullopt);
        return;
    }
    // Queued before anything is submitted, so that an answer arriving during submitRequest still
    // finds this waiter.
    state.waiters.push_back(std::move(completion));
    // A timer still running is left alone, so a start that joins late gets only the rest of the
    // wait: with a limit of 60 s, one that joins after 50 s fails after 10 s.
    if (state.request) {
        // A start after the limit fired waits a full limit of its own.
        if (state.awaitingApproval && !(state.approvalTimer && state.approvalTimer->isActive())) armSysexApprovalTimer();
        return;
    }
    if (!state.manager) {
        const QString helper = packaging_.environment().bundleRoot + QLatin1Char('/') + QStringLiteral(ORVO_SYSEXT_HELPER);
        state.manager = std::make_shared<platform::HelperExtensionManager>(packaging_.sysexBundlePath(), helper);
    }
    // The request may answer after the bridge is gone; the pointer is null by then and the answer
    // is ignored.
    QPointer<VeneerBridge> weak(this);
    platform::ActivationCallbacks callbacks;
    callbacks.replacing = [](const platform::ExtensionVersion &existing, const platform::ExtensionVersion &replacement) {
        bridgeLog(QStringLiteral("[VeneerBridge] replacing system extension ") + versionText(existing) +
                  QStringLiteral(" with ") + versionText(replacement));
        // The versions are only logged, not compared, so an installed newer version is replaced
        // just like an older one.
        return platform::ReplacementAction::Replace;
    };
    callbacks.needsUserApproval = [weak] {
        if (weak) weak->sysexNeedsUserApproval();
    };
    callbacks.finished = [weak](int result) {
        if (weak) weak->sysexFinished(result);
    };
    callbacks.failed = [weak](const VpnError &error) {
        if (weak) weak->sysexFailed(error);
    };
    // Stored before it is submitted: if the manager answered at once, a later assignment would
    // undo the reset in sysexFinished, and further starts would join a request that is already
    // over.
    state.request =
        std::make_shared<platform::ActivationRequest>(packaging_.sysexProviderBundleId(), std::move(callbacks));
    bridgeLog(QStringLiteral("[VeneerBridge] submitting system extension activation request"));
    state.manager->submitRequest(state.request);
}

void VeneerBridge::sysexNeedsUserApproval() {
    bridgeLog(QStringLiteral("[VeneerBridge] system extension needs user approval in System Settings"));
    // From here on a joining start may arm a new timer; before approval is asked for, waiters have
    // no time limit.
    activation().awaitingApproval = true;
    bridgeLog(QStringLiteral("[VeneerBridge] approve the extension at ") + QString::fromLatin1(kSettingsAddress));
    presentSysexNotice(approvalNotice(packaging_.vpnDisplayName(), packaging_.sysexDisplayName()));
    armSysexApprovalTimer();
}

void VeneerBridge::sysexFinished(int result) {
    ActivationState &state = activation();
    // Cleared before the waiters run, so that one of them asking again after a failure submits a
    // new request instead of joining the finished one.
    state.request.reset();
    state.awaitingApproval = false;
    if (result == static_cast<int>(platform::ActivationResult::Completed)) {
        bridgeLog(QStringLiteral("[VeneerBridge] system extension activated"));
        state.activated = true;
        const QString path = packaging_.environment().standardDefaultsPath;
        // Without a defaults path the record is skipped, but the activation still counts for this
        // bridge.
        if (!path.isEmpty()) platform::SharedDefaults(path).setValue(QString::fromLatin1(kActivatedOnceKey), true);
        finishSysexWaiters(std::nullopt);
    } else if (result == static_cast<int>(platform::ActivationResult::WillCompleteAfterReboot)) {
        // For the waiting starts this is a failure: activated stays false, and a later start
        // submits a new request.
        bridgeLog(QStringLiteral("[VeneerBridge] system extension activation completes after reboot"));
        presentSysexNotice(restartNotice(packaging_.vpnDisplayName()));
        finishSysexWaiters(sysexError(QStringLiteral("Restart required to finish installing the network extension")));
    } else {
        bridgeLog(QStringLiteral("[VeneerBridge] system extension activation finished with unknown result ") +
                  QString::number(result));
        finishSysexWaiters(sysexError(QStringLiteral("Unknown system extension activation result")));
    }
}

void VeneerBridge::sysexFailed(const VpnError &error) {
    ActivationState &state = activation();
    state.request.reset();
    state.awaitingApproval = false;
    bridgeLog(QStringLiteral("[VeneerBridge] system extension activation failed: ") + error.domain + QLatin1Char(' ') +
              QString::number(error.code) + QLatin1Char(' ') + error.description);
    if (error.domain == platform::kSysextErrorDomain &&
        error.code == static_cast<int>(platform::SysextErrorCode::UnsupportedParentBundleLocation)) {
        // The whole prefix: on Linux the place, not the name, is what has to change.
        presentSysexNotice(moveNotice(packaging_.vpnDisplayName(), QDir::cleanPath(packaging_.environment().bundleRoot)));
    }
    // The waiters get the manager's own error, with its domain and code, not one made by
    // sysexError.
    finishSysexWaiters(error);
}

void VeneerBridge::armSysexApprovalTimer() {
    ActivationState &state = activation();
    state.approvalTimer = std::make_unique<QTimer>();
    state.approvalTimer->setSingleShot(true);
    QPointer<VeneerBridge> weak(this);
    // Whole seconds serve the log line only; the timer gets the exact limit, so 1500 ms waits 1.5
    // s and is logged as 1s.
    const qint64 seconds = std::chrono::duration_cast<std::chrono::seconds>(state.approvalLimit).count();
    QObject::connect(state.approvalTimer.get(), &QTimer::timeout, this, [weak, seconds] {
        if (!weak) return;
        bridgeLog(QStringLiteral("[VeneerBridge] system extension approval still pending after ") +
                  QString::number(seconds) + QStringLiteral("s; failing the waiting start"));
        // The request stays in flight: an approval given later still completes it.
        weak->finishSysexWaiters(
            sysexError(QStringLiteral("Waiting for the network extension to be allowed in System Settings")));
    });
    state.approvalTimer->start(state.approvalLimit);
}

void VeneerBridge::finishSysexWaiters(const VpnErrorOpt &error) {
    ActivationState &state = activation();
    // Stopped, not destroyed: this may run from the timer's own timeout.
    if (state.approvalTimer) state.approvalTimer->stop();
    std::vector<ErrorCompletion> waiters;
    // Emptied before the calls, because a waiter may lead back into ensureSystemExtensionActivated
    // and push to the same vector, which would upset the loop. A newcomer then waits for the next
    // outcome, and each completion runs once.
    waiters.swap(state.waiters);
    for (auto &waiter : waiters) waiter(error);
}

}  // namespace orvo::runner
