/*
 * Routes each key to one of two stores: the auth token to the secure store, the rest to the
 * preferences. A token still lying in the preferences is moved over when it is read, and storing
 * or removing the token also deals with that older copy. Secure store calls are awaited, while
 * preferences calls run synchronously inside the coroutines.
 */
#include "app/service/storage/session_store.h"

#include "app/service/storage/credential_store.h"
#include "app/service/storage/preferences.h"

#include <QtCore/QDebug>

namespace orvo {
namespace {
void require(bool ok, const QString &what, const QString &key) {
    if (!ok) throw StorageError(QStringLiteral("Could not %1 %2").arg(what, key).toStdString());
}
}  // namespace

SessionStore::SessionStore(Preferences &preferences, CredentialStore &secure)
    : prefs_(preferences), secure_(secure) {}

QCoro::Task<std::optional<QString>> SessionStore::getString(QString key) {
    if (key != kAuthToken) co_return prefs_.getString(key);

    // The secure store is asked first, so an older preferences copy cannot shadow a token it
    // already holds.
    if (auto secret = co_await secure_.read(key)) co_return secret;
    auto legacy = prefs_.getString(key);
    if (!legacy) co_return std::nullopt;
    const SecretWrite moved = co_await secure_.write(key, *legacy);
    if (moved == SecretWrite::Stored) {
        if (!prefs_.remove(key))
            qWarning("[SessionStore] The old copy of the token could not be removed from the preferences");
    } else {
        // Removing the only lasting copy would sign the user out at the next launch.
        qWarning("[SessionStore] The token stays in the preferences until the keyring can keep it");
    }
    co_return legacy;
}

QCoro::Task<void> SessionStore::setString(QString key, QString value) {
    if (key != kAuthToken) {
        require(prefs_.setString(key, value), QStringLiteral("store"), key);
        co_return;
    }
    const SecretWrite written = co_await secure_.write(key, value);
    // Only Failed throws. The plain copy goes only after Stored, when the secure store is known to
    // hold the new value.
    if (written == SecretWrite::Failed)
        throw StorageError(QStringLiteral("Could not store %1 in the keyring").arg(key).toStdString());
    // A plain copy left by an earlier installation is stale now.
    if (written == SecretWrite::Stored && prefs_.contains(key)) prefs_.remove(key);
}

QCoro::Task<void> SessionStore::setInt(QString key, qint64 value) {
    require(prefs_.setInt(key, value), QStringLiteral("store"), key);
    co_return;
}

QCoro::Task<void> SessionStore::remove(QString key) {
    if (key == kAuthToken) {
        // The result is held back until the plain copy has been dealt with, so a keyring failure
        // does not leave that copy behind.
        const bool gone = co_await secure_.remove(key);
        // Also any plain copy, or a later launch would bring the session back.
        if (prefs_.contains(key)) require(prefs_.remove(key), QStringLiteral("remove"), key);
        if (!gone) throw StorageError(QStringLiteral("Could not remove %1 from the keyring").arg(key).toStdString());
        co_return;
    }
    require(prefs_.remove(key), QStringLiteral("remove"), key);
}

}  // namespace orvo
