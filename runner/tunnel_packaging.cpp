/*
 * Works out from one check of the install which packaging of the tunnel this run uses, and derives
 * the identifiers, names and paths that depend on it. The constructor only assembles the bundle's
 * identifier and path; the first getter that needs the mode looks at the disk. That answer is
 * kept, so later getters agree with each other even if the bundle appears or vanishes meanwhile.
 */
#include "runner/tunnel_packaging.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

namespace orvo::runner {

namespace {
// An information file is a few lines; anything far larger is not one.
constexpr qint64 kBundleInfoLimit = 64 * 1024;

// An empty identifier counts as none, so the extension's identifier never shrinks to the bare
// suffix.
QString bundleIdentifierOrDefault(const std::optional<QString> &identifier) {
    if (identifier && !identifier->isEmpty()) return *identifier;
    return QString::fromLatin1(kDefaultBundleIdentifier);
}

// The bundle's display name as its information file gives it; none when the file
// cannot be read or holds no usable name.
std::optional<QString> bundleInfoName(const QString &bundlePath) {
    QFile file(bundlePath + QLatin1Char('/') + QLatin1String(kBundleInfoFileName));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // One byte past the limit is asked for, so an oversized file shows by its length: 65536 bytes
    // pass, 65537 are refused.
    const QByteArray bytes = file.read(kBundleInfoLimit + 1);
    if (bytes.size() > kBundleInfoLimit) return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject info = document.object();
    // The display name decides when it is a string, even an empty one.
    QString name;
    if (info.value(QLatin1String("CFBundleDisplayName")).isString())
        name = info.value(QLatin1String("CFBundleDisplayName")).toString();
    else if (info.value(QLatin1String("CFBundleName")).isString())
        name = info.value(QLatin1String("CFBundleName")).toString();
    else
        return std::nullopt;
    // An empty display name ends as none even beside a filled "CFBundleName"; the caller then uses
    // its own fallback.
    if (name.isEmpty()) return std::nullopt;
    return name;
}
}  // namespace

TunnelPackaging::TunnelPackaging(RunnerEnvironment environment) : environment_(std::move(environment)) {
    // With no identifier from the build this gives "com.hestral.orvovpn.wayvane", and the bundle
    // folder below adds ".systemextension" to it.
    sysexProviderBundleId_ = bundleIdentifierOrDefault(environment_.bundleIdentifier) + QStringLiteral(".wayvane");
    sysexBundlePath_ = QDir::cleanPath(environment_.bundleRoot + QLatin1Char('/') +
                                       QLatin1String(kSystemExtensionsDir) + QLatin1Char('/') +
                                       sysexProviderBundleId_ + QStringLiteral(".systemextension"));
}

bool TunnelPackaging::isSystemExtensionMode() const {
    // Tests whether an answer is held, not what it is: a kept false is not looked up or logged
    // again.
    if (!systemExtensionMode_) {
        systemExtensionMode_ = QFileInfo::exists(sysexBundlePath_);
        qInfo("[VeneerBridge] tunnel packaging: %s", *systemExtensionMode_ ? "system extension" : "app extension");
    }
    return *systemExtensionMode_;
}

QString TunnelPackaging::providerBundleId() const {
    return isSystemExtensionMode() ? sysexProviderBundleId_ : QString::fromLatin1(kAppExtensionProviderBundleId);
}

QString TunnelPackaging::appGroupId() const {
    return QString::fromLatin1(isSystemExtensionMode() ? kSystemExtensionAppGroup : kExtensionAppGroup);
}

QString TunnelPackaging::distributionChannel() const {
    return isSystemExtensionMode() ? QStringLiteral("direct") : QStringLiteral("appstore");
}

QString TunnelPackaging::vpnDisplayName() const {
    // App-extension packaging ignores the build's display name and uses the fixed default.
    if (isSystemExtensionMode() && environment_.bundleDisplayName && !environment_.bundleDisplayName->isEmpty())
        return *environment_.bundleDisplayName;
    return QString::fromLatin1(kDefaultVpnDisplayName);
}

QString TunnelPackaging::sysexDisplayName() const {
    // Without a usable bundle name, a VPN display name of "OrvoVPN" gives "OrvoVPN Tunnel".
    if (!sysexDisplayName_)
        sysexDisplayName_ = bundleInfoName(sysexBundlePath_).value_or(vpnDisplayName() + QStringLiteral(" Tunnel"));
    return *sysexDisplayName_;
}

QString TunnelPackaging::providerExecutable() const {
    if (isSystemExtensionMode())
        return sysexBundlePath_ + QLatin1Char('/') + QLatin1String(kExtensionExecutableName);
    return environment_.appExtensionExecutable;
}

}  // namespace orvo::runner
