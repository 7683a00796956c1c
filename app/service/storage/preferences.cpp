#include "app/service/storage/preferences.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSettings>
#include <QtCore/QStandardPaths>

namespace orvo {
namespace {
constexpr auto kOwnerFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr auto kOwnerDir = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// QSettings treats "/" and "\" in keys as group separators; our keys are flat names, so
// they are kept verbatim by escaping those two.
QString flatKey(const QString &key) {
    QString k = key;
    k.replace(QLatin1Char('%'), QLatin1String("%25"));
    k.replace(QLatin1Char('/'), QLatin1String("%2F"));
    k.replace(QLatin1Char('\\'), QLatin1String("%5C"));
    return k;
}
}  // namespace

IniPreferences::IniPreferences(const QString &filePath) : path_(filePath) {
    const QFileInfo info(path_);
    QDir().mkpath(info.absolutePath());
    QFile::setPermissions(info.absolutePath(), kOwnerDir);
    if (!info.exists()) {
        QFile f(path_);
        // Created owner-only before anything is written into it.
        if (f.open(QIODevice::WriteOnly, kOwnerFile)) f.close();
    }
    QFile::setPermissions(path_, kOwnerFile);
    settings_ = std::make_unique<QSettings>(path_, QSettings::IniFormat);
    settings_->setFallbacksEnabled(false);
}

IniPreferences::~IniPreferences() = default;

QString IniPreferences::defaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/OrvoVPN/preferences.ini");
}

std::optional<QString> IniPreferences::getString(const QString &key) const {
    const QVariant v = settings_->value(flatKey(key));
    if (!v.isValid()) return std::nullopt;
    return v.toString();
}

std::optional<qint64> IniPreferences::getInt(const QString &key) const {
    const QVariant v = settings_->value(flatKey(key));
    if (!v.isValid()) return std::nullopt;
    bool ok = false;
    const qint64 n = v.toString().toLongLong(&ok);
    if (!ok) return std::nullopt;
    return n;
}

bool IniPreferences::contains(const QString &key) const { return settings_->contains(flatKey(key)); }

bool IniPreferences::setString(const QString &key, const QString &value) {
    settings_->setValue(flatKey(key), value);
    return commit();
}

bool IniPreferences::setInt(const QString &key, qint64 value) {
    settings_->setValue(flatKey(key), QString::number(value));
    return commit();
}

bool IniPreferences::remove(const QString &key) {
    settings_->remove(flatKey(key));
    return commit();
}

bool IniPreferences::isUsable() const {
    if (settings_->status() != QSettings::NoError) return false;
    const QFileInfo info(path_);
    return info.isFile() && info.isReadable() && info.isWritable();
}

bool IniPreferences::commit() {
    settings_->sync();
    // The file is rewritten by replacement; keep it owner-only whatever the umask.
    QFile::setPermissions(path_, kOwnerFile);
    return settings_->status() == QSettings::NoError;
}

std::optional<QString> MemoryPreferences::getString(const QString &key) const {
    const auto it = values_.constFind(key);
    if (it == values_.cend()) return std::nullopt;
    return *it;
}

std::optional<qint64> MemoryPreferences::getInt(const QString &key) const {
    const auto it = values_.constFind(key);
    if (it == values_.cend()) return std::nullopt;
    bool ok = false;
    const qint64 n = it->toLongLong(&ok);
    if (!ok) return std::nullopt;
    return n;
}

bool MemoryPreferences::contains(const QString &key) const { return values_.contains(key); }

bool MemoryPreferences::setString(const QString &key, const QString &value) {
    if (failWrites_) return false;
    values_.insert(key, value);
    return true;
}

bool MemoryPreferences::setInt(const QString &key, qint64 value) { return setString(key, QString::number(value)); }

bool MemoryPreferences::remove(const QString &key) {
    if (failWrites_) return false;
    values_.remove(key);
    return true;
}

namespace {
Preferences *g_process = nullptr;
}  // namespace

Preferences &processPreferences() {
    if (g_process) return *g_process;
    static IniPreferences fallback(IniPreferences::defaultPath());
    return fallback;
}

void setProcessPreferences(Preferences *preferences) { g_process = preferences; }

}  // namespace orvo
