#pragma once

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QtGlobal>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class QSettings;

namespace orvo {

// A write the preferences store could not make (disk full, unwritable file).
class StorageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The key-value preferences store of the application code. Writes are durable when
// they return true.
class Preferences {
public:
    virtual ~Preferences() = default;
    virtual std::optional<QString> getString(const QString &key) const = 0;
    virtual std::optional<qint64> getInt(const QString &key) const = 0;
    virtual bool contains(const QString &key) const = 0;
    virtual bool setString(const QString &key, const QString &value) = 0;
    virtual bool setInt(const QString &key, qint64 value) = 0;
    virtual bool remove(const QString &key) = 0;
};

// An INI file readable and writable by the owner only, in a folder of the owner only.
//
// The settings reader is lenient: bytes that are no UTF-8 become U+FFFD and lines it
// cannot read vanish, and the next write makes that final. A file that holds either is
// therefore copied once, before the first write, to "<name>.damaged-<UTC time>"
// (owner-only, the newest kKeptDamagedCopies kept), with a warning. A file larger than
// kLargestFile is no preferences file the client wrote: it is not read at all, but moved
// to such a name at once, and the store starts from the defaults.
class IniPreferences : public Preferences {
public:
    static constexpr int kKeptDamagedCopies = 3;
    static constexpr qint64 kLargestFile = 32 * 1024 * 1024;

    explicit IniPreferences(const QString &filePath);
    ~IniPreferences() override;

    // The per-user default location ("<config>/OrvoVPN/preferences.ini").
    static QString defaultPath();

    std::optional<QString> getString(const QString &key) const override;
    std::optional<qint64> getInt(const QString &key) const override;
    bool contains(const QString &key) const override;
    bool setString(const QString &key, const QString &value) override;
    bool setInt(const QString &key, qint64 value) override;
    bool remove(const QString &key) override;

    QString filePath() const { return path_; }
    // False when the file could not be read as settings or cannot be written: writing
    // into it would throw away what a user or an earlier version left there.
    bool isUsable() const;

private:
    bool commit();
    // Keeps the copy of a damaged file before it is first written over. False when no
    // copy could be made: the write must not happen then.
    bool keepDamagedOriginal();
    // After the copy: the values read, in a clean file of their own.
    void startOverFromWhatWasRead();
    // Moves a file too large to read out of the way, unread. False when it stays.
    bool setAsideOversizedFile();
    // Keeps a copy of the file under the first free "<name>.damaged-<UTC time>[-n]",
    // made by `make` (false and why when it cannot make that name); then drops the
    // oldest copies beyond the kept number. The copy's path, or empty.
    QString keepDamagedCopy(const std::function<bool(const QString &candidate, QString *why)> &make, QString *why);
    void openSettings();

    QString path_;
    std::unique_ptr<QSettings> settings_;  // none when the file could not be set aside
    bool damaged_ = false;  // the file holds text the reader does not keep as it is
};

// Kept in memory for this process only: the store of a run whose preferences file is
// unusable, and of tests.
class MemoryPreferences : public Preferences {
public:
    std::optional<QString> getString(const QString &key) const override;
    std::optional<qint64> getInt(const QString &key) const override;
    bool contains(const QString &key) const override;
    bool setString(const QString &key, const QString &value) override;
    bool setInt(const QString &key, qint64 value) override;
    bool remove(const QString &key) override;
    // Test hook: make every write fail.
    void setFailWrites(bool fail) { failWrites_ = fail; }

private:
    QHash<QString, QString> values_;
    bool failWrites_ = false;
};

// The process's store: the one the entry point opened, or, before that (and in tests that
// never set one), the per-user default file.
Preferences &processPreferences();
void setProcessPreferences(Preferences *preferences);

}  // namespace orvo
