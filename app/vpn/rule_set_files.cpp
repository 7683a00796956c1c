#include "app/vpn/rule_set_files.h"

#include "app/service/core/clock.h"
#include "app/service/core/detached.h"
#include "app/service/core/outside_json.h"
#include "app/service/storage/preferences.h"
#include "app/service/transport/shared_http_client.h"
#include "app/service/core/timings.h"
#include "app/vpn/core_channel.h"
#include "app/vpn/dorn_provider.h"

#include <QtCore/QDebug>
#include <QtCore/QFile>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkCookie>
#include <QtNetwork/QNetworkCookieJar>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QSslConfiguration>

#include <nlohmann/json.hpp>
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorotimer.h>

#include <memory>

namespace orvo {

namespace {

using ojson = nlohmann::ordered_json;

const QString kWhat = QStringLiteral("RuleSetHelper");

QString joinPath(const QString &folder, const QString &name) { return folder + QLatin1Char('/') + name; }

// The service speaks no cookies to rule-set hosts either.
class NoCookies : public QNetworkCookieJar {
public:
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
};

// The refresh may resume inside one of the manager's own signals: it goes from the loop.
struct DeleteLater {
    void operator()(QObject *object) const { object->deleteLater(); }
};
using DownloadClient = std::unique_ptr<QNetworkAccessManager, DeleteLater>;

// A client of the refresh's own: its connections close with it, and none of them is
// pooled with the service's API connections. Proxy and extra authorities are those of
// every client of the application.
DownloadClient makeDownloadClient() {
    DownloadClient manager(new QNetworkAccessManager);
    manager->setCookieJar(new NoCookies);
    manager->setProxy(HttpClientSettings::current().proxy);
    manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    return manager;
}

struct Download {
    int status = 0;  // 0: no answer
    QByteArray body;
    QByteArray etagHeader;  // the values of every "etag" header, as QtNetwork joins them
    bool hasEtag = false;
    QString failure;  // why there is no usable answer
};

QCoro::Task<Download> fetch(QNetworkAccessManager *manager, QUrl url, QByteArray etag) {
    QNetworkRequest request(url);
    if (!etag.isEmpty()) request.setRawHeader("if-none-match", etag);
    if (!HttpClientSettings::current().extraCaCertificates.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(co_await HttpClientSettings::trustedAuthorities());
        request.setSslConfiguration(tls);
    }
    QNetworkReply *reply = manager->get(request);

    bool connectTimedOut = false;
    bool headTimedOut = false;
    bool deadlinePassed = false;
    bool tooLarge = false;
    QByteArray body;
    QTimer connectTimer;
    connectTimer.setSingleShot(true);
    QTimer headTimer;
    headTimer.setSingleShot(true);
    QTimer deadline;
    deadline.setSingleShot(true);

    // Aborted from the loop, never from inside these handlers: the abort finishes the
    // reply, which resumes this coroutine, whose end destroys the timers.
    auto abortSoon = [reply] { QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection); };
    QObject::connect(reply, &QNetworkReply::socketStartedConnecting, reply,
                     [&] { connectTimer.start(Timings::current().ruleSetConnect); });
    QObject::connect(reply, &QNetworkReply::requestSent, reply, [&] { connectTimer.stop(); });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [&] { headTimer.stop(); });
    QObject::connect(&connectTimer, &QTimer::timeout, reply, [&, abortSoon] {
        connectTimedOut = true;
        abortSoon();
    });
    QObject::connect(&headTimer, &QTimer::timeout, reply, [&, abortSoon] {
        headTimedOut = true;
        abortSoon();
    });
    QObject::connect(&deadline, &QTimer::timeout, reply, [&, abortSoon] {
        deadlinePassed = true;
        abortSoon();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&, abortSoon] {
        if (tooLarge) return;
        body += reply->read(RuleSetHelper::kMaxDownloadBytes + 1 - body.size());
        if (body.size() > RuleSetHelper::kMaxDownloadBytes) {
            tooLarge = true;
            abortSoon();
        }
    });
    headTimer.start(Timings::current().ruleSetResponseHead);
    deadline.start(Timings::current().ruleSetDownload);

    co_await qCoro(reply).waitForFinished(std::chrono::milliseconds(-1));

    connectTimer.stop();
    headTimer.stop();
    deadline.stop();
    if (!tooLarge && reply->isOpen()) {
        body += reply->read(RuleSetHelper::kMaxDownloadBytes + 1 - body.size());
        if (body.size() > RuleSetHelper::kMaxDownloadBytes) tooLarge = true;
    }
    Download result;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (connectTimedOut) result.failure = QStringLiteral("connection timed out");
    else if (headTimedOut) result.failure = QStringLiteral("no answer in time");
    else if (deadlinePassed) result.failure = QStringLiteral("download took too long");
    else if (tooLarge) result.failure = QStringLiteral("larger than %1 bytes").arg(RuleSetHelper::kMaxDownloadBytes);
    else if (!status.isValid()) result.failure = QStringLiteral("network error %1").arg(int(reply->error()));
    else {
        result.status = status.toInt();
        result.body = std::move(body);
        result.hasEtag = reply->hasRawHeader("etag");
        result.etagHeader = reply->rawHeader("etag");
    }
    QObject::disconnect(reply, nullptr, nullptr, nullptr);
    reply->deleteLater();
    co_return result;
}

// QtNetwork joins repeated headers with ", ". Entity tags are quoted, so a comma outside
// quotes separates two of them.
QList<QByteArray> splitEntityTags(const QByteArray &joined) {
    QList<QByteArray> tags;
    QByteArray current;
    bool quoted = false;
    for (const char c : joined) {
        if (c == '"') quoted = !quoted;
        if (c == ',' && !quoted) {
            tags << current.trimmed();
            current.clear();
            continue;
        }
        current += c;
    }
    tags << current.trimmed();
    return tags;
}

void rememberEtag(Preferences *preferences, const QString &name, const Download &answer) {
    if (!preferences) return;
    const QString key = RuleSetHelper::kEtagKeyPrefix + name;
    if (!answer.hasEtag || answer.etagHeader.trimmed().isEmpty()) {
        preferences->remove(key);
        return;
    }
    const QList<QByteArray> tags = splitEntityTags(answer.etagHeader);
    if (tags.size() != 1) return;  // several: none of them is known to be the file's
    preferences->setString(key, QString::fromUtf8(tags.first()));
}

}  // namespace

RuleSetHelper::RuleSetHelper(CoreChannel *core, Preferences *preferences, QObject *parent)
    : RuleSetHelper(FolderSource(), preferences, parent) {
    QPointer<CoreChannel> guard(core);
    folder_ = [guard]() -> QCoro::Task<std::optional<QString>> {
        if (!guard) co_return std::nullopt;
        co_return co_await guard->ruleSetDir();
    };
}

RuleSetHelper::RuleSetHelper(FolderSource folder, Preferences *preferences, QObject *parent)
    : QObject(parent), folder_(std::move(folder)), preferences_(preferences) {}

RuleSetHelper::~RuleSetHelper() = default;

void RuleSetHelper::start(DornProvider *dorn) {
    if (!dorn) return;
    QPointer<RuleSetHelper> self(this);
    dorn->setRuleSetRefresh([self] {
        if (self) detached(kWhat, self->refreshInBackground());
    });
}

void RuleSetHelper::storeRuleSetUrls(const RuleSetUrlMap &urls) {
    if (urls.isEmpty() || !preferences_) return;
    try {
        ojson object = ojson::object();
        for (const auto &[name, url] : urls.entries()) object[name.toStdString()] = url.toStdString();
        preferences_->setString(kUrlsKey, QString::fromStdString(object.dump()));
    } catch (...) {
        // Only a convenience for the refresh after a restart.
    }
}

RuleSetUrlMap RuleSetHelper::loadRuleSetUrls() const {
    RuleSetUrlMap urls;
    if (!preferences_) return urls;
    try {
        const auto text = preferences_->getString(kUrlsKey);
        if (!text || text->isEmpty()) return urls;
        const ojson object = parseOutsideJson(text->toUtf8());
        if (!object.is_object()) return urls;
        for (const auto &[name, url] : object.items()) {
            if (name.empty() || !url.is_string() || url.get_ref<const std::string &>().empty()) continue;
            const QString fileName = QString::fromStdString(name);
            // The stored names become paths too: the same guard as names read from a URL.
            if (!isPlainRuleSetName(fileName)) continue;
            urls.insert(fileName, QString::fromStdString(url.get_ref<const std::string &>()));
        }
    } catch (...) {
        return {};
    }
    return urls;
}

QCoro::Task<void> RuleSetHelper::rewriteRuleSets(ojson &config) {
    try {
        if (!config.is_object()) co_return;
        const auto route = config.find("route");
        if (route == config.end() || !route->is_object()) co_return;
        const auto found = route->find("rule_set");
        if (found == route->end() || !found->is_array() || found->empty()) co_return;

        auto folderSource = folder_;
        std::optional<QString> folder;
        if (folderSource) folder = co_await folderSource();
        if (!folder || folder->isEmpty()) co_return;

        const QStringList names = remoteRuleSetNames(config);
        if (names.isEmpty()) co_return;

        // One look at each file: the files in place go straight to the rewrite, and only
        // the missing ones wait for the seeding and get a second look after it.
        QSet<QString> present;
        QStringList missing;
        for (const QString &name : names) {
            if (present.contains(name) || missing.contains(name)) continue;
            if (isValidRuleSetFile(joinPath(*folder, name)))
                present.insert(name);
            else
                missing.append(name);
        }
        if (!missing.isEmpty()) {
            co_await seedRuleSets(*folder, missing);
            for (const QString &name : missing)
                if (isValidRuleSetFile(joinPath(*folder, name))) present.insert(name);
        }

        // Looked up again: the document is the caller's and only this task changes it.
        pointAtLocalCopies(config, present);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("RuleSetHelper.rewriteRuleSets failed: ") +
                                    exceptionText(std::current_exception());
    }
}

QCoro::Task<void> RuleSetHelper::seedRuleSets(QString folder, QStringList names) {
    // Held here: a seeding of no names ends before detached returns, and forgets itself
    // on the way.
    std::optional<SharedResult<bool>> running = seeding_;
    if (!running) {
        SharedResult<bool> flight;
        seeding_ = flight;
        running = flight;
        detached(kWhat, runSeeding(folder, names, flight), flight);
    }
    co_await running->wait();
}

QCoro::Task<bool> RuleSetHelper::runSeeding(QString folder, QStringList names, SharedResult<bool> flight) {
    QPointer<RuleSetHelper> self(this);
    for (const QString &name : names) {
        // One name per turn of the loop: a long list never holds up the window.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (!self) co_return false;
        try {
            seedRuleSet(folder, assetRoot_, name);
        } catch (...) {
            // A name that cannot be seeded is skipped; the rule set stays remote.
        }
    }
    // Forgotten before the waiters resume, so a later call starts a seeding of its own.
    if (seeding_ && seeding_->sameAs(flight)) seeding_.reset();
    co_return true;
}

QCoro::Task<void> RuleSetHelper::refreshInBackground() {
    RuleSetUrlMap urls = known_;
    if (urls.isEmpty()) urls = loadRuleSetUrls();
    if (urls.isEmpty() || refreshing_) co_return;
    QPointer<RuleSetHelper> self(this);
    refreshing_ = true;
    try {
        co_await refreshRuleSets(urls);
    } catch (...) {
        // The next connection tries again.
    }
    if (self) refreshing_ = false;
}

QCoro::Task<int> RuleSetHelper::refreshRuleSets(RuleSetUrlMap urls) {
    QPointer<RuleSetHelper> self(this);
    auto folderSource = folder_;
    std::optional<QString> folder;
    if (folderSource) folder = co_await folderSource();
    if (!self || !folder || folder->isEmpty()) co_return 0;

    const qint64 now = Clock::nowMs();
    if (preferences_) {
        const qint64 last = preferences_->getInt(kLastRefreshKey).value_or(0);
        if (last > 0 && now >= last && now - last < Timings::current().ruleSetRefreshMinInterval.count()) co_return 0;
    }

    auto client = makeDownloadClient();
    int count = 0;
    bool answered = false;  // some host answered 200 or 304: the check itself worked
    for (const auto &[name, text] : urls.entries()) {
        if (!isPlainRuleSetName(name)) continue;
        const QUrl url(text, QUrl::StrictMode);
        if (!url.isValid() || url.scheme() != QLatin1String("https")) continue;
        QByteArray etag;
        if (preferences_) etag = preferences_->getString(kEtagKeyPrefix + name).value_or(QString()).toUtf8();

        QNetworkAccessManager *manager = client.get();
        const Download answer = co_await fetch(manager, url, etag);
        if (!self) co_return count;
        if (answer.status == 200 || answer.status == 304) answered = true;
        if (answer.status != 200) continue;
        if (answer.body.size() < 4 || !answer.body.startsWith("SRS")) continue;
        if (!replaceFile(joinPath(*folder, name), QStringLiteral(".new"), answer.body)) continue;
        ++count;
        try {
            rememberEtag(preferences_, name, answer);
        } catch (...) {
        }
    }
    client->clearConnectionCache();
    client.reset();

    // Only a check that reached some host counts for the day: a refresh that could not
    // reach any of them tries again on the next connection.
    if (answered && preferences_) preferences_->setInt(kLastRefreshKey, Clock::nowMs());
    co_return count;
}

}  // namespace orvo
