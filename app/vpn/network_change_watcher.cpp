/*
 * Turns three streams of events (status notifications, connectivity lists, application states)
 * into calls of one rate-limited reset. The handlers compare an event with the state they
 * remember, so a repeated status or an unchanged list ends there, while a real change goes on to
 * resetConnections, which retires the shared HTTP client. Attaching first drops the earlier
 * connections and takes the current status as the baseline. Detaching cuts the signals but leaves
 * the time of the last reset, so the rate limit also holds across a new attachment.
 */
#include "app/vpn/network_change_watcher.h"

#include "app/service/core/clock.h"
#include "app/service/core/lifecycle_source.h"
#include "app/service/transport/shared_http_client.h"
#include "app/service/core/timings.h"
#include "app/vpn/dorn_provider.h"


namespace orvo {

namespace {
const QString kStarted = QStringLiteral("STARTED");
const QString kStopped = QStringLiteral("STOPPED");
const QString kInvalid = QStringLiteral("INVALID");

// The vpn kind is left out, so a list with it and the same list without it give equal bits, and
// the tunnel's own coming and going is not taken for a network change. Order and duplicates do not
// matter either.
unsigned kindBits(const QList<ConnectionKind> &kinds) {
    unsigned bits = 0;
    for (ConnectionKind kind : kinds)
        if (kind != ConnectionKind::vpn) bits |= 1u << static_cast<unsigned>(kind);
    return bits;
}
}  // namespace

bool isOnlineKind(ConnectionKind kind) { return kind != ConnectionKind::none; }

NetworkChangeWatcher::NetworkChangeWatcher(QObject *parent) : QObject(parent) {}

NetworkChangeWatcher::~NetworkChangeWatcher() { detach(); }

void NetworkChangeWatcher::attach(DornProvider *provider, StatusGetter statusGetter) {
    attach(provider, std::move(statusGetter), &ConnectivityMonitor::instance());
}

void NetworkChangeWatcher::attach(DornProvider *provider, StatusGetter statusGetter, ConnectivityMonitor *monitor) {
    detach();
    provider_ = provider;
    if (!statusGetter && provider) {
        // The getter may be called after the holder is gone; the guarded pointer then makes it
        // return an empty string.
        QPointer<DornProvider> guard(provider);
        statusGetter = [guard] { return guard ? guard->status() : QString(); };
    }
    statusGetter_ = std::move(statusGetter);
    lastStatus_ = statusGetter_ ? statusGetter_() : QString();
    firstChangeSeen_ = false;
    lastKinds_.reset();
    backgrounded_ = false;
    // Must be set before the kinds are read below: onKindsChanged returns at once while this is
    // false, and the baseline would be lost.
    attached_ = true;

    if (provider) providerConnection_ = connect(provider, &DornProvider::changed, this, &NetworkChangeWatcher::onProviderChanged);
    if (monitor) {
        kindsConnection_ = connect(monitor, &ConnectivityMonitor::kindsChanged, this, &NetworkChangeWatcher::onKindsChanged);
        // The monitor reports changes only; the kinds of this moment are the first list,
        // which sets the baseline. Without them the first change does.
        const ConnectivityQuery now = monitor->currentKinds();
        if (now.ok()) onKindsChanged(now.kinds);
    }
    lifecycleConnection_ = connect(&LifecycleSource::instance(), &LifecycleSource::stateChanged, this,
                                   &NetworkChangeWatcher::onApplicationStateChanged);
}

void NetworkChangeWatcher::detach() {
    disconnect(providerConnection_);
    disconnect(kindsConnection_);
    disconnect(lifecycleConnection_);
    providerConnection_ = {};
    kindsConnection_ = {};
    lifecycleConnection_ = {};
    provider_.clear();
    statusGetter_ = {};
    attached_ = false;
}

void NetworkChangeWatcher::onKindsChanged(const QList<ConnectionKind> &kinds) {
    if (!attached_) return;
    const unsigned next = kindBits(kinds);
    const std::optional<unsigned> previous = lastKinds_;
    lastKinds_ = next;
    if (!previous || *previous == next) return;
    resetConnections(QStringLiteral("network-changed"));
}

void NetworkChangeWatcher::onProviderChanged() {
    if (!attached_ || !statusGetter_) return;
    const QString state = statusGetter_();
    if (state == lastStatus_) return;
    const QString previous = lastStatus_;
    lastStatus_ = state;
    // Only the first real change can be excused. STOPPED straight to STARTED is skipped, but
    // STOPPED to some state in between uses the exemption up, and the STARTED that follows does
    // reset.
    if (!firstChangeSeen_) {
        firstChangeSeen_ = true;
        // The holder learning at start-up that the tunnel already runs: nothing moved.
        if (previous == kStopped && state == kStarted) return;
    }
    // Other states are only remembered in lastStatus_.
    if (state == kStarted || state == kStopped || state == kInvalid)
        resetConnections(QStringLiteral("tunnel-") + state);
}

void NetworkChangeWatcher::onApplicationStateChanged(Qt::ApplicationState state) {
    if (!attached_) return;
    switch (state) {
    case Qt::ApplicationHidden:
    case Qt::ApplicationSuspended:
        backgrounded_ = true;
        break;
    // Leaves the flag as it is: hidden, inactive, active still counts as a resume, while inactive,
    // active alone does not.
    case Qt::ApplicationInactive:
        break;
    case Qt::ApplicationActive:
        if (backgrounded_) {
            backgrounded_ = false;
            resetConnections(QStringLiteral("app-resumed"));
        }
        break;
    }
}

void NetworkChangeWatcher::resetConnections(const QString &reason) {
    const qint64 now = Clock::nowMs();
    if (lastResetMs_) {
        const qint64 since = now - *lastResetMs_;
        // A clock set back lets the event through.
        if (since >= 0 && since < Timings::current().networkChangeMinInterval.count()) return;
    }
    // A dropped event does not move this time, so a burst cannot keep postponing the next reset.
    // With an interval of 1000 ms, events at 0, 600 and 1100 ms give resets at 0 and 1100.
    lastResetMs_ = now;
    ++resetCount_;
    lastReason_ = reason;
    SharedHttpClient::retire();
}

}  // namespace orvo
