/*
 * Picks the proxy configuration out of what the runner handed over, and copies rule-set files from
 * the resources into the working folder. resolve looks at the start options before the provider
 * configuration and answers with a handoff, an error, or neither. seedBundledRuleSets compares
 * file sizes and passes what differs to replaceFrom, whose returned text is the reason for a
 * failure. No state is kept between calls, and a file that can't be copied costs a log line while
 * the others go on.
 */
#include "wayvane/system_extension_handoff.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace orvo::wayvane {

namespace {

const QString kRulesFolder = QStringLiteral("rules");
const QString kRuleSetSuffix = QStringLiteral(".srs");

// None for a missing file keeps it apart from size 0: an empty source and an absent destination do
// not count as equal.
std::optional<qint64> sizeOf(const QString &path) {
    const QFileInfo info(path);
    if (!info.exists()) return std::nullopt;
    return info.size();
}

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Copies `source` over `destination` through "<destination>.new": the earlier file
// stays whole until the rename. Empty on success, otherwise why it failed.
QString replaceFrom(const QString &source, const QString &destination) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) return in.errorString();
    // Lies beside the destination, so the rename stays within one file system; Truncate clears
    // what an interrupted copy may have left under this name.
    const QString temporary = destination + QStringLiteral(".new");
    QFile out(temporary);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return out.errorString();
    // The reason is already text when this is called, so closing and removing the temporary file
    // can't overwrite it.
    const auto fail = [&](const QString &why) {
        out.close();
        QFile::remove(temporary);
        return why;
    };
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(256 * 1024);
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError) return fail(in.errorString());
        if (out.write(chunk) != chunk.size()) return fail(out.errorString());
    }
    // flush empties Qt's buffer into the kernel and fsync pushes that to the disk; renaming first
    // could leave a cut-off file under the final name after a crash.
    if (!out.flush()) return fail(out.errorString());
    if (::fsync(out.handle()) != 0) return fail(errnoText(errno));
    out.close();
    if (out.error() != QFileDevice::NoError) return fail(out.errorString());
    // std::rename replaces an existing destination in one step, whereas QFile::rename refuses when
    // the target exists.
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(destination).constData()) != 0) {
        // Saved first, because removing the temporary file may change errno.
        const int error = errno;
        QFile::remove(temporary);
        return errnoText(error);
    }
    return {};
}

}  // namespace

platform::VpnError extensionError(const QString &message) {
    return platform::VpnError{kExtensionErrorDomain, -1, message};
}

platform::VpnError SystemExtensionHandoff::handoffError(const QString &message) {
    return extensionError(QStringLiteral("System extension handoff: ") + message);
}

HandoffResolution SystemExtensionHandoff::resolve(
    const std::optional<QVariantMap> &options,
    const std::optional<platform::TunnelProviderProtocol> &protocolConfiguration) {
    std::vector<const QVariantMap *> candidates;
    if (options) candidates.push_back(&*options);
    if (protocolConfiguration && protocolConfiguration->providerConfiguration)
        candidates.push_back(&*protocolConfiguration->providerConfiguration);

    for (const QVariantMap *candidate : candidates) {
        const auto config = candidate->constFind(kConfigKey);
        if (config == candidate->constEnd()) continue;  // also passes over an empty dictionary
        // Start options with an empty or non-string "config" end in the error below even when the
        // provider configuration has a usable one.
        if (config->typeId() == QMetaType::QString && !config->toString().isEmpty())
            return HandoffResolution{SystemExtensionHandoff(config->toString()), std::nullopt};
        return HandoffResolution{std::nullopt, handoffError(QStringLiteral("handoff carries an empty config"))};
    }
    return HandoffResolution{};
}

int SystemExtensionHandoff::seedBundledRuleSets(const QString &workingPath, const SystemLog &systemLog,
                                                const QString &resourcesPath) {
    const auto log = [&](const QString &line) {
        // Calling an empty std::function would throw.
        if (systemLog) systemLog(line);
    };
    const QString sourcePath = resourcesPath + QLatin1Char('/') + kRulesFolder;
    const QFileInfo sourceInfo(sourcePath);
    // An empty resourcesPath would make the source "/rules" at the file system's root, so it is
    // ruled out before the folder is listed.
    if (resourcesPath.isEmpty() || !sourceInfo.isDir() || !sourceInfo.isReadable()) {
        log(QStringLiteral("[PacketTunnelProvider] no bundled rule-sets found in ") +
            (resourcesPath.isEmpty() ? QStringLiteral("?") : resourcesPath));
        return 0;
    }
    const QStringList names =
        QDir(sourcePath).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Unsorted);

    const QString destinationPath = workingPath + QLatin1Char('/') + kRulesFolder;
    QDir().mkpath(destinationPath);  // a failure shows as failed copies below

    int inPlace = 0;
    for (const QString &name : names) {
        if (!name.endsWith(kRuleSetSuffix, Qt::CaseSensitive)) continue;
        const QString source = sourcePath + QLatin1Char('/') + name;
        const QString destination = destinationPath + QLatin1Char('/') + name;
        const std::optional<qint64> have = sizeOf(destination);
        const std::optional<qint64> want = sizeOf(source);
        // With no file there yet, have is none and the copy runs; with 1200 bytes on both sides
        // the file is counted without a write.
        if (have && want && *have == *want) {
            ++inPlace;
            continue;
        }
        const QString failure = replaceFrom(source, destination);
        if (!failure.isEmpty()) {
            log(QStringLiteral("[PacketTunnelProvider] seeding %1 failed: %2").arg(name, failure));
            continue;
        }
        ++inPlace;
    }
    return inPlace;
}

}  // namespace orvo::wayvane
