#include "runner/runner_environment.h"

#include "platform/netext/vpn_preferences_store.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>

namespace orvo::runner {

RunnerEnvironment RunnerEnvironment::installed(std::optional<QString> bundleDisplayName) {
    RunnerEnvironment env;
    const QString binDir = QCoreApplication::applicationDirPath();
    env.bundleRoot = QDir::cleanPath(binDir + QStringLiteral("/.."));
    env.bundleIdentifier = QStringLiteral(ORVO_BUNDLE_ID);
    env.bundleDisplayName = std::move(bundleDisplayName);
    // Run from its build tree, the runner uses the extension built beside it there;
    // anywhere else the extension sits beside the runner.
    const QString built = QStringLiteral(ORVO_BUILD_EXTENSION_PATH);
    const bool inBuildTree = QDir(binDir) == QDir(QStringLiteral(ORVO_BUILD_RUNNER_DIR));
    env.appExtensionExecutable = inBuildTree && !built.isEmpty() ? built : binDir + QStringLiteral("/wayvane");
    const QString config = platform::VpnPreferencesStore::userConfigFolder().value_or(QString());
    if (!config.isEmpty()) env.standardDefaultsPath = config + QStringLiteral("/runner-defaults.ini");
    env.vpnPreferencesPath = platform::VpnPreferencesStore::defaultPath().value_or(QString());
    return env;
}

}  // namespace orvo::runner
