#pragma once

// What a process may take from its environment. A process started with raised
// capabilities (the kernel's AT_SECURE) is driven by someone else's environment, so
// it ignores every override (container root, time scale, library paths) and uses
// only files that root owns and nobody else can change.

#include <QtCore/QString>

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>

namespace orvo::platform {

inline constexpr const char *kTimeScaleVariable = "ORVO_TIME_SCALE";
inline constexpr const char *kAppGroupRootVariable = "ORVO_APP_GROUP_ROOT";

class ProcessPrivilege {
public:
    struct PathInfo {
        uid_t owner = 0;
        mode_t mode = 0;
    };
    using RaisedCheck = std::function<bool()>;
    using PathProbe = std::function<std::optional<PathInfo>(const QByteArray &path)>;

    // True when the process runs with raised capabilities.
    static bool isRaised();

    // The variable's value, or none when it is unset, empty, or the process is raised.
    static std::optional<QString> environmentOverride(const char *name);

    // The factor every extension duration is multiplied by: ORVO_TIME_SCALE when it is
    // a number in (0, 1] and the process is not raised, else 1.
    static double timeScale();
    static std::chrono::milliseconds scaled(std::chrono::milliseconds duration);

    // In a raised process, drops every logging setting of Qt's that the user could have
    // made (the rules in the environment, in a file the environment names, in the
    // user's configuration folders; message patterns and fatal levels), so only the
    // system's own apply. Must run before the QCoreApplication is made, which reads them.
    static void dropUserLoggingConfiguration();

    // True when the path resolves to a file whose every folder up to / is owned by
    // root and writable by no one else.
    static bool isRootOwnedPath(const QString &path);

    // True for any path in an ordinary process; in a raised one only for root-owned paths.
    static bool isAcceptablePath(const QString &path);

    // Why the extension refuses the process at the other end of its link, or empty
    // when it accepts it: only its own user and root may drive a process that may
    // hold CAP_NET_ADMIN. `peerUid` is none when the peer cannot be told.
    static QString peerRefusal(std::optional<uid_t> peerUid, uid_t ownUid);
    // The same for the peer of a connected local socket (SO_PEERCRED) and this
    // process's user.
    static QString linkPeerRefusal(int fd);

    // Tests replace the two probes; an empty function restores the real one.
    static void setRaisedCheckForTesting(RaisedCheck check);
    static void setPathProbeForTesting(PathProbe probe);
};

}  // namespace orvo::platform
