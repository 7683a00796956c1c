#pragma once

#include <QtCore/QString>
#include <QtCore/QtGlobal>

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
class IniPreferences : public Preferences {
public:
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

private:
    bool commit();

    QString path_;
    std::unique_ptr<QSettings> settings_;
};

}  // namespace orvo
