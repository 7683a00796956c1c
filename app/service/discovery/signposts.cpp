/*
 * Gathers what a discovery run needs from outside: whether there is a network, whether the CDN
 * answers, where the short link points, and the text of the seed pool. resolveShortLink leaves a
 * redirect and repository coordinates that fetchSeedPool turns into a list of sources, asked at
 * once but preferred in list order. The winning body and whether its source may be stored are kept
 * in fetchedText_ and trusted_. persistSeedPool writes a trimmed pool to the preferences, and
 * lastResortFromPersistedPool verifies seeds from it when no fetched text is held. Text from
 * outside goes through logSafe before most log lines.
 */
#include "app/service/discovery/signposts.h"

#include "app/service/storage/app_config.h"
#include "app/service/core/clock.h"
#include "app/service/transport/connectivity_monitor.h"
#include "app/service/core/detached.h"
#include "app/service/storage/preferences.h"
#include "app/service/transport/resolver.h"
#include "app/service/transport/shared_http_client.h"
#include "app/service/core/shared_result.h"
#include "app/service/core/timings.h"

#include <QtCore/QDebug>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QUrl>

#include <algorithm>
#include <memory>

namespace orvo {
namespace {

QString orNull(const std::optional<QString> &text) { return text ? logSafe(*text) : QStringLiteral("null"); }

// Path segments as the URL carries them (still percent-encoded, so a segment put back
// into another URL cannot change that URL's shape), without the leading slash.
QStringList pathSegments(const QUrl &url) {
    QString path = url.path(QUrl::FullyEncoded);
    if (path.startsWith(QLatin1Char('/'))) path.remove(0, 1);
    // Splitting an empty string would give one empty segment; an empty list keeps the segment
    // count honest for coordinatesFrom.
    if (path.isEmpty()) return {};
    return path.split(QLatin1Char('/'));
}

// Reads owner, repository, branch and file path from the segments, in either of two layouts.
// "o/r/main/dir/pool.txt" gives branch "main" and file "dir/pool.txt";
// "o/r/refs/heads/main/pool.txt" gives branch "main" and file "pool.txt". Fewer than four segments
// cannot name a file and give nothing.
std::optional<RepoCoordinates> coordinatesFrom(const QStringList &s) {
    if (s.size() < 4) return std::nullopt;
    if (s.size() >= 5 && s[2] == QLatin1String("refs") && s[3] == QLatin1String("heads"))
        return RepoCoordinates{s[0], s[1], s[4], s.mid(5).join(QLatin1Char('/'))};
    return RepoCoordinates{s[0], s[1], s[2], s.mid(3).join(QLatin1Char('/'))};
}

// Every HTTP request of the signposts goes through here, so they share one time limit and one body
// limit. Pass followRedirects as false when the Location header itself is the answer.
QCoro::Task<HttpResult> discoveryGet(QString url, bool followRedirects) {
    HttpRequest request;
    request.url = QUrl(url, QUrl::StrictMode);
    if (!request.url.isValid() || request.url.host().isEmpty()) {
        // An unusable URL comes back as an ordinary transport error, so callers handle it on the
        // same path as a failed request.
        HttpResult invalid;
        invalid.error = HttpError{HttpErrorKind::Transport, TransportFailure::Other, 0, false,
                                  QStringLiteral("Not a usable URL")};
        co_return invalid;
    }
    request.limit = Timings::current().discoveryRequest;
    request.maxBodyBytes = Signposts::kMaxBodyBytes;
    request.followRedirects = followRedirects;
    co_return co_await SharedHttpClient::current()->send(std::move(request));
}

QString networkTypeText(ConnectionKind kind) {
    switch (kind) {
    case ConnectionKind::bluetooth: return QStringLiteral("Bluetooth");
    case ConnectionKind::wifi: return QStringLiteral("WiFi");
    case ConnectionKind::ethernet: return QStringLiteral("Ethernet");
    case ConnectionKind::mobile: return QStringLiteral("Mobile Data");
    case ConnectionKind::vpn: return QStringLiteral("VPN");
    default: return QStringLiteral("Other");
    }
}
}  // namespace

// Removes control characters and the Unicode line and paragraph separators, so text from a remote
// host cannot start a log line of its own: "a", newline, "b" becomes "ab". Tabs go as well.
QString logSafe(const QString &text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const auto category = c.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line ||
            category == QChar::Separator_Paragraph)
            continue;
        out.append(c);
    }
    return out;
}

SignpostSettings SignpostSettings::fromConfig() {
    const AppConfig &c = AppConfig::current();
    SignpostSettings s;
    s.networkCheckHost = c.networkCheckHost;
    s.cdnTraceHost = c.cdnTraceHost;
    s.shortLink = c.shortLink;
    s.shortenerName = c.shortenerName;
    s.builtInCoordinates = {c.seedRepoOrg, c.seedRepoName, c.seedRepoBranch, c.seedRepoFile};
    s.rawContentHost = c.rawContentHost;
    s.cdnMirrorHost = c.cdnMirrorHost;
    s.fallbackSeeds = c.fallbackSeeds;
    for (const QString &entry : c.proxyMirrors) {
        // An entry is split at its first bar, and spaces around both parts are dropped. A bad
        // entry is skipped with a warning and the remaining ones are still read.
        const qsizetype bar = entry.indexOf(QLatin1Char('|'));
        // Without a bar the index is -1, and left(-1) would return the whole entry as the name;
        // the clamp makes the name empty, so the entry is refused below.
        const QString name = entry.left(std::max<qsizetype>(bar, 0)).trimmed();
        QString base = bar < 0 ? QString() : entry.mid(bar + 1).trimmed();
        // fetchSeedPool puts its own slash between the base and the raw URL, so a trailing one
        // here would be doubled.
        if (base.endsWith(QLatin1Char('/'))) base.chop(1);
        const QUrl url(base, QUrl::StrictMode);
        if (name.isEmpty() || !url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
            qWarning().noquote() << "[NetworkManager] Ignoring a proxy mirror setting that is not"
                                 << "\"display name|https origin\":" << logSafe(entry);
            continue;
        }
        s.proxyMirrors.append({name, base});
    }
    return s;
}

QString SignpostSettings::cdnTraceUrl() const { return QStringLiteral("https://%1/cdn-cgi/trace").arg(cdnTraceHost); }

Signposts::Signposts(EndpointDiscovery &discovery, SignpostSettings settings, QObject *parent)
    : QObject(parent), discovery_(discovery), settings_(std::move(settings)) {}

Signposts &Signposts::instance() {
    static auto *signposts = new Signposts(EndpointDiscovery::instance(), SignpostSettings::fromConfig());
    return *signposts;
}

// ---- Step 1: network type

QCoro::Task<std::optional<QString>> Signposts::detectNetworkType() {
    ConnectivityQuery query;
    try {
        query = ConnectivityMonitor::instance().currentKinds();
    } catch (const std::exception &e) {
        // A throwing monitor is recorded as a failed query instead of ending the step with an
        // exception.
        query.error = QString::fromUtf8(e.what());
    }
    if (query.ok()) {
        // A successful query that reports no connection is final: the name lookup below is not
        // tried.
        if (query.kinds.isEmpty() || query.kinds.contains(ConnectionKind::none)) co_return std::nullopt;
        co_return networkTypeText(query.kinds.first());
    }
    // The kinds cannot be read: a name that resolves shows a network all the same.
    auto lookup = Resolver::instance().lookup(settings_.networkCheckHost);
    const auto answer = co_await withTimeout(std::move(lookup), Timings::current().discoveryRequest,
                                             QStringLiteral("Signposts"));
    // One usable address is enough. The type of network is unknown on this path, hence the general
    // "Connected".
    if (answer && std::any_of(answer->addresses.cbegin(), answer->addresses.cend(),
                              [](const QHostAddress &a) { return !a.isNull(); }))
        co_return QStringLiteral("Connected");
    co_return std::nullopt;
}

// ---- Step 3: CDN trace

QString Signposts::maskAddress(const QString &ip) {
    // Shortens an address for display: "a.b.c.d" becomes "a.b.c.*", and an address with colons
    // keeps only the part before the first one. Text of neither form is hidden completely.
    const QStringList parts = ip.split(QLatin1Char('.'));
    if (parts.size() == 4) return parts.mid(0, 3).join(QLatin1Char('.')) + QStringLiteral(".*");
    const qsizetype colon = ip.indexOf(QLatin1Char(':'));
    if (colon < 0) return QStringLiteral("***");
    return ip.left(colon) + QStringLiteral(":*");
}

// Reads "key=value" lines and ignores unknown keys; if a key is repeated, the last one counts.
// "loc=DE" with "colo=FRA" gives "DE (FRA)". When either is absent the masked address is shown,
// and without an address plain "OK".
QString Signposts::traceResult(const QByteArray &body) {
    std::optional<QString> ip, loc, colo;
    for (const QString &line : QString::fromUtf8(body).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("ip="))) ip = line.mid(3);
        else if (line.startsWith(QLatin1String("loc="))) loc = line.mid(4);
        else if (line.startsWith(QLatin1String("colo="))) colo = line.mid(5);
    }
    if (loc && colo) return logSafe(*loc + QStringLiteral(" (") + *colo + QLatin1Char(')'));
    if (!ip) return QStringLiteral("OK");
    return logSafe(QStringLiteral("IP: ") + maskAddress(*ip));
}

// Success depends on status 200 alone; a body without any known line still gives "OK". An empty
// result therefore means that the CDN did not answer properly.
QCoro::Task<std::optional<QString>> Signposts::traceCdn() {
    const HttpResult result = co_await discoveryGet(settings_.cdnTraceUrl(), true);
    if (!result.response || result.response->status != 200) co_return std::nullopt;
    co_return traceResult(result.response->body);
}

// ---- Step 4: short link

bool Signposts::isAcceptableRedirect(const QString &location) const {
    const QUrl url(location, QUrl::StrictMode);
    // The host must be the raw content host itself, not a subdomain. A port of -1 means the URL
    // names none, so only the default or an explicit 443 passes, and the path must have enough
    // segments to name a file.
    return url.isValid() && url.scheme() == QLatin1String("https") &&
           url.host().compare(settings_.rawContentHost, Qt::CaseInsensitive) == 0 && url.userInfo().isEmpty() &&
           (url.port() == -1 || url.port() == 443) && coordinatesFrom(pathSegments(url)).has_value();
}

QCoro::Task<std::optional<QString>> Signposts::resolveShortLink() {
    // The redirect is not followed, because its target is what this step is after. The status is
    // not looked at; only the Location header counts.
    const HttpResult result = co_await discoveryGet(settings_.shortLink, false);
    if (!result.response) {
        log(QStringLiteral("[Step 4/7] ERROR: ") + logSafe(result.error->text()));
        co_return std::nullopt;
    }
    const QString location = QString::fromUtf8(result.response->header("location")).trimmed();
    log(QStringLiteral("[Step 4/7] Raw redirect URL: ") +
        (location.isEmpty() ? QStringLiteral("null") : logSafe(location)));
    if (location.isEmpty()) {
        // Cleared so that fetchSeedPool builds its first URL from coordinates and does not reuse a
        // redirect from an earlier call.
        redirectUrl_.reset();
        co_return std::nullopt;
    }
    // The short link is the least trusted signpost: its answer may point anywhere.
    if (!isAcceptableRedirect(location)) {
        redirectUrl_.reset();
        log(QStringLiteral("[Step 4/7] Redirect refused: not an https address of a file on ") +
            logSafe(settings_.rawContentHost));
        co_return std::nullopt;
    }
    // Both are needed: the redirect is used as it stands for the first source, while the
    // coordinates parsed from it build the CDN and proxy URLs.
    redirectUrl_ = location;
    parseRawUrl(location);
    co_return location;
}

void Signposts::parseRawUrl(const QString &text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) {
        log(QStringLiteral("[Step 4/7] Failed to parse GitHub URL: ") + logSafe(url.errorString()));
        return;
    }
    if (url.host().compare(settings_.rawContentHost, Qt::CaseInsensitive) == 0) {
        // Coordinates are replaced only when the path yields a full set; otherwise the earlier
        // ones stay, and the lines below log those.
        if (auto parsed = coordinatesFrom(pathSegments(url))) coordinates_ = parsed;
    }
    const auto c = coordinates_;
    log(QStringLiteral("[Step 4/7] Parsed GitHub URL:"));
    log(QStringLiteral("[Step 4/7]   Org: ") + orNull(c ? std::optional(c->org) : std::nullopt));
    log(QStringLiteral("[Step 4/7]   Repo: ") + orNull(c ? std::optional(c->repo) : std::nullopt));
    log(QStringLiteral("[Step 4/7]   Branch: ") + orNull(c ? std::optional(c->branch) : std::nullopt));
    log(QStringLiteral("[Step 4/7]   File: ") + orNull(c ? std::optional(c->file) : std::nullopt));
}

// ---- Step 5: seed-pool fetch

struct SeedPoolFetch {
    // finished is set however the request ends, result only when the body passed as a seed pool. A
    // finished source without a result has failed.
    struct Source {
        QString name;
        QString url;
        bool finished = false;
        std::optional<QString> result{};
    };
    // Requests that lost the race go on after the decision and keep this object alive, possibly
    // longer than the Signposts that began them; the pointer then turns null.
    QPointer<Signposts> owner;
    // List order is preference order, and win() relies on it: index 0 is the repository, 1 the
    // CDN, and the proxies follow.
    QList<Source> sources;
    QTimer grace;
    bool graceStarted = false;
    bool graceFired = false;
    SharedResult<std::optional<QString>> decided;

    void log(const QString &text) {
        if (owner) owner->log(text);
    }

    // Settles the race for source j. The owner's fields are filled before decided is set, so
    // whoever waits on the result finds the text and its trust already in place.
    void win(int j) {
        grace.stop();
        const Source &s = sources[j];
        if (owner) {
            owner->fetchedText_ = s.result;
            // Only the repository itself and the CDN that mirrors it may change what is kept.
            owner->trusted_ = j < 2;
        }
        log(QStringLiteral("[Step 5/7] SUCCESS via [%1]").arg(logSafe(s.name)));
        decided.set(s.name);
    }

    // Runs after each finished source and once when the grace timer fires. Say source 2 has a pool
    // while source 0 is still pending: the timer starts. If source 0 then delivers, it wins; if it
    // fails and source 1 has too, or the time runs out, source 2 wins.
    void decide() {
        if (decided.isSettled()) return;
        int j = 0;
        while (j < sources.size() && !sources[j].result) ++j;
        if (j == sources.size()) {
            // No usable body so far is a final failure only when nothing is pending.
            if (std::all_of(sources.cbegin(), sources.cend(), [](const Source &s) { return s.finished; })) {
                grace.stop();
                decided.set(std::nullopt);
            }
            return;
        }
        // For j = 0 the range is empty and the test is true, so the most preferred source wins at
        // once.
        const bool earlierFinished =
            std::all_of(sources.cbegin(), sources.cbegin() + j, [](const Source &s) { return s.finished; });
        if (earlierFinished || graceFired) {
            win(j);
            return;
        }
        // Started once and not restarted, so further answers cannot lengthen the wait.
        if (!graceStarted) {
            graceStarted = true;
            grace.start(Timings::current().seedPoolGrace);
        }
    }
};

namespace {
// Asks one source and reports the outcome. Errors and exceptions are caught and logged, so the
// source is still marked as finished; one left unfinished could keep decide() waiting forever.
QCoro::Task<void> fetchSource(std::shared_ptr<SeedPoolFetch> fetch, int i) {
    const QString name = logSafe(fetch->sources[i].name);
    std::optional<QString> answered;
    try {
        const HttpResult result = co_await discoveryGet(fetch->sources[i].url, true);
        if (!result.response) {
            fetch->log(QStringLiteral("[Step 5/7] FAILED [%1] - Error: %2").arg(name, logSafe(result.error->text())));
        } else {
            const int status = result.response->status;
            const QString body = QString::fromUtf8(result.response->body);
            // Status 200 is not enough, since a block page or login page may carry it too; the
            // body must contain at least one valid seed.
            if (status == 200 && Signposts::isSeedPool(body)) {
                answered = body.trimmed();
            } else {
                fetch->log(QStringLiteral("[Step 5/7] FAILED [%1] - Status: %2%3")
                               .arg(name)
                               .arg(status)
                               .arg(status == 200 ? QStringLiteral(" (body is not a seed pool)") : QString()));
            }
        }
    } catch (const std::exception &e) {
        fetch->log(QStringLiteral("[Step 5/7] FAILED [%1] - Error: %2").arg(name, logSafe(QString::fromUtf8(e.what()))));
    }
    fetch->sources[i].finished = true;
    fetch->sources[i].result = std::move(answered);
    fetch->decide();
}
}  // namespace

QCoro::Task<std::optional<QString>> Signposts::fetchSeedPool() {
    // The built-in coordinates stay in coordinates_ once chosen, until parseRawUrl replaces them
    // with those of a redirect.
    if (!coordinates_) {
        log(QStringLiteral("[Step 5/7] No coordinates from %1, using compiled-in GitHub coordinates")
                .arg(logSafe(settings_.shortenerName)));
        coordinates_ = settings_.builtInCoordinates;
    }
    const RepoCoordinates c = *coordinates_;
    const QString rawUrl =
        QStringLiteral("https://%1/%2/%3/%4/%5").arg(settings_.rawContentHost, c.org, c.repo, c.branch, c.file);

    auto fetch = std::make_shared<SeedPoolFetch>();
    fetch->owner = this;
    fetch->grace.setSingleShot(true);
    // The lambda holds a plain pointer because the timer is a member of the fetch: a shared
    // pointer here would make the fetch own itself and never be freed. The timer goes with the
    // fetch, so the pointer cannot outlast it.
    QObject::connect(&fetch->grace, &QTimer::timeout, [f = fetch.get()] {
        f->graceFired = true;
        f->decide();
    });
    const bool viaRedirect = redirectUrl_ && !redirectUrl_->isEmpty();
    fetch->sources.append({viaRedirect ? QStringLiteral("GitHub Raw (%1)").arg(settings_.shortenerName)
                                       : QStringLiteral("GitHub Raw (compiled-in)"),
                           viaRedirect ? *redirectUrl_ : rawUrl});
    fetch->sources.append({QStringLiteral("jsDelivr"), QStringLiteral("https://%1/gh/%2/%3@%4/%5")
                                                           .arg(settings_.cdnMirrorHost, c.org, c.repo, c.branch, c.file)});
    // A proxy URL is the mirror's base, a slash and then the complete raw URL. It uses the one
    // built from coordinates even when the first source uses the redirect.
    for (const ProxyMirror &m : settings_.proxyMirrors) fetch->sources.append({m.name, m.base + QLatin1Char('/') + rawUrl});

    // All sources are in the list before the first request starts, because decide() judges failure
    // over the whole list.
    for (int i = 0; i < fetch->sources.size(); ++i) {
        const auto &s = fetch->sources[i];
        log(QStringLiteral("[Step 5/7] Trying [%1]: %2").arg(logSafe(s.name), logSafe(s.url)));
        detached(QStringLiteral("Signposts"), fetchSource(fetch, i));
    }
    const auto winner = co_await fetch->decided.wait();
    co_return winner.value_or(std::nullopt);
}

// ---- Seed-pool tests and persistence

bool Signposts::isSeedPool(const QString &text) {
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QString seed = line.trimmed();
        if (!seed.isEmpty() && EndpointDiscovery::isValidSeed(seed)) return true;
    }
    return false;
}

// Keeps the valid seeds, then takes them from the end until a limit is met, so the last lines of a
// long pool survive. Prepending restores their order. It stops at the first seed that does not fit
// and does not look for shorter ones further up.
std::optional<QString> Signposts::sanitizeSeedPool(const QString &text) {
    QStringList valid;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QString seed = line.trimmed();
        if (EndpointDiscovery::isValidSeed(seed)) valid.append(seed);
    }
    QStringList taken;
    int chars = 0;
    for (qsizetype i = valid.size() - 1; i >= 0; --i) {
        // The extra one pays for the newline that joins the seeds: a seed of 4 characters costs 5.
        const int cost = int(valid[i].size()) + 1;
        if (taken.size() >= kMaxPoolSeeds || chars + cost > kMaxPoolChars) break;
        chars += cost;
        taken.prepend(valid[i]);
    }
    if (taken.isEmpty()) return std::nullopt;
    return taken.join(QLatin1Char('\n'));
}

// Returns true only when the pool itself was written. Failures of the store are logged and give
// false, so they do not stop the run.
bool Signposts::persistSeedPool(const std::optional<QString> &text, bool trusted, bool stamp) {
    try {
        Preferences *prefs = discovery_.preferences();
        if (!prefs) throw StorageError("no preferences store");
        // The time is written before the text is looked at, so a refresh that brought no usable
        // pool is stamped too. If this write fails, the pool is not stored either.
        if (stamp && !prefs->setInt(kSeedPoolRefreshedAtKey, Clock::nowMs()))
            throw StorageError("the refresh time could not be written");
        if (!text || !isSeedPool(*text)) return false;
        if (!trusted) {
            log(QStringLiteral("[Seed pool] Third-party mirror body - used for this run only"));
            return false;
        }
        const auto sanitized = sanitizeSeedPool(*text);
        if (!sanitized) return false;
        if (!prefs->setString(kSeedPoolCacheKey, *sanitized)) throw StorageError("the pool could not be written");
        return true;
    } catch (const std::exception &e) {
        log(QStringLiteral("[Seed pool] Could not persist the pool: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

QCoro::Task<std::optional<EndpointCandidate>> Signposts::lastResortFromPersistedPool() {
    // The persisted pool is used only when no fetched text is held; win() is what sets it.
    if (fetchedText_ && !fetchedText_->isEmpty()) co_return std::nullopt;
    Preferences *prefs = discovery_.preferences();
    if (!prefs) co_return std::nullopt;
    const auto stored = prefs->getString(kSeedPoolCacheKey);
    if (!stored) co_return std::nullopt;
    // The stored text is filtered again, so an entry altered in the preferences is dropped before
    // it can become a candidate.
    const auto sanitized = sanitizeSeedPool(*stored);
    if (!sanitized) co_return std::nullopt;
    QStringList seeds;
    for (const QString &line : sanitized->split(QLatin1Char('\n'))) {
        const QString seed = line.trimmed();
        // Prepending reverses the order: stored lines A, B, C are preferred as C, B, A. Seeds that
        // are also in the fallback list are left out.
        if (!seed.isEmpty() && !settings_.fallbackSeeds.contains(seed)) seeds.prepend(seed);
    }
    if (seeds.isEmpty()) co_return std::nullopt;
    log(QStringLiteral("[Step 6/7] Last resort: %1 seed(s) from the persisted pool").arg(seeds.size()));
    DiscoveryStepEvent{}.publishTo(discovery_, DiscoveryStepType::testingGithub);
    QList<EndpointCandidate> candidates = discovery_.candidatesFromSeeds(seeds);
    // The winner is only returned; the caller has to save it to make it the current endpoint.
    co_return co_await discovery_.verifyInOrder(std::move(candidates));
}

}  // namespace orvo
