/*
 * Saves private bytes to disk, either over an existing name by a rename or under a name not yet
 * taken, makes owner-only folders and posts work to the main loop. Both writers open a descriptor
 * their own way and give it to one helper that fills, flushes and closes it; they delete the file
 * they opened when that fails.
 */
#include "platform/netext/private_file.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMetaObject>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace orvo::platform::netext {

namespace {
// Makes the open file owner-only, writes `bytes` into it, flushes it to disk and closes it.
bool fillAndClose(int fd, const QByteArray &bytes) {
    // The mode passed to open counts only for a file it creates, so a leftover temporary file
    // would otherwise keep its old permissions.
    bool ok = ::fchmod(fd, 0600) == 0;
    qsizetype written = 0;
    while (ok && written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else written += n;
    }
    ok = ok && ::fsync(fd) == 0;
    // close stands first in the condition so that the descriptor is released even after a failure,
    // and its own error counts too.
    return ::close(fd) == 0 && ok;
}
}  // namespace

bool writePrivateFile(const QString &path, const QByteArray &bytes) {
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temp = target + ".new";
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    if (!fillAndClose(fd, bytes) || ::rename(temp.constData(), target.constData()) != 0) {
        ::unlink(temp.constData());
        return false;
    }
    return true;
}

namespace {
// Writes a file that must not exist yet; a partial one is removed.
bool writeNewFile(const QByteArray &target, const QByteArray &bytes) {
    const int fd = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    if (fillAndClose(fd, bytes)) return true;
    ::unlink(target.constData());
    return false;
}
}  // namespace

QString keepDamagedCopy(const QString &path, const QByteArray &bytes, int kept) {
    const QFileInfo info(path);
    const QString prefix = info.fileName() + QStringLiteral(".damaged-");
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString copy;
    for (int n = 1; n <= 9 && copy.isEmpty(); ++n) {
        const QString candidate = info.dir().filePath(prefix + stamp + (n > 1 ? QStringLiteral("-%1").arg(n) : QString()));
        if (writeNewFile(QFile::encodeName(candidate), bytes)) copy = candidate;
        else if (errno != EEXIST) break;
    }
    if (copy.isEmpty()) return copy;
    // The names sort by time.
    const QStringList copies = info.dir().entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden, QDir::Name);
    // With 5 copies and `kept` at 3, the loop stops at i = 2, so the two oldest go.
    for (qsizetype i = 0; i + kept < copies.size(); ++i) QFile::remove(info.dir().filePath(copies[i]));
    return copy;
}

bool makePrivatePath(const QString &path) {
    const QByteArray native = QFile::encodeName(QDir::cleanPath(path));
    QByteArray current;
    // "/a/b" splits into "", "a" and "b": the empty piece gives "/", then "/a" and "/a/b" are made
    // in turn.
    for (const QByteArray &part : native.split('/')) {
        if (part.isEmpty()) {
            if (current.isEmpty()) current = "/";
            continue;
        }
        if (!current.endsWith('/')) current += '/';
        current += part;
        if (::mkdir(current.constData(), 0700) != 0 && errno != EEXIST) return false;
    }
    // mkdir reports EEXIST for a plain file of that name as well, so the end result is checked to
    // be a folder.
    struct stat st {};
    return ::stat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

void postToMain(std::function<void()> fn) {
    // Without an application object there is no loop to post to, and `fn` is dropped without being
    // run.
    if (auto *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

}  // namespace orvo::platform::netext
