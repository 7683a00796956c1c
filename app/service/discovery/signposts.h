#pragma once

#include "app/service/discovery/endpoint_discovery.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace orvo {

// Where the seed pool lives in its repository.
struct RepoCoordinates {
    QString org;
    QString repo;
    QString branch;
    QString file;
    bool operator==(const RepoCoordinates &) const = default;
};

struct ProxyMirror {
    QString name;
    QString base;  // an https origin; asked for <base>/<raw URL>
    bool operator==(const ProxyMirror &) const = default;
};

// The addresses discovery reads before it has an endpoint; a deployment sets them.
struct SignpostSettings {
    QString networkCheckHost;
    QString cdnTraceHost;
    QString shortLink;
    QString shortenerName;
    RepoCoordinates builtInCoordinates;
    QString rawContentHost;
    QString cdnMirrorHost;
    QList<ProxyMirror> proxyMirrors;
    // The deployment's fallback seeds: never taken again from the persisted pool.
    QStringList fallbackSeeds;

    static SignpostSettings fromConfig();
    // https://<cdnTraceHost>/cdn-cgi/trace
    QString cdnTraceUrl() const;
};

// Outside text on its way into a log: control characters (and line or paragraph
// separators) are removed, so a body or a header cannot forge or garble log lines.
QString logSafe(const QString &text);

// The public signposts of discovery and the seed pool's sources: the network check, the
// CDN trace, the short link with the repository coordinates of its redirect, the
// concurrent seed-pool fetch with its grace timer, and the persisted pool. What a step
// learns (coordinates, redirect, fetched pool) is kept for the life of the process.
// Every line goes to the discovery's run log; nothing is thrown to the caller.
class Signposts : public QObject {
    Q_OBJECT
public:
    static inline const QString kSeedPoolCacheKey = QStringLiteral("hestral.orvovpn.v1.seed_pool_cache");
    static inline const QString kSeedPoolRefreshedAtKey = QStringLiteral("hestral.orvovpn.v1.seed_pool_refreshed_at");
    // A signpost or source body longer than this is refused as a whole, never cut.
    static constexpr qint64 kMaxBodyBytes = 1024 * 1024;
    static constexpr int kMaxPoolSeeds = 64;
    static constexpr int kMaxPoolChars = 4096;

    Signposts(EndpointDiscovery &discovery, SignpostSettings settings, QObject *parent = nullptr);

    // The process's instance, beside EndpointDiscovery::instance().
    static Signposts &instance();

    // "WiFi", "Ethernet", "VPN", ... for the first connection kind; "Connected" when the
    // kinds cannot be read but the check host resolves; nothing when offline.
    QCoro::Task<std::optional<QString>> detectNetworkType();

    // "NL (AMS)", "IP: 203.0.113.*" or "OK"; nothing when the trace did not answer 200.
    QCoro::Task<std::optional<QString>> traceCdn();
    static QString traceResult(const QByteArray &body);
    static QString maskAddress(const QString &ip);

    // Reads the short link's redirect without following it. Only an https address on the
    // raw-content host in the repository form is taken (kept as the redirect URL, its
    // coordinates parsed); any other location is neither trusted nor fetched.
    QCoro::Task<std::optional<QString>> resolveShortLink();
    bool isAcceptableRedirect(const QString &location) const;
    void parseRawUrl(const QString &url);

    // All sources at once; the display name of the winner, or nothing. The earliest
    // source wins once every source before it has finished; a later one wins when the
    // grace time after the first answer passes first.
    QCoro::Task<std::optional<QString>> fetchSeedPool();

    static bool isSeedPool(const QString &text);
    // The newest valid seeds (at most 64, within 4096 characters with their line feeds).
    static std::optional<QString> sanitizeSeedPool(const QString &text);
    // True when the pool was stored: only a pool from the raw source or the CDN mirror.
    bool persistSeedPool(const std::optional<QString> &text, bool trusted, bool stamp = false);
    // When this process has fetched nothing: the persisted seeds, newest first.
    QCoro::Task<std::optional<EndpointCandidate>> lastResortFromPersistedPool();

    // What the steps learnt.
    std::optional<RepoCoordinates> coordinates() const { return coordinates_; }
    std::optional<QString> redirectUrl() const { return redirectUrl_; }
    std::optional<QString> fetchedText() const { return fetchedText_; }
    bool isTrusted() const { return trusted_; }

    const SignpostSettings &settings() const { return settings_; }
    EndpointDiscovery &discovery() const { return discovery_; }

private:
    friend struct SeedPoolFetch;
    void log(const QString &text) { discovery_.log(text); }

    EndpointDiscovery &discovery_;
    SignpostSettings settings_;
    std::optional<RepoCoordinates> coordinates_;
    std::optional<QString> redirectUrl_;
    std::optional<QString> fetchedText_;
    bool trusted_ = false;
};

}  // namespace orvo
