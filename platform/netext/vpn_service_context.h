#pragma once

// What the VPN services share with the managers and connections they hand out: the
// store of this application's VPN configurations, the user's approval of a new one, the
// extensions' executables, the environment they start with and the time limits. The
// services (vpn_services.h) derive from it and own every connection.

#include "platform/netext/netext_timings.h"

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QString>

#include <functional>
#include <memory>
#include <optional>

namespace orvo::platform {

class TunnelConnection;
class VpnPreferencesStore;

class VpnServiceContext : public QObject {
    Q_OBJECT
public:
    // Asks the user whether the application may add the VPN configuration named
    // `description`; `decide` takes the answer (once, at any later time). A decision
    // that is dropped without an answer counts as declined.
    using Approver = std::function<void(const QString &description, std::function<void(bool approved)> decide)>;

    ~VpnServiceContext() override;

    void setApprover(Approver approver) { approver_ = std::move(approver); }

    // The executable that runs the extension with this provider bundle identifier.
    void setProviderExecutable(const QString &providerBundleIdentifier, const QString &executablePath);
    std::optional<QString> providerExecutable(const QString &providerBundleIdentifier) const;

    // The environment extensions start with (the runner's own by default).
    void setProcessEnvironment(const QProcessEnvironment &environment) { environment_ = environment; }
    const QProcessEnvironment &processEnvironment() const { return environment_; }

    void setTimings(const NetextTimings &timings) { timings_ = timings; }
    const NetextTimings &timings() const { return timings_; }

    // The one connection of a configuration, created on first use; owned by the services.
    virtual TunnelConnection *connection(const QString &configurationIdentifier) = 0;

protected:
    VpnServiceContext(QString preferencesPath, QObject *parent);

    std::unique_ptr<VpnPreferencesStore> store_;

private:
    friend class TunnelProviderManager;
    friend class TunnelConnection;

    void requestApproval(const QString &description, std::function<void(bool)> decided);
    // A saved or removed configuration: its connection, if any, looks at it again.
    virtual void configurationChanged(const QString &identifier) = 0;

    Approver approver_;
    QHash<QString, QString> executables_;
    QProcessEnvironment environment_;
    NetextTimings timings_;
};

}  // namespace orvo::platform
