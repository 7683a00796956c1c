#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace orvo {

// Settings of the application code: every address and key it would otherwise build in.
// Defaults come from one built-in file (defaults.conf); a deployment's file overrides
// them key by key.
struct AppConfig {
    QString apiLeadingLabel;
    QString apiTopLevelDomain;
    QStringList fallbackSeeds;
    QString endpointOverride;
    QString initialEndpoint;  // tried first by the first launches, never stored
    QString roomId;
    QString platform;
    QString extraCaFile;
    // An HTTP proxy every request of the service client goes through (CONNECT),
    // "host:port"; empty: none.
    QString proxy;
    // The keyring's service name the session secrets are kept under.
    QString keychainService;
    // Discovery signposts and seed-pool sources.
    QString networkCheckHost;
    QString cdnTraceHost;
    QString shortLink;
    QString shortenerName;
    QString seedRepoOrg;
    QString seedRepoName;
    QString seedRepoBranch;
    QString seedRepoFile;
    QString rawContentHost;
    QString cdnMirrorHost;
    QStringList proxyMirrors;  // "display name|https origin", in priority order
    // The address the sign-in's connection-failure texts give for help.
    QString supportEmail;
    // Zone-list pings: each zone's address is <zone>.<pingDomain>.
    QString pingDomain;
    // The service's public web site. An address under ".example.invalid" marks a local
    // demo build, which has none.
    QString siteUrl;
    // The share links of the two messaging services a share for a bonus can go through,
    // with "{message}", "{url}" and "{title}" placeholders.
    QString shareWhatsappUrl;
    QString shareTelegramUrl;

    // The built-in defaults, overridden by the file at overridePath when it exists.
    static AppConfig load(const QString &overridePath);
    // The deployment's file: $ORVO_CONFIG, else <config>/OrvoVPN/orvovpn.conf.
    static QString deploymentPath();

    // The process-wide settings (loaded on first use; tests replace them).
    static AppConfig &current();
};

}  // namespace orvo
