#pragma once

#include "runner/runner_environment.h"

#include <QtCore/QString>

#include <optional>

namespace orvo::runner {

// App groups and shared keys. The extension always uses kExtensionAppGroup; the
// runner uses its packaging's group (TunnelPackaging::appGroupId).
inline constexpr const char *kSystemExtensionAppGroup = "Q7MD2KX9RB.group.com.hestral.orvovpn";
inline constexpr const char *kExtensionAppGroup = "group.com.hestral.orvovpn";
inline constexpr const char *kAppExtensionProviderBundleId = "com.hestral.orvovpn.service";
inline constexpr const char *kDefaultBundleIdentifier = "com.hestral.orvovpn";
inline constexpr const char *kDefaultVpnDisplayName = "OrvoVPN";

inline constexpr const char *kSharedConfigKey = "com.hestral.orvovpn.config";
inline constexpr const char *kSharedStatusKey = "com.hestral.orvovpn.status";
inline constexpr const char *kActivatedOnceKey = "com.hestral.orvovpn.sysex.activatedOnce";

// Inside the install prefix: the folder that carries the system-extension bundle
// ("<prefix>/<dir>/<id>.systemextension/"), the extension executable inside a
// bundle, and the bundle's information file (a JSON object with the keys
// "CFBundleDisplayName", "CFBundleName", "CFBundleShortVersionString", "CFBundleVersion").
inline constexpr const char *kSystemExtensionsDir = ORVO_SYSEXT_DIR;
inline constexpr const char *kExtensionExecutableName = "wayvane";
inline constexpr const char *kBundleInfoFileName = "Info.json";

// Everything that differs between the two packagings of the tunnel, decided once
// per run by whether the extension bundle exists in the install.
class TunnelPackaging {
public:
    explicit TunnelPackaging(RunnerEnvironment environment);

    // The application's identifier (or the default) followed by ".wayvane".
    const QString &sysexProviderBundleId() const { return sysexProviderBundleId_; }
    // Where the install carries the system-extension bundle.
    const QString &sysexBundlePath() const { return sysexBundlePath_; }
    // Tested and logged on first use, then kept for the run.
    bool isSystemExtensionMode() const;

    // The provider bundle identifier the VPN configuration names.
    QString providerBundleId() const;
    // The app group of the runner's shared container and shared user defaults.
    QString appGroupId() const;
    // "direct" or "appstore".
    QString distributionChannel() const;
    QString vpnDisplayName() const;
    // The extension bundle's display name, or vpnDisplayName + " Tunnel". Read once.
    QString sysexDisplayName() const;
    // The extension executable the services run for providerBundleId().
    QString providerExecutable() const;

    const RunnerEnvironment &environment() const { return environment_; }

private:
    RunnerEnvironment environment_;
    QString sysexProviderBundleId_;
    QString sysexBundlePath_;
    mutable std::optional<bool> systemExtensionMode_;
    mutable std::optional<QString> sysexDisplayName_;
};

}  // namespace orvo::runner
