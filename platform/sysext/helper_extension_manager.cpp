/*
 * Takes a request through location checks, a comparison of the bundled version with the installed
 * state and, when that state falls short, a run of the helper. submitRequest queues work on the
 * event loop; work either ends the request or hands the runner a continuation that calls
 * helperEnded. Both judge success by passing the result of installed to finishWhenActive, so a
 * helper status of 0 counts only if the state read afterwards agrees. context_ ties the queued
 * call and the default runner's process to the manager's lifetime.
 */
#include "platform/sysext/helper_extension_manager.h"

#include "platform/netext/process_privilege.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QPointer>
#include <QtCore/QProcess>
#include <QtCore/QTimer>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>

#include <cstdint>
#include <cstring>

namespace orvo::platform {

namespace {
constexpr qint64 kInfoLimit = 64 * 1024;
constexpr int kCapNetAdmin = 12;
constexpr uint32_t kCapRevisionMask = 0xFF000000;
constexpr uint32_t kCapFlagEffective = 0x000001;
// pkexec: the prompt was dismissed, or the user is not allowed.
constexpr int kPkexecDismissed = 126;
constexpr int kPkexecNotAuthorized = 127;

uint32_t littleEndian32(const unsigned char *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void runThroughPkexec(QObject *context, const QString &helperPath, std::function<void(int)> done) {
    auto *process = new QProcess(context);
    // Both signal handlers share this one callback, so whichever fires first takes it and the
    // other finds it empty.
    auto finish = std::make_shared<std::function<void(int)>>(std::move(done));
    auto once = [process, finish](int code) {
        if (!*finish) return;
        auto callback = std::move(*finish);
        *finish = nullptr;
        // Deferred because this runs inside a signal of the process itself, which must outlive its
        // own emission.
        process->deleteLater();
        callback(code);
    };
    QObject::connect(process, &QProcess::finished, context, [once](int code, QProcess::ExitStatus status) {
        once(status == QProcess::NormalExit ? code : -1);
    });
    // A process that fails to start emits no finished signal, so the failure is reported here.
    // Other errors, such as a crash, are left to the handler above, which turns a crash exit into
    // -1.
    QObject::connect(process, &QProcess::errorOccurred, context, [once](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) once(-1);
    });
    // The helper's path is fixed by the install; it is the one argument.
    process->start(QString::fromLatin1(kPkexecPath), {helperPath});
}
}  // namespace

HelperExtensionManager::HelperExtensionManager(QString bundlePath, QString helperPath)
    : bundlePath_(std::move(bundlePath)), helperPath_(std::move(helperPath)) {}

std::optional<ExtensionVersion> HelperExtensionManager::readVersion(const QString &infoFile) {
    QFile file(infoFile);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // One byte past the limit is enough to tell a full file from an overlong one: 65536 bytes
    // pass, 65537 are refused, and a huge file is never read whole.
    const QByteArray bytes = file.read(kInfoLimit + 1);
    if (bytes.size() > kInfoLimit) return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject info = document.object();
    const QJsonValue shortVersion = info.value(QLatin1String("CFBundleShortVersionString"));
    const QJsonValue build = info.value(QLatin1String("CFBundleVersion"));
    if (!shortVersion.isString() || !build.isString()) return std::nullopt;
    return ExtensionVersion{shortVersion.toString(), build.toString()};
}

bool HelperExtensionManager::hasNetAdminCapability(const QString &executable) {
    unsigned char data[64];
    const QByteArray path = QFile::encodeName(executable);
    const ssize_t size = ::getxattr(path.constData(), "security.capability", data, sizeof data);
    // The attribute starts with three little-endian words: revision and flags, then the permitted
    // and inheritable masks of capabilities 0 to 31. Those take twelve bytes; a missing attribute
    // gives -1 and also ends here.
    if (size < 12) return false;
    const uint32_t magic = littleEndian32(data);
    if ((magic & kCapRevisionMask) == 0 || !(magic & kCapFlagEffective)) return false;
    const uint32_t permitted = littleEndian32(data + 4);
    // Capability 12 is bit 12, so a permitted word of 0x00001000 passes and 0x00000400 does not.
    return permitted & (1u << kCapNetAdmin);
}

ExtensionAccess HelperExtensionManager::accessFrom(bool executableNow, mode_t mode, gid_t fileGroup,
                                                  const std::vector<gid_t> &userGroupsInDatabase) {
    if (executableNow) return ExtensionAccess::Executable;
    const bool listed =
        std::find(userGroupsInDatabase.begin(), userGroupsInDatabase.end(), fileGroup) != userGroupsInDatabase.end();
    // With mode 0750 and group 985 in the list the answer is AfterNextLogin; with mode 0740, or
    // without 985 in the list, it is Denied.
    return (mode & S_IXGRP) && listed ? ExtensionAccess::AfterNextLogin : ExtensionAccess::Denied;
}

ExtensionAccess HelperExtensionManager::accessOf(const QString &executable) {
    const QByteArray path = QFile::encodeName(executable);
    if (::access(path.constData(), X_OK) == 0) return ExtensionAccess::Executable;
    struct stat st {};
    if (::stat(path.constData(), &st) != 0) return ExtensionAccess::Denied;
    // The groups the database gives this user, which a new login will carry.
    std::vector<gid_t> groups;
    if (const struct passwd *user = ::getpwuid(::getuid())) {
        int count = 64;
        groups.resize(std::size_t(count));
        // A buffer too small makes getgrouplist return -1 and store the needed number in count. A
        // user in 70 groups fails with 64, gets room for 70 and is read again; the last resize
        // trims the list to what was found.
        if (::getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0 && count > 64) {
            groups.resize(std::size_t(count));
            ::getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count);
        }
        groups.resize(std::size_t(std::max(count, 0)));
    }
    return accessFrom(false, st.st_mode, st.st_gid, groups);
}

HelperExtensionManager::InstalledState HelperExtensionManager::installed() const {
    if (installedProbe_) return installedProbe_();
    InstalledState state;
    const QString record = bundlePath_ + QLatin1Char('/') + QLatin1String(kSysextActivatedFileName);
    // Only the helper (root) can have written a record that counts.
    if (ProcessPrivilege::isRootOwnedPath(record)) state.version = readVersion(record);
    const QString executable = bundlePath_ + QLatin1Char('/') + QLatin1String(kSysextExecutableName);
    state.netAdmin = hasNetAdminCapability(executable);
    state.access = accessOf(executable);
    return state;
}

bool HelperExtensionManager::finishWhenActive(const std::shared_ptr<ActivationRequest> &request,
                                              const InstalledState &state, const ExtensionVersion &bundled) {
    // An absent version compares unequal to any bundled one, so a missing or unreadable record
    // means not active.
    if (!state.netAdmin || state.version != bundled) return false;
    switch (state.access) {
    case ExtensionAccess::Executable:
        request->finish(static_cast<int>(ActivationResult::Completed));
        return true;
    case ExtensionAccess::AfterNextLogin:
        request->finish(static_cast<int>(ActivationResult::WillCompleteAfterReboot));
        return true;
    // Leaves the request open for the caller to decide: work goes on towards the helper,
    // helperEnded fails the request.
    case ExtensionAccess::Denied:
        return false;
    }
    return false;
}

void HelperExtensionManager::submitRequest(std::shared_ptr<ActivationRequest> request) {
    // Queued even when the answer could be given at once, which keeps the interface's promise not
    // to answer before returning. The lambda's copy keeps the request alive until then.
    QTimer::singleShot(0, &context_, [this, request] { work(request); });
}

void HelperExtensionManager::work(const std::shared_ptr<ActivationRequest> &request) {
    const QFileInfo bundle(bundlePath_);
    if (!bundle.isDir() || bundle.fileName() != request->extensionIdentifier() + QStringLiteral(".systemextension")) {
        request->fail(makeSysextError(SysextErrorCode::ExtensionNotFound, QStringLiteral("The extension was not found")));
        return;
    }
    const auto located = locationCheck_ ? locationCheck_ : LocationCheck(&ProcessPrivilege::isRootOwnedPath);
    // Both paths are checked before the bundle's information is read and before the helper can run
    // with root rights, so neither step uses a path the check rejects.
    if (!located(bundlePath_) || !located(helperPath_)) {
        request->fail(makeSysextError(SysextErrorCode::UnsupportedParentBundleLocation,
                                      QStringLiteral("The application is not installed in a system location")));
        return;
    }
    const auto bundled = readVersion(bundlePath_ + QLatin1Char('/') + QLatin1String(kSysextInfoFileName));
    if (!bundled) {
        request->fail(makeSysextError(SysextErrorCode::ValidationFailed,
                                      QStringLiteral("The extension's information file cannot be read")));
        return;
    }
    // Active, but closed to this user: the helper adds the user to the group.
    const InstalledState state = installed();
    if (finishWhenActive(request, state, *bundled)) return;
    // Asked only when a different version is recorded. With no record, or with the same version
    // lacking the capability or access, the request moves on without this question.
    if (state.version && *state.version != *bundled &&
        request->askReplacing(*state.version, *bundled) != ReplacementAction::Replace) {
        request->fail(makeSysextError(SysextErrorCode::RequestCanceled, QStringLiteral("The request was canceled")));
        return;
    }
    request->reportNeedsUserApproval();
    // The callback may have ended the request itself, and a password prompt would then serve
    // nobody.
    if (request->hasEnded()) return;
    auto run = helperRun_ ? helperRun_ : HelperRun([this](const QString &helper, std::function<void(int)> done) {
        runThroughPkexec(&context_, helper, std::move(done));
    });
    // A runner may call back after the manager is gone. This pointer turns null when context_ is
    // destroyed, and it is tested before the manager is used.
    QPointer<QObject> alive(&context_);
    const ExtensionVersion version = *bundled;
    run(helperPath_, [this, alive, request, version](int exitCode) {
        if (alive) helperEnded(request, version, exitCode);
    });
}

void HelperExtensionManager::helperEnded(const std::shared_ptr<ActivationRequest> &request,
                                         const ExtensionVersion &bundled, int exitCode) {
    if (exitCode == 0) {
        const InstalledState state = installed();
        if (finishWhenActive(request, state, bundled)) return;
        // Picks the message: when this is true, access alone was still Denied after the helper
        // ran.
        const bool active = state.netAdmin && state.version == bundled;
        request->fail(makeSysextError(SysextErrorCode::ValidationFailed,
                                      active ? QStringLiteral("The install helper did not allow this user to start the extension")
                                             : QStringLiteral("The install helper did not activate the extension")));
    } else if (exitCode == kPkexecDismissed || exitCode == kPkexecNotAuthorized) {
        request->fail(makeSysextError(SysextErrorCode::AuthorizationRequired,
                                      QStringLiteral("The extension was not allowed by an administrator")));
    } else {
        request->fail(makeSysextError(SysextErrorCode::Unknown,
                                      QStringLiteral("The install helper failed with status %1").arg(exitCode)));
    }
}

}  // namespace orvo::platform
