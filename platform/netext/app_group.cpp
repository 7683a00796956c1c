/*
 * Finds and prepares one owner-only folder per app-group id. containerPath checks the id, appends
 * it to containerRoot, has the folder made and then inspects it; a failed step logs a warning and
 * gives no path. The root is the environment override when ProcessPrivilege yields one, otherwise
 * a fixed folder below the home in the user's password entry.
 */
#include "platform/netext/app_group.h"

#include "platform/netext/private_file.h"
#include "platform/netext/process_privilege.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace orvo::platform {

namespace {
std::optional<QString> passwdHome() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system states no size, so a buffer of 16 KiB is used instead.
    if (size <= 0) size = 16384;
    std::vector<char> buffer(static_cast<size_t>(size));
    struct passwd entry {};
    struct passwd *found = nullptr;
    // getpwuid_r also returns 0 when the user has no entry; only the null result pointer tells
    // that case apart.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir ||
        !*found->pw_dir)
        return std::nullopt;
    return QFile::decodeName(found->pw_dir);
}

// The folder must be a real folder of ours; a wider mode is narrowed.
bool isPrivateFolder(const QString &path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    // lstat does not follow a link, so a link to a folder fails the folder test below.
    if (::lstat(native.constData(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
    // A folder with mode 0755 is set to 0700 and accepted; it is refused only if chmod fails.
    if ((st.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0) return false;
    return true;
}
}  // namespace

// The id becomes one path component: "group.a" passes, "a/b" fails at the slash, and "." and ".."
// would name the root itself or its parent.
bool AppGroup::isValidGroupId(const QString &groupId) {
    if (groupId.isEmpty() || groupId.size() > 255 || groupId == QLatin1String(".") || groupId == QLatin1String(".."))
        return false;
    for (QChar c : groupId) {
        const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                           c == u'.' || c == u'-' || c == u'_';
        if (!plain) return false;
    }
    return true;
}

std::optional<QString> AppGroup::containerRoot() {
    if (auto root = ProcessPrivilege::environmentOverride(kAppGroupRootVariable)) return QDir::cleanPath(*root);
    const auto home = passwdHome();
    if (!home) return std::nullopt;
    return QDir::cleanPath(*home + QStringLiteral("/.local/share/orvovpn/app-groups"));
}

std::optional<QString> AppGroup::containerPath(const QString &groupId) {
    if (!isValidGroupId(groupId)) {
        qWarning("[Netext] app group id \"%s\" is not a plain name", qUtf8Printable(groupId));
        return std::nullopt;
    }
    const auto root = containerRoot();
    if (!root) {
        qWarning("[Netext] no home folder for the app-group containers");
        return std::nullopt;
    }
    const QString container = *root + QLatin1Char('/') + groupId;
    if (!netext::makePrivatePath(container) || !isPrivateFolder(container)) {
        qWarning("[Netext] app-group container %s is not a private folder of this user", qUtf8Printable(container));
        return std::nullopt;
    }
    return container;
}

}  // namespace orvo::platform
