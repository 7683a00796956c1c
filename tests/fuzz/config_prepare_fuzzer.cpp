// libFuzzer entry for the preparation of the served proxy configuration before a start:
// the codec (strict base64 of strict UTF-8 JSON within the outside-JSON caps), the
// selector defaults, the node order (none, one that hands its input back, one that
// throws, or the reorder planner with verdicts from the input), the rule-set stage with
// seeding into a rule-set folder of its own, and the graph check. The stages are chained
// as the preparation chains them. Besides crashes, leaks and undefined behaviour it stops
// on a broken promise: a failed stage that does not hand its input on unchanged, an
// output that is not compact JSON that reads back, a stage that changes more than its
// own members, a second preparation that changes the first one's output, a rewrite that
// adds a graph issue, or a file written anywhere but the rule-set folder.
//
// Input: the configuration text, then (taken from the end) the choices of the run.

#include "app/service/core/outside_json.h"
#include "app/vpn/config_graph_check.h"
#include "app/vpn/config_helper.h"
#include "app/vpn/outbound_index.h"
#include "app/vpn/reorder_planner.h"
#include "app/vpn/rule_set_files.h"

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QString>

#include <fuzzer/FuzzedDataProvider.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

using namespace orvo;
using json = nlohmann::ordered_json;

namespace {

// The run's temporary folder, removed also when a promise breaks.
QString temporaryRoot;

void expect(bool condition, const char *what) {
    if (condition) return;
    std::fprintf(stderr, "broken promise: %s\n", what);
    if (!temporaryRoot.isEmpty()) QDir(temporaryRoot).removeRecursively();
    std::abort();
}

// ---- the rule-set folder ------------------------------------------------------------

// <root>/a/b/rules is the rule-set folder and <root>/a/b/assets the shipped rule sets: a
// name that climbs out of the folder lands somewhere under <root>, where the check below
// sees it.
struct Device {
    QString root, folder, assets;
    std::map<QString, QByteArray> shipped;
    const QDateTime shippedAt = QDateTime::fromSecsSinceEpoch(1700000000);

    Device() {
        // A memory file system when there is one: seeding flushes every file it writes.
        const QString base = QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm")
                                                                                : QDir::tempPath();
        QByteArray pattern = QFile::encodeName(base + QStringLiteral("/config-prepare-fuzz-XXXXXX"));
        expect(::mkdtemp(pattern.data()) != nullptr, "no temporary folder");
        root = QFile::decodeName(pattern);
        temporaryRoot = root;
        folder = root + QStringLiteral("/a/b/rules");
        assets = root + QStringLiteral("/a/b/assets");
        for (const QString &path : {folder, assets}) expect(QDir().mkpath(path), "no folder");
        shipped = {
            {QStringLiteral("geoip-cn.srs"), QByteArray("SRS\x01geoip-cn", 12)},
            {QStringLiteral("geosite-cn.srs"), QByteArray("SRS\x01geosite-cn", 14)},
            {QStringLiteral("geosite-ads.srs"), QByteArray("SRS\x01""ads", 7)},
            {QStringLiteral("bad.srs"), QByteArray("XRS\x01 not a rule set")},
            {QStringLiteral("short.srs"), QByteArray("SR")},
            {QStringLiteral("empty.srs"), QByteArray()},
            {QStringLiteral(".srs"), QByteArray("SRS\x01 hidden", 11)},
        };
        for (const auto &[name, bytes] : shipped) {
            QFile file(assets + QLatin1Char('/') + name);
            expect(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush(), "no asset");
            expect(file.setFileTime(shippedAt, QFileDevice::FileModificationTime), "no asset time");
        }
    }
    ~Device() { QDir(root).removeRecursively(); }

    // The folder as a run begins: empty, or with one file of its own that seeding must
    // keep ("mine.srs", shipped nowhere) and one invalid copy that seeding must replace.
    void reset(bool withFiles) {
        const QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString &name : names) {
            const QString path = folder + QLatin1Char('/') + name;
            if (!QFile::remove(path)) QDir(path).removeRecursively();
        }
        if (!withFiles) return;
        write(QStringLiteral("mine.srs"), QByteArray("SRS\x02 mine", 9));
        write(QStringLiteral("geosite-cn.srs"), QByteArray("XRS stale"));
    }

    void write(const QString &name, const QByteArray &bytes) const {
        QFile file(folder + QLatin1Char('/') + name);
        expect(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size(), "cannot place a file");
    }

    QByteArray read(const QString &path) const {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Everything under the root but the rule-set folder is as it was made; in the folder
    // there are plain files only, each the shipped copy or one the run began with.
    void checkNothingWrittenElsewhere(bool withFiles) const {
        QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        const std::set<QString> expectedDirs = {root + QStringLiteral("/a"), root + QStringLiteral("/a/b"), folder, assets};
        while (it.hasNext()) {
            const QString path = it.next();
            const QFileInfo info = it.fileInfo();
            if (info.isDir() && !info.isSymLink()) {
                expect(expectedDirs.count(path) == 1, "a folder was made outside the plan");
                continue;
            }
            const QString dir = info.absolutePath();
            const QString name = info.fileName();
            if (dir == assets) {
                // Seeding only reads them: the size and time they were made with will do.
                const auto s = shipped.find(name);
                expect(s != shipped.end() && info.size() == s->second.size() && info.lastModified() == shippedAt,
                       "a shipped rule set was changed or added to");
                continue;
            }
            expect(dir == folder, "a file was written outside the rule-set folder");
            expect(!info.isSymLink(), "a link in the rule-set folder");
            if (withFiles && name == QLatin1String("mine.srs")) {
                expect(read(path) == QByteArray("SRS\x02 mine", 9), "a valid file of the folder was replaced");
                continue;
            }
            if (withFiles && name == QLatin1String("geosite-cn.srs") && read(path) == QByteArray("XRS stale")) continue;
            const auto s = shipped.find(name);
            expect(s != shipped.end(), "a file in the rule-set folder that was never shipped");
            expect(read(path) == s->second, "a seeded file is not the shipped copy");
        }
    }
};

Device &device() {
    static Device d;
    return d;
}

// ---- JSON helpers -------------------------------------------------------------------

std::optional<json> decoded(const QString &config) {
    try {
        return ConfigHelper::decodeConfig(config);
    } catch (const FormatError &) {
        return std::nullopt;
    }
}

// A stage's output reads back and is its own compact form.
json checkCompact(const QString &output, const char *what) {
    const auto document = decoded(output);
    expect(document.has_value(), what);
    expect(ConfigHelper::encodeConfig(*document) == output, "an output that is not compact JSON in padded base64");
    return *document;
}

bool selectorTagged(const json &outbound, const char *tag) {
    return outbound.is_object() && outbound.value("tag", json()) == tag && outbound.value("type", json()) == "selector";
}

// What the selector stage may not touch: the document without the two selectors'
// "default" members.
json withoutSelectorDefaults(json document) {
    if (!document.contains("outbounds") || !document["outbounds"].is_array()) return document;
    for (auto &outbound : document["outbounds"])
        if (selectorTagged(outbound, ConfigHelper::kZoneSelectorTag) ||
            selectorTagged(outbound, ConfigHelper::kDomesticSplitTag))
            outbound.erase("default");
    return document;
}

bool outboundsWellFormed(const json &document) {
    const auto outbounds = document.find("outbounds");
    if (outbounds == document.end()) return true;
    if (!outbounds->is_array()) return false;
    for (const auto &outbound : *outbounds)
        if (!outbound.is_object()) return false;
    return true;
}

std::vector<std::string> issuesOf(const json &document) {
    const auto issues = ConfigGraphCheck::issues(document);
    for (const auto &issue : issues) expect(!issue.empty(), "an empty issue text");
    // The check reads values, not text: the same document read back has the same issues.
    const auto again = ConfigGraphCheck::issues(json::parse(document.dump()));
    expect(again == issues, "the graph check differs on the same document read back");
    return issues;
}

void expectNoNewIssue(const json &before, const json &after, const char *what) {
    const auto old = issuesOf(before);
    const std::multiset<std::string> known(old.begin(), old.end());
    for (const auto &issue : issuesOf(after)) expect(known.count(issue) > 0, what);
}

// ---- the stages ---------------------------------------------------------------------

struct Choices {
    bool global = false;
    std::optional<QString> zone;
    int order = 0;  // 0 none, 1 hands its input back, 2 throws, 3 the reorder planner
    int stage = 0;
    bool blockJapan = false;
    std::uint64_t verdictSeed = 0;
};

QString selectorStage(const QString &input, const Choices &choices) {
    const QString output = ConfigHelper::applySelectorDefaults(input, choices.global, choices.zone);
    const auto in = decoded(input);
    if (!in || !outboundsWellFormed(*in)) {
        expect(output == input, "a failed selector stage changed its input");
        return output;
    }
    const json out = checkCompact(output, "the selector stage's output does not read back");
    expect(withoutSelectorDefaults(out) == withoutSelectorDefaults(*in), "the selector stage changed more than defaults");
    const std::string zone = choices.zone && !choices.zone->isEmpty() ? choices.zone->toStdString() : "auto";
    if (out.contains("outbounds")) {
        for (const auto &outbound : out["outbounds"]) {
            if (selectorTagged(outbound, ConfigHelper::kZoneSelectorTag))
                expect(outbound.value("default", json()) == zone, "the zone selector does not point at the zone");
            else if (selectorTagged(outbound, ConfigHelper::kDomesticSplitTag))
                expect(outbound.value("default", json()) ==
                           (choices.global ? ConfigHelper::kZoneSelectorTag : ConfigHelper::kDirectTag),
                       "the domestic split does not follow the routing mode");
        }
    }
    expect(ConfigHelper::applySelectorDefaults(output, choices.global, choices.zone) == output,
           "the selector stage is not stable on its own output");
    return output;
}

std::uint64_t nextRandom(std::uint64_t &state) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

// The urltest member lists sorted: all a reorder may change.
json withSortedUrltestMembers(json document) {
    for (auto &outbound : document["outbounds"]) {
        if (!outbound.is_object() || outbound.value("type", json()) != "urltest") continue;
        if (!outbound.contains("outbounds") || !outbound["outbounds"].is_array()) continue;
        std::vector<std::string> texts;
        for (const auto &m : outbound["outbounds"]) texts.push_back(m.dump());
        std::sort(texts.begin(), texts.end());
        json sorted = json::array();
        for (const auto &t : texts) sorted.push_back(json::parse(t));
        outbound["outbounds"] = std::move(sorted);
    }
    return document;
}

// As the node selection orders the nodes for a connect, with verdicts from the input:
// every refusal hands the text back.
QString plannerOrder(const QString &text, const Choices &choices) {
    const auto config = decoded(text);
    if (!config) return text;
    std::optional<OutboundIndex> index;
    try {
        index = OutboundIndex::parse(*config);
    } catch (const OutboundParseError &) {
        return text;
    }
    if (!index || index->nodes.empty()) return text;

    std::uint64_t state = choices.verdictSeed | 1;
    std::map<std::string, NodeLatency> verdicts;
    for (const auto &node : index->nodes) {
        const auto r = nextRandom(state);
        if (r % 4 == 0) continue;
        verdicts[node.probeKey()] = r % 4 == 1 ? NodeLatency{false, std::nullopt}
                                               : NodeLatency{true, int((r >> 8) % 800)};
    }
    const std::string entry = choices.zone && !choices.zone->isEmpty() ? choices.zone->toStdString() : "auto";
    const bool blockJapan = choices.blockJapan;
    const ReorderPlanner::LockPredicate locked = [blockJapan](const std::string &tag) {
        return isLockedGroup(tag, [blockJapan](const QString &code) { return blockJapan && code == QLatin1String("JP"); });
    };
    const ReorderPlan plan = ReorderPlanner::plan(entry, locked, choices.stage, *index, verdicts);
    if (!plan.ok) return text;
    for (const auto &tag : plan.promoted) expect(!plan.failed.count(tag), "a node both promoted and failed");
    const auto before = std::make_shared<const json>(*config);
    const auto rewritten = applyReorder(before, plan);
    if (!rewritten || rewritten == before) return text;
    expectNoNewIssue(*before, *rewritten, "the node order added a graph issue");
    expect(withSortedUrltestMembers(*rewritten) == withSortedUrltestMembers(*before),
           "the node order changed more than urltest member order");
    return QString::fromLatin1(QByteArray::fromStdString(rewritten->dump()).toBase64());
}

QString orderStage(const QString &selected, const Choices &choices) {
    // The preparation's own fallback: a node order that throws leaves the text as it was.
    try {
        switch (choices.order) {
        case 1: return selected;
        case 2: throw std::runtime_error("planner broke");
        case 3: return plannerOrder(selected, choices);
        default: return selected;
        }
    } catch (const std::runtime_error &) {
        return selected;
    }
}

// The rule-set stage as the preparation runs it: the URLs are collected, the remote
// rule sets seeded into the folder and the entries whose file is there made local.
QString ruleSetStage(const QString &input) {
    std::optional<json> document = decoded(input);
    if (!document) return input;
    const json before = *document;
    const RuleSetUrlMap urls = RuleSetHelper::collectRuleSetUrls(*document);
    std::set<QString> names;
    for (const auto &[name, url] : urls.entries()) {
        expect(RuleSetHelper::isPlainRuleSetName(name), "a collected name that is not plain");
        expect(names.insert(name).second, "a collected name twice");
        expect(!url.isEmpty(), "a collected name without a URL");
    }
    const QStringList remote = RuleSetHelper::remoteRuleSetNames(*document);
    if (!remote.isEmpty()) {
        for (const QString &name : remote) {
            expect(RuleSetHelper::isPlainRuleSetName(name), "a remote name that is not plain");
            RuleSetHelper::seedRuleSet(device().folder, device().assets, name);
        }
        RuleSetHelper::pointAtLocalCopies(*document, device().folder);
    }
    const QString output = ConfigHelper::encodeConfig(*document);
    const json out = checkCompact(output, "the rule-set stage's output does not read back");
    expectNoNewIssue(before, out, "the rule-set stage added a graph issue");

    // Only rule-set entries change, and only from remote to a local copy that is there.
    json outRest = out, beforeRest = before;
    const json *entries = nullptr;
    const json *original = nullptr;
    if (out.contains("route") && out.at("route").is_object() && out.at("route").contains("rule_set")) {
        entries = &out.at("route").at("rule_set");
        original = &before.at("route").at("rule_set");
        outRest["route"].erase("rule_set");
        beforeRest["route"].erase("rule_set");
    }
    expect(outRest == beforeRest, "the rule-set stage changed more than rule sets");
    if (entries && entries->is_array()) {
        expect(original->is_array() && original->size() == entries->size(), "rule-set entries added or lost");
        const QSet<QString> shared = RuleSetHelper::sharedFileNames(before);
        for (std::size_t i = 0; i < entries->size(); ++i) {
            const json &now = (*entries)[i];
            const json &was = (*original)[i];
            const auto name = RuleSetHelper::localFileName(was, shared);
            const bool remote = was.is_object() && was.value("type", json()) == "remote";
            const bool present =
                name && RuleSetHelper::isValidRuleSetFile(device().folder + QLatin1Char('/') + *name);
            if (!remote || !present) {
                expect(now == was, "a rule set changed that had no local copy");
                continue;
            }
            json local = was;
            for (const char *key : {"url", "download_detour", "update_interval", "path"}) local.erase(key);
            local["type"] = "local";
            local["path"] = (QStringLiteral("rules/") + *name).toStdString();
            expect(now == local, "a rule set with a local copy is not the local entry");
        }
    }
    return output;
}

QString prepare(const QString &config, const Choices &choices) {
    const QString selected = selectorStage(config, choices);
    const QString ordered = orderStage(selected, choices);
    return ruleSetStage(ordered);
}

// The same chain without the stage checks, for the second preparation: its input is the
// first one's checked output, and what counts is that nothing changes.
QString prepareAgain(const QString &config, const Choices &choices) {
    const QString selected = ConfigHelper::applySelectorDefaults(config, choices.global, choices.zone);
    auto document = decoded(selected);
    if (!document) return selected;
    const QStringList remote = RuleSetHelper::remoteRuleSetNames(*document);
    for (const QString &name : remote) RuleSetHelper::seedRuleSet(device().folder, device().assets, name);
    if (!remote.isEmpty()) RuleSetHelper::pointAtLocalCopies(*document, device().folder);
    return ConfigHelper::encodeConfig(*document);
}

}  // namespace

// Qt is built without frame pointers, so allocation stacks that pass through it come out
// garbled and nearly all different, and keeping them costs more with every run. The
// allocation site and its caller are enough here; to see whole stacks for a finding, run
// its input again with ASAN_OPTIONS=malloc_context_size=30.
extern "C" const char *__asan_default_options() { return "malloc_context_size=2"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::uint8_t flags = input.ConsumeIntegral<std::uint8_t>();
    Choices choices;
    const bool wrap = flags & 0x01;         // the text is JSON to wrap in base64 first
    const bool utf8 = flags & 0x02;         // the text read as UTF-8 (else Latin-1)
    choices.global = flags & 0x04;
    const int zone = (flags >> 3) & 0x03;   // none, empty, "JP", "auto"
    choices.order = (flags >> 5) & 0x03;
    const bool withFiles = flags & 0x80;
    const std::uint8_t more = input.ConsumeIntegral<std::uint8_t>();
    choices.stage = more % 3;
    choices.blockJapan = more & 0x04;
    choices.verdictSeed = input.ConsumeIntegral<std::uint64_t>();
    const QString zones[] = {QString(), QString(""), QStringLiteral("JP"), QStringLiteral("auto")};
    if (zone > 0) choices.zone = zones[zone];

    const std::string rest = input.ConsumeRemainingBytesAsString();
    const QByteArray bytes(rest.data(), qsizetype(rest.size()));
    const QString config = wrap  ? QString::fromLatin1(bytes.toBase64())
                           : utf8 ? QString::fromUtf8(bytes)
                                  : QString::fromLatin1(bytes);

    Device &d = device();
    d.reset(withFiles);
    const QString prepared = prepare(config, choices);
    // A node order that hands its input back: a second preparation changes nothing more.
    if (choices.order != 3)
        expect(prepareAgain(prepared, choices) == prepared, "a second preparation changed the first one's output");
    d.checkNothingWrittenElsewhere(withFiles);
    return 0;
}
