#pragma once

#include <QtCore/QString>

#include <optional>

namespace orvo::runner {

// Where this run of the runner finds its install and keeps its own files. The
// installed application reads it from its install prefix (`installed`); tests build
// one over a temporary folder, with or without the extension bundle, to run in
// either packaging.
struct RunnerEnvironment {
    // The install prefix the runner executable lives in ("<prefix>/bin/orvovpn").
    QString bundleRoot;
    // The application's identifier and display name as the build set them; none
    // (or empty) when the build gave none.
    std::optional<QString> bundleIdentifier;
    std::optional<QString> bundleDisplayName;
    // The extension executable of app-extension packaging (the build tree's).
    QString appExtensionExecutable;
    // The runner's own user defaults (not shared with the extension).
    QString standardDefaultsPath;
    // The system's store of VPN configurations.
    QString vpnPreferencesPath;

    static RunnerEnvironment installed(std::optional<QString> bundleDisplayName);
};

}  // namespace orvo::runner
