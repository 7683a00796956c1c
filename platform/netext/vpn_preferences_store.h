#pragma once

// The file behind the VPN configurations of this user: a JSON document, owner-only,
// replaced whole on every change. Read once, then kept in memory.

#include "platform/netext/tunnel_provider_protocol.h"
#include "platform/netext/vpn_error.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace orvo::platform {

struct VpnConfigurationRecord {
    QString identifier;
    bool enabled = false;
    QString localizedDescription;
    std::optional<TunnelProviderProtocol> protocol;

    bool operator==(const VpnConfigurationRecord &) const = default;
};

class VpnPreferencesStore {
public:
    explicit VpnPreferencesStore(QString path);

    // The store of this user: vpn-configurations.json in userConfigFolder().
    static std::optional<QString> defaultPath();
    // The client's folder in the user's configuration folder: "orvovpn" in
    // $XDG_CONFIG_HOME when it is an absolute path and the process has no raised
    // privileges, else in ~/.config of the home folder from the password database.
    // None without either.
    static std::optional<QString> userConfigFolder();

    const QString &path() const { return path_; }

    // Copies of unreadable stores kept beside it, at most.
    static constexpr int kKeptCorruptCopies = 3;

    // Every record in saved order. A file that does not parse is moved aside as
    // "<name>.corrupt-<UTC time>" (owner-only, the newest kKeptCorruptCopies kept) and
    // the store starts empty; a file that cannot be read is an error and is tried
    // again next time.
    VpnErrorOpt records(QList<VpnConfigurationRecord> *out);
    std::optional<VpnConfigurationRecord> find(const QString &identifier);

    // Inserts or replaces by identifier; a record the file already holds as it is is not
    // written again. Nothing changes in memory when the write fails.
    VpnErrorOpt save(const VpnConfigurationRecord &record);
    VpnErrorOpt remove(const QString &identifier);

private:
    VpnErrorOpt ensureLoaded();
    // Renames the unreadable file aside; its new path, or empty when it stayed.
    QString moveAside() const;
    VpnErrorOpt write(const QList<VpnConfigurationRecord> &records);

    QString path_;
    std::optional<QList<VpnConfigurationRecord>> records_;
};

}  // namespace orvo::platform
