#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <optional>

namespace orvo::platform {

// User defaults shared by the processes of one app group: an INI file in the group's
// container whose values are JSON scalars. Every read and write takes a lock on a
// companion file, reads the file afresh and (for writes) replaces it whole, so two
// processes never lose each other's keys and a reader never sees half a file.
class SharedDefaults {
public:
    // The defaults of an app group; none when the group has no container.
    static std::optional<SharedDefaults> forGroup(const QString &groupId);

    explicit SharedDefaults(QString filePath);

    const QString &filePath() const { return path_; }

    // Invalid QVariant when the key is absent or the file cannot be read.
    QVariant value(const QString &key) const;
    std::optional<QString> string(const QString &key) const;
    // A text value as UTF-8, without a detour through QString: a stored configuration
    // is megabytes, and its reader hands it on as bytes.
    std::optional<QByteArray> utf8Text(const QString &key) const;
    std::optional<qint64> integer(const QString &key) const;
    std::optional<bool> boolean(const QString &key) const;
    QStringList keys() const;

    // Stores a string, bool, integer or finite double. False when the key is not a
    // plain key (no '=', no control characters, not empty), the value has another
    // type, or the file cannot be written.
    bool setValue(const QString &key, const QVariant &value);
    bool remove(const QString &key);

    // Writes land at once; kept so callers can follow the store-then-synchronise habit.
    bool synchronize() const { return true; }

    static bool isValidKey(const QString &key);

private:
    QString path_;
};

}  // namespace orvo::platform
