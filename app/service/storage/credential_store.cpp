#include "app/service/storage/credential_store.h"

#include <QtCore/QDebug>
#include <QtCore/QFileInfo>

#include "app/service/core/shared_result.h"

#include <qt6keychain/keychain.h>

#include <memory>

namespace orvo {

QCoro::Task<std::optional<QString>> MemoryCredentialStore::read(QString key) {
    auto it = values_.constFind(key);
    if (it == values_.constEnd()) co_return std::nullopt;
    co_return *it;
}

QCoro::Task<SecretWrite> MemoryCredentialStore::write(QString key, QString value) {
    if (failWrites_) co_return SecretWrite::Failed;
    values_.insert(key, value);
    co_return SecretWrite::Stored;
}

QCoro::Task<bool> MemoryCredentialStore::remove(QString key) {
    values_.remove(key);
    co_return true;
}

namespace {
// Errors that mean "there is no keyring to talk to", as opposed to a refusal.
bool noKeyring(QKeychain::Error error) {
    return error == QKeychain::NoBackendAvailable || error == QKeychain::NotImplemented ||
           error == QKeychain::OtherError;
}

// Every keyring qtkeychain can use on Linux answers over the session bus. Without one
// (no address, no socket in the runtime folder, no display to start one for) nothing
// can answer, and asking anyway would load the keyring client libraries, some
// megabytes kept for the life of the process, only to hear so.
bool sessionBusAbsent() {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return false;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"))) return false;
    return qEnvironmentVariableIsEmpty("DISPLAY");
}

template <typename Job>
QCoro::Task<void> runJob(Job &job) {
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    // Connected before start: a job without a backend finishes inside start().
    SharedResult<bool> finished;
    QObject::connect(&job, &QKeychain::Job::finished, &job, [finished]() mutable { finished.set(true); });
    job.start();
    co_await finished.wait();
}
}  // namespace

KeychainCredentialStore::KeychainCredentialStore(QString service) : service_(std::move(service)) {}

bool KeychainCredentialStore::keyringUnreachable() {
    if (!memoryOnly_ && sessionBusAbsent()) fallBackToMemory(QStringLiteral("no session bus"));
    return memoryOnly_;
}

void KeychainCredentialStore::fallBackToMemory(const QString &why) {
    if (memoryOnly_) return;
    memoryOnly_ = true;
    qWarning().noquote() << QStringLiteral(
                                "[SessionStore] No system keyring is available (%1); the session "
                                "is kept in memory only and ends with the process")
                                .arg(why);
}

QCoro::Task<std::optional<QString>> KeychainCredentialStore::read(QString key) {
    if (keyringUnreachable()) co_return co_await memory_.read(key);
    QKeychain::ReadPasswordJob job(service_);
    job.setKey(key);
    co_await runJob(job);
    if (job.error() == QKeychain::NoError) co_return job.textData();
    if (job.error() == QKeychain::EntryNotFound) co_return std::nullopt;
    if (noKeyring(job.error())) fallBackToMemory(job.errorString());
    else qWarning().noquote() << "[SessionStore] Keyring read refused:" << job.errorString();
    co_return co_await memory_.read(key);
}

QCoro::Task<SecretWrite> KeychainCredentialStore::write(QString key, QString value) {
    if (!keyringUnreachable()) {
        QKeychain::WritePasswordJob job(service_);
        job.setKey(key);
        job.setTextData(value);
        co_await runJob(job);
        if (job.error() == QKeychain::NoError) {
            co_await memory_.remove(key);
            co_return SecretWrite::Stored;
        }
        if (!noKeyring(job.error())) {
            qWarning().noquote() << "[SessionStore] Keyring write refused:" << job.errorString();
            co_return SecretWrite::Failed;
        }
        fallBackToMemory(job.errorString());
    }
    co_await memory_.write(key, value);
    co_return SecretWrite::MemoryOnly;
}

QCoro::Task<bool> KeychainCredentialStore::remove(QString key) {
    co_await memory_.remove(key);
    if (keyringUnreachable()) co_return true;
    QKeychain::DeletePasswordJob job(service_);
    job.setKey(key);
    co_await runJob(job);
    if (job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound) co_return true;
    if (noKeyring(job.error())) {
        fallBackToMemory(job.errorString());
        co_return true;
    }
    co_return false;
}

}  // namespace orvo
