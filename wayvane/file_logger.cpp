/*
 * Sends log lines to three places: the system log, a relay and debug.log in the app group's
 * container. log cleans the message, takes lock_ and lets initializeLocked find the file on first
 * use; writeLineLocked then formats the line and sends it out. Methods ending in Locked expect the
 * caller to hold lock_, which guards the path and the initialized flag. When no container is
 * found, the line goes to the system log alone and the next call tries again.
 */
#include "wayvane/file_logger.h"

#include "wayvane/text_trim.h"

#include <QtCore/QFile>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

namespace orvo::wayvane {

std::optional<AppVersion> builtInVersion() {
#if defined(ORVO_WAYVANE_VERSION) && defined(ORVO_WAYVANE_BUILD)
    const QString shortVersion = QStringLiteral(ORVO_WAYVANE_VERSION);
    const QString build = QStringLiteral(ORVO_WAYVANE_BUILD);
    if (!shortVersion.isEmpty() && !build.isEmpty()) return AppVersion{shortVersion, build};
#endif
    return std::nullopt;
}

namespace {

const QString kFileName = QStringLiteral("debug.log");

// The patterns are compiled once; a compiled pattern may hand out matchers to
// several threads at once.
struct CleaningPatterns {
    std::unique_ptr<icu::RegexPattern> noise;
    std::unique_ptr<icu::RegexPattern> whitespace;

    CleaningPatterns() {
        // The literal is raw, so the regex engine reads the \x1B escape. With ESC for that byte,
        // "ESC[31mfailESC[0m[0012] dial [tcp] now" becomes "fail dial  now". The last alternative
        // is the broad one: it takes whatever stands between brackets on one line.
        noise = compile(uR"(\x1B\[[0-9;]*[a-zA-Z]|\[\d+m|\[\d{4}\]|\[38;5;\d+m|\[.*?\])");
        whitespace = compile(uR"(\s+)");
    }

    static std::unique_ptr<icu::RegexPattern> compile(const char16_t *source) {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError;
        std::unique_ptr<icu::RegexPattern> pattern(
            icu::RegexPattern::compile(icu::UnicodeString(source), 0, parseError, status));
        // A pattern that fails to compile becomes null, and replaceAll then hands its input back,
        // so the message goes on uncleaned and is not lost.
        if (U_FAILURE(status)) pattern.reset();
        return pattern;
    }
};

const CleaningPatterns &cleaningPatterns() {
    static const CleaningPatterns patterns;
    return patterns;
}

icu::UnicodeString replaceAll(const icu::RegexPattern *pattern, const icu::UnicodeString &input,
                              const icu::UnicodeString &replacement) {
    if (!pattern) return input;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
    if (U_FAILURE(status) || !matcher) return input;
    icu::UnicodeString result = matcher->replaceAll(replacement, status);
    return U_FAILURE(status) ? input : result;
}

QString formatTimeOfDay(const QTime &time) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d.%03d", time.hour(), time.minute(),
                  time.second(), time.msec());
    return QString::fromLatin1(buffer);
}

int priorityOf(const QString &level) {
    return level == QLatin1String("E") ? LOG_ERR : LOG_INFO;
}

QString errnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// write may take only part of the data: if 60 of 100 bytes go out, data moves on by 60 and left
// drops to 40. An interrupted call is repeated; any other error gives up on the rest.
bool writeAll(int fd, const QByteArray &bytes) {
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        left -= n;
    }
    return true;
}

// Empties the file by renaming an empty sibling over it, so a reader never sees
// a half-written file. Gives the errno of the failed step, or 0.
int replaceWithEmptyFile(const QByteArray &path) {
    const QByteArray temporary = path + ".new";
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    // Keeps the first failure, since a later one is recorded only while this is 0. The rename
    // waits for fsync and close to succeed, and a failed step leaves the old log in place and
    // removes the sibling.
    int error = 0;
    if (::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temporary.constData(), path.constData()) != 0) error = errno;
    if (error != 0) ::unlink(temporary.constData());
    return error;
}

}  // namespace

FileLogger::FileLogger() : FileLogger(Options()) {}

FileLogger::FileLogger(Options options) : options_(std::move(options)) {}

FileLogger &FileLogger::shared() {
    // Never destroyed: lines may still arrive from the core's threads at exit.
    static FileLogger *const instance = new FileLogger();
    return *instance;
}

QString FileLogger::appGroupId() {
    return QStringLiteral("group.com.hestral.orvovpn");
}

// Takes lock_ because the locator is read under it during logging. Once a path has been found it
// is kept, so a locator set later does not move the file.
void FileLogger::setContainerLocator(ContainerLocator locator) {
    std::lock_guard guard(lock_);
    options_.container = std::move(locator);
}

QString FileLogger::cleanMessage(const QString &message) {
    const CleaningPatterns &patterns = cleaningPatterns();
    icu::UnicodeString text(reinterpret_cast<const UChar *>(message.utf16()), int32_t(message.size()));
    // Noise goes first because cutting it leaves gaps, such as the double blank in "fail dial
    // now", which the whitespace pass folds into one.
    text = replaceAll(patterns.noise.get(), text, icu::UnicodeString());
    text = replaceAll(patterns.whitespace.get(), text, icu::UnicodeString(u" "));

    const QStringView view(reinterpret_cast<const char16_t *>(text.getBuffer()), text.length());
    return wayvane::trimmedLogText(view).toString();
}

void FileLogger::systemLog(int priority, const QString &text) const {
    if (options_.systemLog) {
        options_.systemLog(priority, text);
        return;
    }
    // The text is data, never the format.
    ::syslog(priority, "%s", text.toUtf8().constData());
}

std::optional<QString> FileLogger::logFilePathLocked() {
    std::optional<QString> container;
    if (options_.container) container = options_.container(appGroupId());
    if (!container || container->isEmpty()) {
        systemLog(LOG_ERR, QStringLiteral("[FileLogger] Failed to get App Group container"));
        return std::nullopt;
    }
    std::error_code ignored;
    // A failure here needs no report of its own: initializeLocked then fails to open and examine
    // the file, and logs the reason.
    std::filesystem::create_directories(QFile::encodeName(*container).toStdString(), ignored);
    return *container + QLatin1Char('/') + kFileName;
}

void FileLogger::initializeLocked() {
    if (isInitialized_) return;
    const std::optional<QString> path = logFilePathLocked();
    if (!path) {
        systemLog(LOG_ERR, QStringLiteral("[FileLogger] Failed to get log file path"));
        return;
    }
    const QByteArray nativePath = QFile::encodeName(*path);

    // Creates the file if absent, so that the stat below finds it on a first run. The mode applies
    // only to a newly made file.
    const int fd = ::open(nativePath.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);

    struct stat info {};
    int error = 0;
    // The size is tested during initialization only, and a file of exactly kSizeLimit bytes is
    // kept. S_ISREG stops the rename from putting a plain file over something else, such as a
    // device.
    if (::stat(nativePath.constData(), &info) != 0)
        error = errno;
    else if (S_ISREG(info.st_mode) && info.st_size > kSizeLimit)
        error = replaceWithEmptyFile(nativePath);
    if (error != 0)
        systemLog(LOG_ERR, QStringLiteral("[FileLogger] Error checking log file size: ") + errnoText(error));

    // Set even after an error above, so later lines still try the file. It has to precede the
    // version line, because writeLineLocked dereferences logFile_.
    logFile_ = *path;
    isInitialized_ = true;

    if (options_.version) {
        const QString message = QStringLiteral("App version: ") + options_.version->shortVersion +
                                QStringLiteral(" (") + options_.version->build + QLatin1Char(')');
        writeLineLocked(QStringLiteral("I"), cleanMessage(message));
    }
}

void FileLogger::writeLineLocked(const QString &level, const QString &cleaned) {
    const QTime time = options_.now ? options_.now() : QTime::currentTime();
    // At 09:05:07.042 an E line reads "[09:05:07.042] [E] dial failed"; the system log gets the
    // level and text without the time, under its own prefix.
    const QString line =
        QLatin1Char('[') + formatTimeOfDay(time) + QStringLiteral("] [") + level + QStringLiteral("] ") + cleaned;

    systemLog(priorityOf(level), QStringLiteral("[Velkore] [") + level + QStringLiteral("] ") + cleaned);
    relay_.relayAppend(line);

    // Opened for appending on every line: concurrent writers (the runner shares
    // this file in one packaging) each land whole lines at the end, and a file
    // removed meanwhile is made again.
    QByteArray bytes = line.toUtf8();
    // Added before writing so that one write call can carry the line and its newline together.
    bytes.append('\n');
    const int fd = ::open(QFile::encodeName(*logFile_).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    writeAll(fd, bytes);
    ::close(fd);
}

void FileLogger::log(const QString &level, const QString &message) {
    // Reached from the core's C callbacks: nothing may escape from here.
    try {
        // Done before taking lock_, so threads do not wait on each other's pattern matching.
        const QString cleaned = cleanMessage(message);
        std::lock_guard guard(lock_);
        initializeLocked();
        if (!logFile_) {
            systemLog(priorityOf(level), QStringLiteral("[Velkore] [") + level + QStringLiteral("] ") + message);
            return;
        }
        writeLineLocked(level, cleaned);
    } catch (...) {
    }
}

}  // namespace orvo::wayvane
