#pragma once

#include <QtCore/QString>
#include <QtCore/QtGlobal>

#include <qcoro/qcorotask.h>

#include <optional>

namespace orvo {

class CredentialStore;
class Preferences;

// The typed wrapper through which the session's stored keys are read and written.
// The token lives only in the secure credential store; every other key in the
// preferences store. A failing preferences write throws StorageError.
class SessionStore {
public:
    static inline const QString kAuthToken = QStringLiteral("hestral.orvovpn.v1.auth_token");
    static inline const QString kAuthTokenTimestamp = QStringLiteral("hestral.orvovpn.v1.auth_token_timestamp");
    static inline const QString kCurrentUser = QStringLiteral("hestral.orvovpn.v1.current_user");
    static inline const QString kCurrentDeviceId = QStringLiteral("hestral.orvovpn.v1.current_device_id");
    static inline const QString kUserDevices = QStringLiteral("hestral.orvovpn.v1.user_devices");
    static inline const QString kUserBonusStatus = QStringLiteral("hestral.orvovpn.v1.user_bonus_status");

    SessionStore(Preferences &preferences, CredentialStore &secure);

    // For the token: an earlier installation kept it in the preferences store; that copy
    // is answered, moved to the secure store, and removed from the preferences store only
    // once the secure store has kept it.
    QCoro::Task<std::optional<QString>> getString(QString key);
    QCoro::Task<void> setString(QString key, QString value);
    QCoro::Task<void> setInt(QString key, qint64 value);
    QCoro::Task<void> remove(QString key);

    Preferences &preferences() const { return prefs_; }

private:
    Preferences &prefs_;
    CredentialStore &secure_;
};

}  // namespace orvo
