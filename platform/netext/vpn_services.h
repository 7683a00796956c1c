#pragma once

// The runner's side of the VPN services: the store of this application's VPN
// configurations, the user's approval of a new one, and one tunnel connection per
// configuration, which runs the configuration's extension as a process of its own.
// Use it from the main thread; every completion arrives there, never inside the call.

#include "platform/netext/netext_timings.h"
#include "platform/netext/vpn_error.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QString>

#include <functional>
#include <memory>
#include <optional>

namespace orvo::platform {

class TunnelConnection;
class TunnelProviderManager;
class VpnPreferencesStore;

class VpnServices : public QObject {
    Q_OBJECT
public:
    // Asks the user whether the application may add the VPN configuration named
    // `description`; `decide` takes the answer (once, at any later time). A decision
    // that is dropped without an answer counts as declined.
    using Approver = std::function<void(const QString &description, std::function<void(bool approved)> decide)>;
    using ManagersCompletion =
        std::function<void(QList<std::shared_ptr<TunnelProviderManager>> managers, VpnErrorOpt error)>;

    explicit VpnServices(QString preferencesPath, QObject *parent = nullptr);
    ~VpnServices() override;

    void setApprover(Approver approver) { approver_ = std::move(approver); }

    // The executable that runs the extension with this provider bundle identifier.
    void setProviderExecutable(const QString &providerBundleIdentifier, const QString &executablePath);
    std::optional<QString> providerExecutable(const QString &providerBundleIdentifier) const;

    // The environment extensions start with (the runner's own by default).
    void setProcessEnvironment(const QProcessEnvironment &environment) { environment_ = environment; }
    const QProcessEnvironment &processEnvironment() const { return environment_; }

    void setTimings(const NetextTimings &timings) { timings_ = timings; }
    const NetextTimings &timings() const { return timings_; }

    // Every saved configuration of the application, each as a fresh manager.
    void loadAllFromPreferences(ManagersCompletion completion);

    // A new configuration, not yet saved (its connection reads status 0 until it is).
    std::shared_ptr<TunnelProviderManager> makeManager();

    // The one connection of a configuration, created on first use; owned by the services.
    TunnelConnection *connection(const QString &configurationIdentifier);

    // The computer is about to sleep or has woken: every running extension hears it.
    // `done` runs when all of them have answered (or at once when none runs).
    void systemWillSleep(std::function<void()> done);
    void systemDidWake();

private:
    friend class TunnelProviderManager;
    friend class TunnelConnection;

    void requestApproval(const QString &description, std::function<void(bool)> decided);
    void configurationChanged(const QString &identifier);

    std::unique_ptr<VpnPreferencesStore> store_;
    Approver approver_;
    QHash<QString, QString> executables_;
    QProcessEnvironment environment_;
    NetextTimings timings_;
    QHash<QString, TunnelConnection *> connections_;
};

}  // namespace orvo::platform
