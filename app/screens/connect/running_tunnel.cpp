// The dashboard's care of a tunnel after the connect: the restart with a configuration
// prepared anew, the pending-connection dialog, and the stop once the membership has run
// out.

#include "app/l10n/app_localizations.h"
#include "app/screens/app_lifecycle.h"
#include "app/screens/connect/connect_flow.h"
#include "app/screens/connect/dashboard_screen.h"
#include "app/screens/connect/pending_dialog.h"
#include "app/service/core/detached.h"
#include "app/service/core/messenger.h"
#include "app/service/core/timings.h"
#include "app/service/holder/api_provider.h"
#include "app/service/holder/app_cache.h"
#include "app/shell/app_router.h"
#include "app/shell/haptics.h"
#include "app/vpn/dorn_provider.h"

#include <QtCore/QDebug>
#include <QtCore/QTimer>

#include <qcoro/qcorotimer.h>

#include <exception>

namespace orvo {

namespace {

const QString kWhat = QStringLiteral("Dashboard");
// Warnings of the expiry stop stay this long.
constexpr std::chrono::milliseconds kExpiryNoticeShow{3'000};

using connect_flow::stringsFor;

QCoro::Task<void> pause(std::chrono::milliseconds duration) {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(duration);
    co_await timer;
}

// The root navigator: the pending dialog goes on its root's dialog layer, and texts for a
// screen that went are read there.
QWidget *rootContext() { return AppRouter::rootNavigator(); }

}  // namespace

// ---- Restart with a configuration prepared anew ---------------------------------------

QCoro::Task<void> DashboardScreen::applyConfig(std::optional<QString> zone, bool forceFresh, bool useStoredZone,
                                               bool restartIfRunning) {
    QPointer<DashboardScreen> self(this);
    const QPointer<ApiProvider> account = accountProvider();
    const QPointer<AppCache> cache = appCache();
    const QPointer<DornProvider> dorn = dornProvider();
    if (!account || !account->isLoggedIn()) co_return;

    std::optional<QString> config;
    bool failed = false;
    try {
        if (forceFresh) config = co_await account->refreshConfig();
        else config = co_await account->getConfig();
    } catch (...) {
        failed = true;
    }
    if (!self) co_return;
    if (failed || !config || config->isEmpty()) {
        DornMessenger::current().error(this, stringsFor(this)->serviceConfigUnavailable());
        co_return;
    }

    std::optional<QString> zoneUsed = zone;
    if (useStoredZone) zoneUsed = cache ? cache->savedZone() : std::nullopt;
    else if (cache) cache->saveZone(zone);
    const bool global = cache ? cache->routeModeGlobal() : false;
    const QString prepared = co_await prepareWith(*config, global, zoneUsed);
    if (!self) co_return;
    lastConfig_ = config;
    updateConnection();

    if (!dorn || dorn->status() != connect_flow::kStarted || !restartIfRunning) co_return;
    // Messages of a screen that went meanwhile go to the root.
    const QPointer<QWidget> root = rootContext();
    QString failure;
    try {
        co_await dorn->toggle(this);
        for (int look = 0; look < 20 && dorn && dorn->status() != connect_flow::kStopped; ++look)
            co_await pause(Timings::current().restartStopPoll);
        if (!dorn) failure = QStringLiteral("the tunnel holder went away");
        else if (dorn->status() != connect_flow::kStopped)
            failure = QStringLiteral("the tunnel did not stop (%1)").arg(dorn->status());
        else if (!self) failure = QStringLiteral("the dashboard closed before the start");
        else co_await dorn->toggle(this, prepared);
    } catch (...) {
        failure = exceptionText(std::current_exception());
    }
    if (failure.isEmpty()) co_return;
    // A stop without its start leaves the user's connection down: say so.
    qWarning().noquote() << QStringLiteral("Error restarting service with new config: ") + failure;
    QObject *where = self ? static_cast<QObject *>(self.data()) : root.data();
    if (where) DornMessenger::current().error(self ? where : nullptr, stringsFor(where)->failedToStartService());
}

// ---- The pending-connection dialog -----------------------------------------------------

void DashboardScreen::watchPendingConnection() {
    DornProvider *dorn = watchedDornProvider_;
    if (!dorn) return;
    const bool pending = connect_flow::isConnectionPending(dorn->status(), dorn->isBusy(), connectPending_);
    if (pending == lastPending_) return;
    lastPending_ = pending;
    if (!pending) {
        if (pendingTimer_) pendingTimer_->stop();
        pendingDialogShown_ = false;
        // The episode is over: its dialog goes.
        connect_flow::PendingDialogState &state = connect_flow::pendingDialogState();
        if (auto *dialog = qobject_cast<PendingConnectionDialog *>(state.dialog.data())) dialog->close();
        return;
    }
    if (!pendingDialogShown_) armPendingTimer(Timings::current().pendingDialogDelay);
}

void DashboardScreen::armPendingTimer(std::chrono::milliseconds delay) {
    if (!pendingTimer_) {
        pendingTimer_ = new QTimer(this);
        pendingTimer_->setObjectName(QStringLiteral("dashboard-pending-timer"));
        pendingTimer_->setSingleShot(true);
        connect(pendingTimer_, &QTimer::timeout, this, &DashboardScreen::onPendingTimer);
    }
    pendingTimer_->start(delay);
}

void DashboardScreen::onPendingTimer() {
    DornProvider *dorn = watchedDornProvider_;
    if (!dorn) return;
    if (!connect_flow::isConnectionPending(dorn->status(), dorn->isBusy(), connectPending_)) return;
    if (connect_flow::pendingDialogState().open) return;
    if (AppLifecycle::instance().isResumed()) {
        detached(kWhat, showPendingDialog());
        return;
    }
    // Due while the window is behind others: shown once it is in front again.
    armPendingTimer(Timings::current().pendingRecheck);
}

QCoro::Task<void> DashboardScreen::showPendingDialog() {
    QWidget *root = rootContext();
    if (!root || !AppLocalizations::of(root)) {
        armPendingTimer(Timings::current().pendingRecheck);
        co_return;
    }
    connect_flow::PendingDialogState &state = connect_flow::pendingDialogState();
    pendingDialogShown_ = true;
    state.open = true;
    try {
        PendingConnectionDialog *dialog = PendingConnectionDialog::open(root);
        state.dialog = dialog;
        const SharedResult<bool> closed = dialog->closedResult();
        co_await closed.wait();
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[Dashboard] pending dialog failed: ") +
                                    exceptionText(std::current_exception());
    }
    // The flags are the process's: cleared also when this screen went meanwhile.
    state.open = false;
    state.dialog.clear();
}

// ---- The membership-expiry watch -------------------------------------------------------

void DashboardScreen::checkMembershipExpiry() {
    const std::optional<QString> expiry = membershipExpiryText();
    if (!connect_flow::isPastExpiry(expiry)) {
        expiryWarned_ = false;
        return;
    }
    DornProvider *dorn = dornProvider();
    if (!dorn || expiryDisconnectRunning_) return;
    if (!connect_flow::isStartedAndExpired(expiry, dorn->status())) return;
    expiryDisconnectRunning_ = true;
    detached(kWhat, disconnectOnExpiry(QPointer<DornProvider>(dorn)));
}

QCoro::Task<void> DashboardScreen::disconnectOnExpiry(QPointer<DornProvider> dorn) {
    QPointer<DashboardScreen> self(this);
    const std::optional<QString> notice =
        AppLocalizations::of(this) ? std::optional<QString>(stringsFor(this)->yourMembershipHasExpiredSo()) : std::nullopt;

    bool confirmed = false;
    try {
        if (dorn) co_await dorn->toggle(nullptr);
        std::function<std::optional<QString>()> state = [dorn]() -> std::optional<QString> {
            try {
                if (dorn) return dorn->status();
            } catch (...) {
            }
            return std::nullopt;
        };
        confirmed = co_await connect_flow::waitUntilNotStarted(std::move(state));
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[Dashboard] expiry disconnect failed: ") +
                                    exceptionText(std::current_exception());
        confirmed = false;
    }
    if (!self) co_return;
    expiryDisconnectRunning_ = false;
    if (!confirmed) {
        qWarning().noquote()
            << "[Dashboard] expiry disconnect not confirmed (tunnel still STARTED); will retry on the next check";
        co_return;
    }
    if (expiryWarned_ || !notice) co_return;
    expiryWarned_ = true;
    errorHaptic();
    DornMessenger::current().warning(nullptr, *notice, kExpiryNoticeShow);
    co_await refreshAfterExpiry();
}

QCoro::Task<void> DashboardScreen::refreshAfterExpiry() {
    const QPointer<ApiProvider> account = accountProvider();
    if (!account || !account->isLoggedIn()) co_return;
    try {
        co_await account->refreshMembership();
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[Dashboard] membership refresh after expiry failed: ") +
                                    exceptionText(std::current_exception());
    }
}

}  // namespace orvo
