#include "app/service/storage/preferences.h"

#include "app/service/core/clock.h"

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSettings>
#include <QtCore/QStandardPaths>
#include <QtCore/QStringDecoder>

#include <unistd.h>

#include <cerrno>
#include <cstring>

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

// True when the settings reader would not keep the text as it is: bytes that are no
// UTF-8, or a line that is neither blank, a comment (";", the reader's only comment
// mark), a "[section]" nor "key=value". A byte-order mark counts as text.
bool holdsUnreadableText(const QByteArray &bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError()) return true;
    for (QStringView line : QStringView(text).split(u'\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u';')) continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals > 0 && !line.first(equals).trimmed().isEmpty()) continue;
        return true;
    }
    return false;
}

// Writes a new owner-only file, durably; false when the name is taken or a step fails
// (a partial file is removed).
bool writeNewPrivateFile(const QString &path, const QByteArray &bytes, QString *why) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerFile)) {
        *why = file.errorString();
        return false;
    }
    const bool ok = file.write(bytes) == bytes.size() && file.flush() && ::fsync(file.handle()) == 0;
    if (!ok) *why = file.errorString();
    file.close();
    if (!ok) QFile::remove(path);
    return ok;
}
}  // namespace

IniPreferences::IniPreferences(const QString &filePath) : path_(filePath) {
    const QFileInfo info(path_);
    QDir().mkpath(info.absolutePath());
    QFile::setPermissions(info.absolutePath(), kOwnerDir);
    // Only the size is looked at: reading such a file would hold up the start.
    if (info.size() > kLargestFile && !setAsideOversizedFile()) return;
    if (!QFileInfo::exists(path_)) {
        QFile f(path_);
        // Created owner-only before anything is written into it.
        if (f.open(QIODevice::WriteOnly, kOwnerFile)) f.close();
    }
    QFile::setPermissions(path_, kOwnerFile);
    QFile existing(path_);
    if (existing.open(QIODevice::ReadOnly)) damaged_ = holdsUnreadableText(existing.readAll());
    openSettings();
}

void IniPreferences::openSettings() {
    settings_ = std::make_unique<QSettings>(path_, QSettings::IniFormat);
    settings_->setFallbacksEnabled(false);
}

IniPreferences::~IniPreferences() = default;

QString IniPreferences::defaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/OrvoVPN/preferences.ini");
}

std::optional<QString> IniPreferences::getString(const QString &key) const {
    if (!settings_) return std::nullopt;
    const QVariant v = settings_->value(flatKey(key));
    if (!v.isValid()) return std::nullopt;
    return v.toString();
}

std::optional<qint64> IniPreferences::getInt(const QString &key) const {
    if (!settings_) return std::nullopt;
    const QVariant v = settings_->value(flatKey(key));
    if (!v.isValid()) return std::nullopt;
    bool ok = false;
    const qint64 n = v.toString().toLongLong(&ok);
    if (!ok) return std::nullopt;
    return n;
}

bool IniPreferences::contains(const QString &key) const { return settings_ && settings_->contains(flatKey(key)); }

bool IniPreferences::setString(const QString &key, const QString &value) {
    if (!keepDamagedOriginal()) return false;
    settings_->setValue(flatKey(key), value);
    return commit();
}

bool IniPreferences::setInt(const QString &key, qint64 value) {
    if (!keepDamagedOriginal()) return false;
    settings_->setValue(flatKey(key), QString::number(value));
    return commit();
}

bool IniPreferences::remove(const QString &key) {
    if (!keepDamagedOriginal()) return false;
    settings_->remove(flatKey(key));
    return commit();
}

bool IniPreferences::keepDamagedOriginal() {
    if (!settings_) return false;
    if (!damaged_) return true;
    QString why;
    QFile original(path_);
    if (!original.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "[Preferences]" << path_ << "holds text that is not valid settings and cannot be read"
                             << "for a copy:" << original.errorString() << "- it is not written over";
        return false;
    }
    const QByteArray bytes = original.readAll();
    original.close();
    const QString copy = keepDamagedCopy(
        [&bytes](const QString &candidate, QString *error) { return writeNewPrivateFile(candidate, bytes, error); },
        &why);
    if (copy.isEmpty()) {
        qWarning().noquote() << "[Preferences]" << path_ << "holds text that is not valid settings, and no copy of it"
                             << "could be kept:" << why << "- it is not written over";
        return false;
    }
    damaged_ = false;
    startOverFromWhatWasRead();
    qWarning().noquote() << "[Preferences]" << path_
                         << "held text that is not valid settings (bytes that are no UTF-8 or lines that are no"
                         << "settings); the original is kept as" << copy;
    return true;
}

bool IniPreferences::setAsideOversizedFile() {
    const QByteArray from = QFile::encodeName(path_);
    QString why;
    // A second link, then the first one dropped: the file moves without being read,
    // and an existing name is never replaced.
    const QString copy = keepDamagedCopy(
        [&from](const QString &candidate, QString *error) {
            if (::link(from.constData(), QFile::encodeName(candidate).constData()) != 0) {
                *error = QString::fromLocal8Bit(std::strerror(errno));
                return false;
            }
            return true;
        },
        &why);
    if (copy.isEmpty() || ::unlink(from.constData()) != 0) {
        if (!copy.isEmpty()) why = QString::fromLocal8Bit(std::strerror(errno));
        qWarning().noquote() << "[Preferences]" << path_ << "is larger than" << kLargestFile
                             << "bytes and is not read, and it could not be set aside:" << why
                             << "- it is not written over";
        return false;
    }
    QFile::setPermissions(copy, kOwnerFile);
    qWarning().noquote() << "[Preferences]" << path_ << "is larger than" << kLargestFile
                         << "bytes, which no preferences file is; it is not read, the preferences start from their"
                         << "defaults, and the original is kept as" << copy;
    return true;
}

QString IniPreferences::keepDamagedCopy(const std::function<bool(const QString &, QString *)> &make, QString *why) {
    const QFileInfo info(path_);
    const QString prefix = info.fileName() + QStringLiteral(".damaged-");
    // Named by the time; a second copy within the same second gets a number.
    const QString stamp = Clock::now().toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString copy;
    for (int n = 1; n <= 9 && copy.isEmpty(); ++n) {
        const QString candidate = info.dir().filePath(prefix + stamp + (n > 1 ? QStringLiteral("-%1").arg(n) : QString()));
        if (make(candidate, why)) copy = candidate;
        else if (!QFileInfo::exists(candidate)) break;
    }
    if (copy.isEmpty()) return copy;
    // The newest copies stay; the names sort by time.
    QStringList copies;
    for (const QString &name : info.dir().entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name))
        if (name.startsWith(prefix)) copies.append(name);
    for (qsizetype i = 0; i + kKeptDamagedCopies < copies.size(); ++i) QFile::remove(info.dir().filePath(copies[i]));
    return copy;
}

void IniPreferences::startOverFromWhatWasRead() {
    // The settings object keeps its reader's verdict on the damaged text and reports
    // every later write as failed, though it writes. What it read goes to a clean
    // file, which replaces the damaged one and is read from then on.
    const QString fresh = path_ + QStringLiteral(".new");
    QFile::remove(fresh);
    bool ok = false;
    {
        QFile created(fresh);
        ok = created.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerFile);
    }
    if (ok) {
        QSettings clean(fresh, QSettings::IniFormat);
        for (const QString &key : settings_->allKeys()) clean.setValue(key, settings_->value(key));
        clean.sync();
        ok = clean.status() == QSettings::NoError;
    }
    ok = ok && ::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(path_).constData()) == 0;
    if (!ok) {
        QFile::remove(fresh);
        qWarning().noquote() << "[Preferences]" << path_ << "could not be rewritten in a clean form";
        return;
    }
    openSettings();
}

bool IniPreferences::isUsable() const {
    if (!settings_ || settings_->status() != QSettings::NoError) return false;
    const QFileInfo info(path_);
    return info.isFile() && info.isReadable() && info.isWritable();
}

bool IniPreferences::commit() {
    if (!settings_) return false;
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
