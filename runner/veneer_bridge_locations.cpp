// The core-channel methods that only report shared locations and the packaging.

#include "runner/veneer_bridge.h"

#include "platform/netext/app_group.h"

#include <QtCore/QFile>

#include <filesystem>
#include <system_error>

namespace orvo::runner {

// Answers core-channel calls from the packaging and the App Group container, without changing the
// bridge. A missing container is an error for getLogFilePath but an empty success for
// getRuleSetDir, which also creates its directory before it reports the path.
void VeneerBridge::getLogFilePath(const BridgeAnswer &answer) const {
    const auto container = platform::AppGroup::containerPath(packaging_.appGroupId());
    if (!container) {
        answer.error(QString::fromLatin1(kNoAppGroup), QString::fromLatin1(kAppGroupUnavailable));
        return;
    }
    // Only the path: the file belongs to whoever writes it first.
    answer.success(*container + QStringLiteral("/debug.log"));
}

void VeneerBridge::getRuleSetDir(const BridgeAnswer &answer) const {
    const auto container = platform::AppGroup::containerPath(packaging_.appGroupId());
    if (!container) {
        answer.success();
        return;
    }
    const QString path = *container + QStringLiteral("/working/rules");
    const std::filesystem::path native(QFile::encodeName(path).toStdString());
    std::error_code error;
    std::filesystem::create_directories(native, error);
    // is_directory may set error itself, and the last test keeps that reason; a plain no becomes
    // not_a_directory, so both reach the failure branch below.
    if (!error && !std::filesystem::is_directory(native, error) && !error)
        error = std::make_error_code(std::errc::not_a_directory);
    if (error) {
        bridgeLog(QStringLiteral("[VeneerBridge] getRuleSetDir: failed to create ") + path + QStringLiteral(": ") +
                  QString::fromLocal8Bit(error.message().c_str()));
        answer.success();
        return;
    }
    // Reached only when the directory exists, whether it was just created or was there before.
    answer.success(path);
}

void VeneerBridge::getDistributionChannel(const BridgeAnswer &answer) const {
    answer.success(packaging_.distributionChannel());
}

}  // namespace orvo::runner
