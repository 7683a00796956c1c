#pragma once

#include <QtCore/QHash>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace orvo {

// Where a secret write ended up.
enum class SecretWrite {
    Stored,      // in the secure store; it survives the process
    MemoryOnly,  // no secure store is available: kept for this process only
    Failed,      // not kept at all
};

// The platform's secure credential store. Values never go to a clear-text file.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<SecretWrite> write(QString key, QString value) = 0;
    // True when the key is gone (also when it was never there).
    virtual QCoro::Task<bool> remove(QString key) = 0;
};

// Kept in memory: the store of tests, and what a product without a keyring falls back to.
class MemoryCredentialStore : public CredentialStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<SecretWrite> write(QString key, QString value) override;
    QCoro::Task<bool> remove(QString key) override;

    // Test hooks: make writes fail, and see what is held.
    void setFailWrites(bool fail) { failWrites_ = fail; }
    const QHash<QString, QString> &values() const { return values_; }

private:
    QHash<QString, QString> values_;
    bool failWrites_ = false;
};

// The system keyring through qtkeychain (Secret Service on Linux), never with its
// clear-text fallback. When no keyring answers, values are kept in memory for this
// process only, and a diagnostic line says so once.
class KeychainCredentialStore : public CredentialStore {
public:
    explicit KeychainCredentialStore(QString service = QStringLiteral("OrvoVPN"));
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<SecretWrite> write(QString key, QString value) override;
    QCoro::Task<bool> remove(QString key) override;

    bool memoryOnly() const { return memoryOnly_; }

private:
    // True once the values are kept in memory only; decides so at once without a session bus.
    bool keyringUnreachable();
    void fallBackToMemory(const QString &why);

    QString service_;
    bool memoryOnly_ = false;
    MemoryCredentialStore memory_;
};

}  // namespace orvo
