#pragma once

#include "app/service/core/shared_result.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <utility>

namespace orvo {

class CoreChannel;
class DornProvider;
class Preferences;

// File name -> URL, in the order the names were first seen.
class RuleSetUrlMap {
public:
    using Entry = std::pair<QString, QString>;

    // A name already present keeps its place and takes the new URL.
    void insert(const QString &name, const QString &url);
    std::optional<QString> url(const QString &name) const;
    const QList<Entry> &entries() const { return entries_; }
    bool isEmpty() const { return entries_.isEmpty(); }
    qsizetype size() const { return entries_.size(); }
    bool operator==(const RuleSetUrlMap &) const = default;

private:
    QList<Entry> entries_;
};

// Keeps local copies of the rule sets the proxy configuration routes by, in the folder
// the runner provides: seeds it from the rule sets shipped with the application, points
// the configuration's remote rule sets at the copies that are there, and refreshes the
// copies over HTTPS at most once a day. One object for the whole process; it lives
// longer than every coroutine it starts. Nothing here raises an error to its callers.
class RuleSetHelper : public QObject {
    Q_OBJECT
public:
    // Where the rule-set folder is; nothing when the runner has none.
    using FolderSource = std::function<QCoro::Task<std::optional<QString>>()>;

    static inline const QString kUrlsKey = QStringLiteral("ruleset_urls_json");
    static inline const QString kLastRefreshKey = QStringLiteral("ruleset_last_refresh_ms");
    static inline const QString kEtagKeyPrefix = QStringLiteral("ruleset_etag_");
    // The rule sets shipped with the application, as Qt resources.
    static inline const QString kDefaultAssetRoot = QStringLiteral(":/assets/rules");
    // A downloaded rule set longer than this is refused unread.
    static constexpr qint64 kMaxDownloadBytes = 8 * 1024 * 1024;

    // The folder comes from the core channel (asked once per process). Preferences may
    // be null: then there is no daily gate, no ETag and no stored URL map.
    RuleSetHelper(CoreChannel *core, Preferences *preferences, QObject *parent = nullptr);
    RuleSetHelper(FolderSource folder, Preferences *preferences, QObject *parent = nullptr);
    ~RuleSetHelper() override;

    // Hands the tunnel state holder the refresh it starts once per connection.
    void start(DornProvider *dorn);

    // Where seeding looks for "<name>" (tests point it elsewhere).
    void setAssetRoot(const QString &root) { assetRoot_ = root; }

    // The file name a rule-set entry's "url" names: the last path segment, decoded,
    // when it is a plain name ending ".srs".
    static std::optional<QString> ruleSetFileName(const nlohmann::ordered_json &entry);
    static std::optional<QString> fileNameOfUrl(const QString &url);
    // The guard every name passes before it becomes part of a path.
    static bool isPlainRuleSetName(const QString &name);
    // At least 4 bytes, beginning with "SRS".
    static bool isValidRuleSetFile(const QString &path);
    // Two rule sets whose URLs end in the same name ("geosite/cn.srs", "geoip/cn.srs")
    // must not overwrite each other's file, whatever their order: a name that different
    // URLs of the configuration share becomes, for each of them, the name with the first
    // 8 hex digits of the URL's SHA-256 ("cn-1a2b3c4d.srs"). A name of one URL stays
    // plain, so the shipped rule sets still seed it.
    static QString digestName(const QString &name, const QString &url);
    // The plain names that different URLs of the configuration's rule sets share.
    static QSet<QString> sharedFileNames(const nlohmann::ordered_json &config);
    // The name of the entry's local file, given the configuration's shared names.
    static std::optional<QString> localFileName(const nlohmann::ordered_json &entry, const QSet<QString> &shared);
    // Every rule-set entry of "route" -> "rule_set" with a URL that names a file, by the
    // local file name.
    static RuleSetUrlMap collectRuleSetUrls(const nlohmann::ordered_json &config);
    // The local file names of the remote rule sets, in their order (a name may repeat).
    static QStringList remoteRuleSetNames(const nlohmann::ordered_json &config);
    // Points every remote rule set whose file in the folder is valid at "rules/<name>",
    // in place; the others stay as they are.
    static void pointAtLocalCopies(nlohmann::ordered_json &config, const QString &folder);
    // The same for the local file names already found valid in the folder.
    static void pointAtLocalCopies(nlohmann::ordered_json &config, const QSet<QString> &present);
    // Copies the shipped "<name>" into the folder unless a valid copy is there. A name
    // that is not plain, or that was not shipped, is passed over; writes nothing else.
    static void seedRuleSet(const QString &folder, const QString &assetRoot, const QString &name);

    // The map of the configuration prepared last (replaced also by an empty one).
    const RuleSetUrlMap &knownUrls() const { return known_; }
    void setKnownUrls(RuleSetUrlMap urls) { known_ = std::move(urls); }

    // Writes a non-empty map to the preferences; errors are ignored.
    void storeRuleSetUrls(const RuleSetUrlMap &urls);
    // The stored map; empty when there is none or it cannot be read.
    RuleSetUrlMap loadRuleSetUrls() const;

    // Turns the remote rule sets whose files are in the folder (after seeding) into
    // local ones, in place. The document must stay alive until the task ends.
    QCoro::Task<void> rewriteRuleSets(nlohmann::ordered_json &config);
    // Copies shipped rule sets that the folder lacks into it. Single flight: a call while
    // one runs waits for that one and seeds nothing of its own.
    QCoro::Task<void> seedRuleSets(QString folder, QStringList names);
    bool isSeeding() const { return seeding_.has_value(); }

    // The refresh of the known (or else the stored) map; one at a time, never fails.
    QCoro::Task<void> refreshInBackground();
    bool isRefreshing() const { return refreshing_; }
    // Downloads newer copies of the files; answers how many it replaced.
    QCoro::Task<int> refreshRuleSets(RuleSetUrlMap urls);

private:
    // Writes through "<target><tempSuffix>" and a rename; false when any step fails.
    static bool replaceFile(const QString &target, const QString &tempSuffix, const QByteArray &bytes);
    QCoro::Task<bool> runSeeding(QString folder, QStringList names, SharedResult<bool> flight);

    FolderSource folder_;
    Preferences *preferences_;
    QString assetRoot_ = kDefaultAssetRoot;
    RuleSetUrlMap known_;
    std::optional<SharedResult<bool>> seeding_;
    bool refreshing_ = false;
};

}  // namespace orvo
