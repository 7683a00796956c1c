#pragma once

// Activation on Linux. The extension is active when the bundled version is the one
// recorded as activated and its executable holds CAP_NET_ADMIN. Getting there takes
// the administrator: a fixed, root-owned install helper runs through pkexec, whose
// password prompt is the user's approval. The helper takes no arguments and works
// only on the root-owned install prefix, so nothing from outside reaches its command
// line. Tests replace the probes and the helper run.

#include "platform/sysext/activation_request.h"

#include <QtCore/QObject>

#include <optional>

namespace orvo::platform {

inline constexpr const char *kSysextExecutableName = "wayvane";
inline constexpr const char *kSysextInfoFileName = "Info.json";
// Written by the helper into the bundle: the information of the activated version.
inline constexpr const char *kSysextActivatedFileName = "Activated.json";
inline constexpr const char *kPkexecPath = "/usr/bin/pkexec";

class HelperExtensionManager : public ExtensionManager {
public:
    struct InstalledState {
        std::optional<ExtensionVersion> version;
        bool netAdmin = false;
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

private:
    void work(const std::shared_ptr<ActivationRequest> &request);
    void helperEnded(const std::shared_ptr<ActivationRequest> &request, const ExtensionVersion &bundled, int exitCode);
    InstalledState installed() const;
    bool isActive(const ExtensionVersion &bundled) const;

    QString bundlePath_;
    QString helperPath_;
    LocationCheck locationCheck_;
    InstalledProbe installedProbe_;
    HelperRun helperRun_;
    QObject context_;
};

}  // namespace orvo::platform
