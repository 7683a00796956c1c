#pragma once

#include "wayvane/log_relay.h"

#include <QtCore/QString>
#include <QtCore/QTime>

#include <functional>
#include <mutex>
#include <optional>

namespace orvo::wayvane {

// The extension's own version, written as the first line of every process.
struct AppVersion {
    QString shortVersion;
    QString build;
};

// The version this extension was built with; nothing when the build named none.
std::optional<AppVersion> builtInVersion();

// The extension's one way of writing diagnostic lines: each line is cleaned,
// stamped with the time of day, echoed to the system log, held in the relay and
// appended to "debug.log" in the app group's container. Callable from any thread.
class FileLogger {
public:
    // The folder of an app group's container, or nothing when there is none.
    using ContainerLocator = std::function<std::optional<QString>(const QString &groupId)>;
    using SystemLog = std::function<void(int priority, const QString &text)>;
    using TimeOfDay = std::function<QTime()>;

    static constexpr qint64 kSizeLimit = 1048576;

    struct Options {
        ContainerLocator container;  // empty: no container yet
        SystemLog systemLog;         // empty: syslog(3)
        TimeOfDay now;               // empty: the local time of day
        std::optional<AppVersion> version = builtInVersion();
    };

    FileLogger();
    explicit FileLogger(Options options);
    FileLogger(const FileLogger &) = delete;
    FileLogger &operator=(const FileLogger &) = delete;

    // The process-wide logger. It lives until the process ends, so the core's
    // threads may still log while the process exits.
    static FileLogger &shared();

    static QString appGroupId();

    // Replaces how the container is found. Until initialisation has found the
    // log file, every line tries again, so a locator set late is still used.
    void setContainerLocator(ContainerLocator locator);

    void log(const QString &level, const QString &message);

    LogRelay &relay() { return relay_; }
    const LogRelay &relay() const { return relay_; }

    // Drops terminal colour sequences and bracketed segments, folds whitespace
    // runs into one space and trims the ends; the result is one line.
    static QString cleanMessage(const QString &message);

private:
    std::optional<QString> logFilePathLocked();
    void initializeLocked();
    void writeLineLocked(const QString &level, const QString &cleaned);
    void systemLog(int priority, const QString &text) const;

    std::mutex lock_;
    Options options_;
    std::optional<QString> logFile_;
    bool isInitialized_ = false;
    LogRelay relay_;
};

}  // namespace orvo::wayvane
