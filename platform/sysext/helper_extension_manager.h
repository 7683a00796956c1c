#pragma once

// Activation on Linux. The extension is active when the bundled version is the one
// recorded as activated and its executable holds CAP_NET_ADMIN. Only the users the
// administrator approved may start it: the executable belongs to the group
// "orvovpn" and is closed to everyone else, so an activation counts as completed
// only once this process may execute it. Getting there takes the administrator: a
// fixed, root-owned install helper runs through pkexec, whose password prompt is the
// approval; it also puts the approving user into the group. Group membership counts
// from the user's next login, so a process that started before it finishes with the
// after-restart result. The helper takes no arguments and works only on the
// root-owned install prefix, so nothing from outside reaches its command line. Tests
// replace the probes and the helper run.

#include "platform/sysext/activation_request.h"

#include <QtCore/QObject>

#include <optional>
#include <vector>

#include <sys/types.h>

namespace orvo::platform {

inline constexpr const char *kSysextExecutableName = "wayvane";
inline constexpr const char *kSysextInfoFileName = "Info.json";
// Written by the helper into the bundle: the information of the activated version.
inline constexpr const char *kSysextActivatedFileName = "Activated.json";
inline constexpr const char *kPkexecPath = "/usr/bin/pkexec";
// The group of the users allowed to start the extension.
inline constexpr const char *kSysextGroupName = "orvovpn";

// Whether this process may start the extension executable.
enum class ExtensionAccess {
    Executable,
    // The group database lists this user in the executable's group, but the process
    // does not carry the group yet: it counts from the next login.
    AfterNextLogin,
    Denied,
};

class HelperExtensionManager : public ExtensionManager {
public:
    struct InstalledState {
        std::optional<ExtensionVersion> version;
        bool netAdmin = false;
        ExtensionAccess access = ExtensionAccess::Executable;
    };
    using LocationCheck = std::function<bool(const QString &path)>;
    using InstalledProbe = std::function<InstalledState()>;
    // Runs the helper once; `done` gets its exit status (-1 when it could not run).
    using HelperRun = std::function<void(const QString &helperPath, std::function<void(int exitCode)> done)>;

    // `bundlePath`: "<prefix>/.../<identifier>.systemextension"; `helperPath`: the
    // install helper in the same prefix.
    HelperExtensionManager(QString bundlePath, QString helperPath);

    void setLocationCheck(LocationCheck check) { locationCheck_ = std::move(check); }
    void setInstalledProbe(InstalledProbe probe) { installedProbe_ = std::move(probe); }
    void setHelperRun(HelperRun run) { helperRun_ = std::move(run); }

    void submitRequest(std::shared_ptr<ActivationRequest> request) override;

    // The version an information file names; none when unreadable.
    static std::optional<ExtensionVersion> readVersion(const QString &infoFile);
    // True when the file's capability set grants CAP_NET_ADMIN permitted and effective.
    static bool hasNetAdminCapability(const QString &executable);
    // Whether this process may execute the file.
    static ExtensionAccess accessOf(const QString &executable);
    // The decision behind accessOf: a file this process cannot execute waits for the
    // next login when its group may execute it and the group database already lists
    // the group among the user's.
    static ExtensionAccess accessFrom(bool executableNow, mode_t mode, gid_t fileGroup,
                                      const std::vector<gid_t> &userGroupsInDatabase);

private:
    void work(const std::shared_ptr<ActivationRequest> &request);
    void helperEnded(const std::shared_ptr<ActivationRequest> &request, const ExtensionVersion &bundled, int exitCode);
    InstalledState installed() const;
    // Finishes the request when the bundled version is active: completed when this
    // process may start it, after the next login when its group is still to come.
    static bool finishWhenActive(const std::shared_ptr<ActivationRequest> &request, const InstalledState &state,
                                 const ExtensionVersion &bundled);

    QString bundlePath_;
    QString helperPath_;
    LocationCheck locationCheck_;
    InstalledProbe installedProbe_;
    HelperRun helperRun_;
    QObject context_;
};

}  // namespace orvo::platform
