#pragma once

// The runner's side of the VPN services: the store of this application's VPN
// configurations, the user's approval of a new one, and one tunnel connection per
// configuration, which runs the configuration's extension as a process of its own.
// Use it from the main thread; every completion arrives there, never inside the call.

#include "platform/netext/vpn_error.h"
#include "platform/netext/vpn_service_context.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>

#include <functional>
#include <memory>

namespace orvo::platform {

class TunnelConnection;
class TunnelProviderManager;

class VpnServices : public VpnServiceContext {
    Q_OBJECT
public:
    using ManagersCompletion =
        std::function<void(QList<std::shared_ptr<TunnelProviderManager>> managers, VpnErrorOpt error)>;

    explicit VpnServices(QString preferencesPath, QObject *parent = nullptr);
    ~VpnServices() override;

    // Every saved configuration of the application, each as a fresh manager.
    void loadAllFromPreferences(ManagersCompletion completion);

    // A new configuration, not yet saved (its connection reads status 0 until it is).
    std::shared_ptr<TunnelProviderManager> makeManager();

    TunnelConnection *connection(const QString &configurationIdentifier) override;

    // The computer is about to sleep or has woken: every running extension hears it.
    // `done` runs when all of them have answered (or at once when none runs).
    void systemWillSleep(std::function<void()> done);
    void systemDidWake();

private:
    void configurationChanged(const QString &identifier) override;

    QHash<QString, TunnelConnection *> connections_;
};

}  // namespace orvo::platform
