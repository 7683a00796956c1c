// The file side of the rule-set copies: the names a configuration's rule sets give their
// files, the checks a file passes, the seeding of one file and the rewrite of the entries
// whose file is in place. No coroutine, no network, so the preparation's fuzzer builds
// it on its own.
#include "app/vpn/rule_set_files.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtCore/QUrl>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <vector>

#include <unistd.h>

namespace orvo {

namespace {

using ojson = nlohmann::ordered_json;

const QString kSuffix = QStringLiteral(".srs");

QString joinPath(const QString &folder, const QString &name) { return folder + QLatin1Char('/') + name; }

bool isRemote(const ojson &entry) {
    if (!entry.is_object()) return false;
    const auto type = entry.find("type");
    return type != entry.end() && type->is_string() && type->get_ref<const std::string &>() == "remote";
}

std::optional<QString> urlOf(const ojson &entry) {
    if (!entry.is_object()) return std::nullopt;
    const auto url = entry.find("url");
    if (url == entry.end() || !url->is_string()) return std::nullopt;
    return QString::fromStdString(url->get_ref<const std::string &>());
}

// The "route" -> "rule_set" list of a configuration, when it has one.
template <typename Json>
Json *ruleSetList(Json &config) {
    if (!config.is_object()) return nullptr;
    const auto route = config.find("route");
    if (route == config.end() || !route->is_object()) return nullptr;
    const auto list = route->find("rule_set");
    if (list == route->end() || !list->is_array()) return nullptr;
    return &*list;
}

// The file name each entry's URL gives, read once per entry (a URL parse is the costly
// part of every look at the list), and the names that entries of different URLs share.
struct ListNames {
    std::vector<std::optional<QString>> names;
    QSet<QString> shared;
};

ListNames namesOf(const ojson &list) {
    ListNames out;
    out.names.reserve(list.size());
    QHash<QString, QString> firstUrl;
    for (const ojson &entry : list) {
        std::optional<QString> name = RuleSetHelper::ruleSetFileName(entry);
        if (name) {
            const QString url = *urlOf(entry);
            const auto seen = firstUrl.constFind(*name);
            if (seen == firstUrl.constEnd())
                firstUrl.insert(*name, url);
            else if (*seen != url)
                out.shared.insert(*name);
        }
        out.names.push_back(std::move(name));
    }
    return out;
}

// The entry's file name in the folder: the name of its URL, told apart by a digest of
// the URL when other URLs give the same name.
std::optional<QString> localName(const ojson &entry, const std::optional<QString> &name, const QSet<QString> &shared) {
    if (!name || !shared.contains(*name)) return name;
    return RuleSetHelper::digestName(*name, *urlOf(entry));
}

}  // namespace

// Writes the bytes to "<target><tempSuffix>", flushed to the disk, and renames that over
// the target, so a reader sees the old file or the new one, never a part. A failed
// rename leaves the temporary file; the next attempt overwrites it.
bool RuleSetHelper::replaceFile(const QString &target, const QString &tempSuffix, const QByteArray &bytes) {
    const QString temp = target + tempSuffix;
    QFile file(temp);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    if (file.write(bytes) != bytes.size() || !file.flush()) return false;
    if (::fsync(file.handle()) != 0) return false;
    file.close();
    return std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(target).constData()) == 0;
}

void RuleSetUrlMap::insert(const QString &name, const QString &url) {
    for (Entry &entry : entries_) {
        if (entry.first == name) {
            entry.second = url;
            return;
        }
    }
    entries_.append({name, url});
}

std::optional<QString> RuleSetUrlMap::url(const QString &name) const {
    for (const Entry &entry : entries_)
        if (entry.first == name) return entry.second;
    return std::nullopt;
}

bool RuleSetHelper::isPlainRuleSetName(const QString &name) {
    // A NUL would cut the path short in the system call.
    return name.endsWith(kSuffix) && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1String("..")) &&
           !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

std::optional<QString> RuleSetHelper::fileNameOfUrl(const QString &text) {
    if (text.isEmpty()) return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    QString path = url.path(QUrl::FullyEncoded);
    if (path.startsWith(QLatin1Char('/'))) path.remove(0, 1);
    if (path.isEmpty()) return std::nullopt;
    const QString last = path.section(QLatin1Char('/'), -1);
    const QString name = QUrl::fromPercentEncoding(last.toUtf8());
    if (!isPlainRuleSetName(name)) return std::nullopt;
    return name;
}

std::optional<QString> RuleSetHelper::ruleSetFileName(const ojson &entry) {
    if (!entry.is_object()) return std::nullopt;
    const auto url = entry.find("url");
    if (url == entry.end() || !url->is_string()) return std::nullopt;
    return fileNameOfUrl(QString::fromStdString(url->get_ref<const std::string &>()));
}

bool RuleSetHelper::isValidRuleSetFile(const QString &path) {
    QFile file(path);
    // Unbuffered: a buffered read fills a buffer of kilobytes to hand out four bytes, and
    // a preparation looks at every rule-set file of the configuration.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return false;
    const QByteArray head = file.read(4);
    file.close();
    return head.size() == 4 && head.startsWith("SRS");
}

QString RuleSetHelper::digestName(const QString &name, const QString &url) {
    const QByteArray digest = QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha256).toHex().left(8);
    return name.chopped(kSuffix.size()) + QLatin1Char('-') + QString::fromLatin1(digest) + kSuffix;
}

QSet<QString> RuleSetHelper::sharedFileNames(const ojson &config) {
    const ojson *list = ruleSetList(config);
    return list ? namesOf(*list).shared : QSet<QString>();
}

std::optional<QString> RuleSetHelper::localFileName(const ojson &entry, const QSet<QString> &shared) {
    return localName(entry, ruleSetFileName(entry), shared);
}

RuleSetUrlMap RuleSetHelper::collectRuleSetUrls(const ojson &config) {
    RuleSetUrlMap urls;
    const ojson *list = ruleSetList(config);
    if (!list) return urls;
    const ListNames names = namesOf(*list);
    for (std::size_t i = 0; i < list->size(); ++i) {
        const ojson &entry = (*list)[i];
        const auto name = localName(entry, names.names[i], names.shared);
        if (!name) continue;
        urls.insert(*name, *urlOf(entry));
    }
    return urls;
}

QStringList RuleSetHelper::remoteRuleSetNames(const ojson &config) {
    QStringList names;
    const ojson *list = ruleSetList(config);
    if (!list) return names;
    const ListNames listNames = namesOf(*list);
    for (std::size_t i = 0; i < list->size(); ++i) {
        const ojson &entry = (*list)[i];
        if (!isRemote(entry)) continue;
        if (const auto name = localName(entry, listNames.names[i], listNames.shared)) names << *name;
    }
    return names;
}

namespace {

// Points every remote rule set whose local file the predicate finds usable at it.
template <typename IsPresent>
void pointAt(ojson &config, const IsPresent &isPresent) {
    ojson *list = ruleSetList(config);
    if (!list) return;
    // Taken before any entry loses its URL.
    const ListNames names = namesOf(*list);
    for (std::size_t i = 0; i < list->size(); ++i) {
        ojson &entry = (*list)[i];
        if (!isRemote(entry)) continue;
        const auto name = localName(entry, names.names[i], names.shared);
        if (!name || !isPresent(*name)) continue;
        entry["type"] = "local";
        entry.erase("path");
        entry["path"] = (QStringLiteral("rules/") + *name).toStdString();
        entry.erase("url");
        entry.erase("download_detour");
        entry.erase("update_interval");
    }
}

}  // namespace

void RuleSetHelper::pointAtLocalCopies(ojson &config, const QString &folder) {
    pointAt(config, [&folder](const QString &name) { return isValidRuleSetFile(joinPath(folder, name)); });
}

void RuleSetHelper::pointAtLocalCopies(ojson &config, const QSet<QString> &present) {
    pointAt(config, [&present](const QString &name) { return present.contains(name); });
}

void RuleSetHelper::seedRuleSet(const QString &folder, const QString &assetRoot, const QString &name) {
    if (!isPlainRuleSetName(name)) return;
    const QString target = joinPath(folder, name);
    if (isValidRuleSetFile(target)) return;
    QFile asset(joinPath(assetRoot, name));
    if (!asset.open(QIODevice::ReadOnly)) return;
    const QByteArray bytes = asset.readAll();
    asset.close();
    if (bytes.isEmpty()) return;
    replaceFile(target, QStringLiteral(".seed"), bytes);
}

}  // namespace orvo
