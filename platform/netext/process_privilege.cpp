/*
 * Decides which environment values, file paths and link peers the process accepts. In a raised
 * process overrides read as unset, Qt's logging variables are dropped and paths must pass a walk
 * that checks root ownership; the time scale follows from the override rule. Peers are judged by
 * uid alone, raised or not. Two replaceable probes, shared under one lock, can stand in for the
 * kernel's flag and for lstat.
 */
#include "platform/netext/process_privilege.h"

#include <QtCore/QFile>

#include <sys/auxv.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <mutex>

namespace orvo::platform {

namespace {
std::mutex probesMutex;
ProcessPrivilege::RaisedCheck raisedCheck;
ProcessPrivilege::PathProbe pathProbe;

std::optional<ProcessPrivilege::PathInfo> realProbe(const QByteArray &path) {
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0) return std::nullopt;
    return ProcessPrivilege::PathInfo{st.st_uid, st.st_mode};
}
}  // namespace

bool ProcessPrivilege::isRaised() {
    {
        std::lock_guard lock(probesMutex);
        // The check runs with the lock held, so a replacement must not call isRaised or the
        // setters, which would wait on the same lock.
        if (raisedCheck) return raisedCheck();
    }
    return ::getauxval(AT_SECURE) != 0;
}

std::optional<QString> ProcessPrivilege::environmentOverride(const char *name) {
    if (isRaised()) return std::nullopt;
    const QString value = qEnvironmentVariable(name);
    if (value.isEmpty()) return std::nullopt;
    return value;
}

double ProcessPrivilege::timeScale() {
    const auto text = environmentOverride(kTimeScaleVariable);
    if (!text) return 1.0;
    bool ok = false;
    const double scale = text->toDouble(&ok);
    if (!ok || !std::isfinite(scale) || scale <= 0.0 || scale > 1.0) return 1.0;
    return scale;
}

std::chrono::milliseconds ProcessPrivilege::scaled(std::chrono::milliseconds duration) {
    const double scale = timeScale();
    // Returned untouched to keep the exact count; otherwise 1500 ms at a scale of 0.25 becomes 375
    // ms.
    if (scale == 1.0) return duration;
    return std::chrono::milliseconds(qint64(std::llround(double(duration.count()) * scale)));
}

void ProcessPrivilege::dropUserLoggingConfiguration() {
    if (!isRaised()) return;
    for (const char *name : {"QT_LOGGING_CONF", "QT_LOGGING_RULES", "QT_LOGGING_DEBUG", "QT_MESSAGE_PATTERN",
                             "QT_FATAL_WARNINGS", "QT_FATAL_CRITICALS"})
        ::unsetenv(name);
    // Qt looks for "QtProject/qtlogging.ini" in the configuration folders these name;
    // only the system's folder is left to it.
    ::setenv("XDG_CONFIG_HOME", "/etc/xdg", 1);
    ::setenv("XDG_CONFIG_DIRS", "/etc/xdg", 1);
}

bool ProcessPrivilege::isRootOwnedPath(const QString &path) {
    if (path.isEmpty()) return false;
    char resolved[PATH_MAX];
    // Links are resolved first, so the walk judges the folders the file really lies in; a path
    // that does not exist is refused.
    if (!::realpath(QFile::encodeName(path).constData(), resolved)) return false;
    PathProbe probe;
    {
        std::lock_guard lock(probesMutex);
        probe = pathProbe;
    }
    if (!probe) probe = realProbe;
    QByteArray current(resolved);
    for (;;) {
        const auto info = probe(current);
        // One bad step refuses the whole path, since whoever can write to a folder can swap what
        // lies below it. A root-owned folder of mode 1777 fails here too.
        if (!info || info->owner != 0 || (info->mode & (S_IWGRP | S_IWOTH)) != 0) return false;
        if (current == "/") return true;
        const qsizetype slash = current.lastIndexOf('/');
        // "/usr/lib" is cut to "/usr"; there the slash is at 0, which gives "/" rather than an
        // empty path.
        current = slash <= 0 ? QByteArray("/") : current.left(slash);
    }
}

bool ProcessPrivilege::isAcceptablePath(const QString &path) { return !isRaised() || isRootOwnedPath(path); }

QString ProcessPrivilege::peerRefusal(std::optional<uid_t> peerUid, uid_t ownUid) {
    if (!peerUid) return QStringLiteral("the process at the other end of the link cannot be told");
    if (*peerUid == ownUid || *peerUid == 0) return {};
    return QStringLiteral("the process at the other end of the link runs as uid %1, neither this user (uid %2) nor root")
        .arg(*peerUid)
        .arg(ownUid);
}

QString ProcessPrivilege::linkPeerRefusal(int fd) {
    ucred peer{};
    socklen_t length = sizeof peer;
    std::optional<uid_t> peerUid;
    // The length is compared too, so a short answer is not read as uid 0, which the zeroed `peer`
    // starts with and peerRefusal accepts.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && length == sizeof peer) peerUid = peer.uid;
    return peerRefusal(peerUid, ::getuid());
}

void ProcessPrivilege::setRaisedCheckForTesting(RaisedCheck check) {
    std::lock_guard lock(probesMutex);
    raisedCheck = std::move(check);
}

void ProcessPrivilege::setPathProbeForTesting(PathProbe probe) {
    std::lock_guard lock(probesMutex);
    pathProbe = std::move(probe);
}

}  // namespace orvo::platform
