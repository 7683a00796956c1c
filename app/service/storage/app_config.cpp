/*
 * Builds the settings in layers, from the built-in defaults and then a deployment's file. Both
 * layers go through the same reader, which passes each field's present value as the fallback, so a
 * key absent from the second file keeps what the first one set. The process-wide copy is built
 * once, on first use, and handed out by mutable reference.
 */
#include "app/service/storage/app_config.h"

#include <QtCore/QFileInfo>
#include <QtCore/QSettings>
#include <QtCore/QStandardPaths>

namespace orvo {
namespace {
void readInto(AppConfig &c, QSettings &s) {
    // Presence decides, not content: a key written with an empty value replaces the fallback with
    // an empty string, which is how a deployment can clear a default.
    auto text = [&s](const char *key, const QString &fallback) {
        return s.contains(QLatin1String(key)) ? s.value(QLatin1String(key)).toString().trimmed() : fallback;
    };
    c.apiLeadingLabel = text("api/leading_label", c.apiLeadingLabel);
    c.apiTopLevelDomain = text("api/top_level_domain", c.apiTopLevelDomain);
    auto list = [&s](const char *key, const QStringList &fallback) {
        if (!s.contains(QLatin1String(key))) return fallback;
        // QSettings reads a comma-separated value as a list already.
        QStringList items;
        const QVariant v = s.value(QLatin1String(key));
        // Both forms end up the same: "a, ,b" gives the two items "a" and "b". A key holding only
        // blanks or commas gives an empty list, not the fallback.
        const QStringList parts = v.typeId() == QMetaType::QStringList ? v.toStringList()
                                                                        : v.toString().split(QLatin1Char(','));
        for (const QString &p : parts)
            if (!p.trimmed().isEmpty()) items << p.trimmed();
        return items;
    };
    c.fallbackSeeds = list("api/fallback_seeds", c.fallbackSeeds);
    c.endpointOverride = text("api/endpoint_override", c.endpointOverride);
    c.initialEndpoint = text("api/initial_endpoint", c.initialEndpoint);
    c.roomId = text("api/room_id", c.roomId);
    c.platform = text("api/platform", c.platform);
    c.extraCaFile = text("network/extra_ca_file", c.extraCaFile);
    c.proxy = text("network/proxy", c.proxy);
    c.keychainService = text("storage/keychain_service", c.keychainService);
    c.networkCheckHost = text("discovery/network_check_host", c.networkCheckHost);
    c.cdnTraceHost = text("discovery/cdn_trace_host", c.cdnTraceHost);
    c.shortLink = text("discovery/short_link", c.shortLink);
    c.shortenerName = text("discovery/shortener_name", c.shortenerName);
    c.seedRepoOrg = text("discovery/repo_org", c.seedRepoOrg);
    c.seedRepoName = text("discovery/repo_name", c.seedRepoName);
    c.seedRepoBranch = text("discovery/repo_branch", c.seedRepoBranch);
    c.seedRepoFile = text("discovery/repo_file", c.seedRepoFile);
    c.rawContentHost = text("discovery/raw_content_host", c.rawContentHost);
    c.cdnMirrorHost = text("discovery/cdn_mirror_host", c.cdnMirrorHost);
    c.proxyMirrors = list("discovery/proxy_mirrors", c.proxyMirrors);
    c.supportEmail = text("support/email", c.supportEmail);
    c.pingDomain = text("vpn/ping_domain", c.pingDomain);
    c.siteUrl = text("site/url", c.siteUrl);
    c.shareWhatsappUrl = text("share/whatsapp_url", c.shareWhatsappUrl);
    c.shareTelegramUrl = text("share/telegram_url", c.shareTelegramUrl);
}
}  // namespace

AppConfig AppConfig::load(const QString &overridePath) {
    AppConfig c;
    QSettings defaults(QStringLiteral(":/orvo/service/defaults.conf"), QSettings::IniFormat);
    readInto(c, defaults);
    if (!overridePath.isEmpty() && QFileInfo::exists(overridePath)) {
        QSettings deployment(overridePath, QSettings::IniFormat);
        readInto(c, deployment);
    }
    return c;
}

QString AppConfig::deploymentPath() {
    const QString fromEnv = qEnvironmentVariable("ORVO_CONFIG");
    // An empty variable counts as unset. A set one is returned without checking that the file
    // exists; if it does not, load() uses the built-in defaults and the standard location is not
    // tried.
    if (!fromEnv.isEmpty()) return fromEnv;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/OrvoVPN/orvovpn.conf");
}

AppConfig &AppConfig::current() {
    // The path is worked out only in the first call, so a later change of ORVO_CONFIG has no
    // effect. Construction is thread-safe, but later changes through the reference are not
    // synchronized.
    static AppConfig config = load(deploymentPath());
    return config;
}

}  // namespace orvo
