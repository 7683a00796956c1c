#pragma once

#include "app/service/transport/connectivity_monitor.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <functional>
#include <optional>

namespace orvo {

class DornProvider;

// True unless the kind is `none`; the device is online when any current kind passes.
bool isOnlineKind(ConnectionKind kind);

// Pooled HTTP connections go stale when the device's networks change, when the tunnel
// comes up or goes down under them, or after the application slept in the background.
// The watcher notices these moments and retires the shared HTTP client, so the next API
// request opens fresh connections; at most once per networkChangeMinInterval, and an
// event inside that interval is dropped, not delayed. One object for the process,
// attached by the root wiring to the tunnel state holder.
class NetworkChangeWatcher : public QObject {
    Q_OBJECT
public:
    using StatusGetter = std::function<QString()>;

    // The monitor defaults to the process's (ConnectivityMonitor::instance() at attach).
    explicit NetworkChangeWatcher(QObject *parent = nullptr);
    ~NetworkChangeWatcher() override;

    // Listens to the holder's notifications (reading the state through the getter, or
    // the holder's own status when none is given), to the connectivity monitor and to
    // the application's lifecycle (LifecycleSource). Replaces an earlier attachment.
    void attach(DornProvider *provider, StatusGetter statusGetter = {});
    // The same, with another monitor than the process's.
    void attach(DornProvider *provider, StatusGetter statusGetter, ConnectivityMonitor *monitor);
    void detach();
    bool isAttached() const { return attached_; }

    // The rate-limited retirement of the shared HTTP client.
    void resetConnections(const QString &reason);

    // The application's lifecycle, as LifecycleSource reports it (public for tests).
    void onApplicationStateChanged(Qt::ApplicationState state);
    // The state change handler (every notification of the holder).
    void onProviderChanged();
    // The connectivity handler (a new list of kinds).
    void onKindsChanged(const QList<ConnectionKind> &kinds);

    // Accepted resets since this object was made, and the reason of the last one.
    int resetCount() const { return resetCount_; }
    QString lastReason() const { return lastReason_; }

private:
    QPointer<DornProvider> provider_;
    StatusGetter statusGetter_;
    QString lastStatus_;
    bool firstChangeSeen_ = false;
    std::optional<unsigned> lastKinds_;  // one bit per kind
    bool attached_ = false;
    bool backgrounded_ = false;
    std::optional<qint64> lastResetMs_;
    int resetCount_ = 0;
    QString lastReason_;
    QMetaObject::Connection providerConnection_;
    QMetaObject::Connection kindsConnection_;
    QMetaObject::Connection lifecycleConnection_;
};

}  // namespace orvo
