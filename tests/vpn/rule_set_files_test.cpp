/*
 * Checks how a rule-set URL becomes a file name, how names and URLs are collected from a config
 * and stored, how shipped rule sets are copied into the working folder, and how remote config
 * entries turn into local ones. Plain functions are driven by tables of cases, while coroutines
 * run through runTask or spawn and the files on disk are read afterwards. A test that needs files
 * builds its own temporary folder, so no state passes from one test to the next.
 */
#include "app/service/storage/preferences.h"
#include "app/vpn/core_channel.h"
#include "app/vpn/rule_set_files.h"
#include "platform/engine/messenger.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_dir.h"
#include "tests/vpn/fake_runner.h"
#include "tests/vpn/rule_set_folder.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFileInfo>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace orvo {
namespace {

using ojson = nlohmann::ordered_json;
using test::runTask;
using test::spawn;
using test::waitUntil;

// A rule-set folder below the working folder, the shipped rule sets as a folder of the
// test, and a store.
struct Folder : test::RuleSetFolder {
    // The base class creates both folder levels. Its second argument stays true, so the helper
    // seeds from the test's assets folder until a test sets another root.
    Folder() : RuleSetFolder(QStringLiteral("working/rules")) {}
};

// The last path segment counts after percent-decoding: "a%20b.srs" gives "a b.srs", but
// "a%2Fb.srs" is refused because decoding would put a slash into the name. Query and fragment are
// dropped, and the suffix must match in case.
TEST(RuleSetFileName, TakesThePlainLastSegmentEndingSrs) {
    struct Case {
        const char *url;
        std::optional<QString> name;
    };
    const Case cases[] = {
        {"https://r.test/sets/geoip-cn.srs", QStringLiteral("geoip-cn.srs")},
        {"https://r.test/geoip-cn.srs?raw=1#top", QStringLiteral("geoip-cn.srs")},
        {"https://r.test/a%20b.srs", QStringLiteral("a b.srs")},
        {"https://r.test/.srs", QStringLiteral(".srs")},
        {"http://r.test/x.srs", QStringLiteral("x.srs")},  // named; only the refresh looks at the scheme
        {"https://r.test/sets/", std::nullopt},
        {"https://r.test", std::nullopt},
        {"https://r.test/geoip-cn.json", std::nullopt},
        {"https://r.test/geoip-cn.SRS", std::nullopt},
        {"https://r.test/srs", std::nullopt},
        {"https://r.test/a%2Fb.srs", std::nullopt},
        {"https://r.test/a%5Cb.srs", std::nullopt},
        {"https://r.test/..srs", std::nullopt},
        {"https://r.test/%2E%2E%2Fx.srs", std::nullopt},
        {"https://r.test/a%00.srs", std::nullopt},
        {"https://r.test/a b.srs", std::nullopt},  // not a URI
        {"", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(RuleSetHelper::fileNameOfUrl(QString::fromUtf8(c.url)), c.name);
        // A config entry goes through the same rules as a bare URL, so both calls must agree for
        // every row.
        EXPECT_EQ(RuleSetHelper::ruleSetFileName(ojson{{"type", "remote"}, {"url", c.url}}), c.name);
    }
    // A numeric URL, an entry without a URL and an entry that is a plain string give no name
    // instead of a JSON type exception.
    EXPECT_EQ(RuleSetHelper::ruleSetFileName(ojson{{"url", 5}}), std::nullopt);
    EXPECT_EQ(RuleSetHelper::ruleSetFileName(ojson{{"path", "rules/a.srs"}}), std::nullopt);
    EXPECT_EQ(RuleSetHelper::ruleSetFileName(ojson("https://r.test/a.srs")), std::nullopt);
}

// A file counts as a rule set from four bytes on: the three letters plus one more byte, which may
// be zero.
TEST(RuleSetFileCheck, FourBytesBeginningSrs) {
    test::TempDir dir;
    struct Case {
        const char *name;
        // No value means that no file is created, whereas an empty array creates a file of zero
        // bytes.
        std::optional<QByteArray> content;
        bool valid;
    };
    // The explicit length 4 keeps the zero byte, since a plain literal would end there and leave
    // three bytes. The space after \x01 matters too: a hex escape takes in all hex digits that
    // follow, so "\x01a" would be a single character.
    const Case cases[] = {
        {"exactly SRS", QByteArray("SRS"), false},
        {"SRS and one byte", QByteArray("SRS\x00", 4), true},
        {"a longer file", QByteArray("SRS\x01 and more"), true},
        {"another magic", QByteArray("SRX\x01"), false},
        {"empty", QByteArray(), false},
        {"missing", std::nullopt, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromUtf8(c.name));
        if (c.content) test::putFile(path, *c.content);
        EXPECT_EQ(RuleSetHelper::isValidRuleSetFile(path), c.valid);
    }
    // A folder with a fitting name must fail as well, because a path that exists is not enough.
    QDir().mkpath(dir.filePath(QStringLiteral("folder.srs")));
    EXPECT_FALSE(RuleSetHelper::isValidRuleSetFile(dir.filePath(QStringLiteral("folder.srs"))));
}

TEST(RuleSetUrls, CollectedInOrderStoredAndLoaded) {
    // Seven entries yield three URLs. The bare string, the empty URL, the missing URL and the .txt
    // file drop out, while the entry of type "local" is collected because its URL names a .srs
    // file.
    const ojson config = ojson::parse(R"({"route":{"rule_set":[
        {"type":"remote","url":"https://r.test/b.srs"},
        "not an entry",
        {"type":"local","url":"https://r.test/a.srs"},
        {"type":"remote","url":"https://mirror.test/b.srs"},
        {"type":"remote","url":""},
        {"type":"remote"},
        {"type":"remote","url":"https://r.test/c.txt"}]}})");
    const RuleSetUrlMap urls = RuleSetHelper::collectRuleSetUrls(config);
    // "b.srs" of two hosts: each URL gets a file of its own.
    ASSERT_EQ(urls.size(), 3);
    // Both clashing names carry a suffix derived from their URL, the first one included, so a file
    // name doesn't depend on which entry comes first.
    EXPECT_EQ(urls.entries()[0], std::make_pair(QStringLiteral("b-b3ac798c.srs"), QStringLiteral("https://r.test/b.srs")));
    EXPECT_EQ(urls.entries()[1], std::make_pair(QStringLiteral("a.srs"), QStringLiteral("https://r.test/a.srs")));
    EXPECT_EQ(urls.entries()[2],
              std::make_pair(QStringLiteral("b-b5fdec06.srs"), QStringLiteral("https://mirror.test/b.srs")));
    // A route or rule_set of the wrong JSON type gives an empty map rather than an exception.
    for (const char *text : {R"({"route":[]})", R"({"route":{"rule_set":{}}})", R"({})", R"([])"})
        EXPECT_TRUE(RuleSetHelper::collectRuleSetUrls(ojson::parse(text)).isEmpty()) << text;

    Folder f;
    f.helper.storeRuleSetUrls(urls);
    f.helper.storeRuleSetUrls({});  // an empty map leaves the stored one
    EXPECT_EQ(f.helper.loadRuleSetUrls(), urls);

    // What the stored text holds is taken only where names and URLs are non-empty texts,
    // and names pass the same guard as names read from a URL.
    f.preferences.setString(RuleSetHelper::kUrlsKey,
                            QStringLiteral(R"({"a.srs":"https://r.test/a.srs","":"https://r.test/x.srs","n.srs":5,)"
                                           R"("e.srs":"","../up.srs":"https://r.test/up.srs","z.srs":"https://r.test/z.srs"})"));
    const RuleSetUrlMap loaded = f.helper.loadRuleSetUrls();
    ASSERT_EQ(loaded.size(), 2);
    EXPECT_EQ(loaded.entries()[0].first, QStringLiteral("a.srs"));
    EXPECT_EQ(loaded.entries()[1].first, QStringLiteral("z.srs"));
    // "[1]" parses as JSON but is no object, so it counts as nothing stored, just like broken
    // text.
    for (const QString &bad : {QStringLiteral("not json"), QStringLiteral("[1]"), QString()}) {
        f.preferences.setString(RuleSetHelper::kUrlsKey, bad);
        EXPECT_TRUE(f.helper.loadRuleSetUrls().isEmpty()) << bad.toStdString();
    }
}

TEST(RuleSetSeeding, WritesMissingOrInvalidFilesThroughSeedAndRename) {
    Folder f;
    f.ship(QStringLiteral("fresh.srs"), "SRS\x01 fresh");
    f.ship(QStringLiteral("kept.srs"), "SRS\x01 shipped");
    f.ship(QStringLiteral("broken.srs"), "SRS\x01 repaired");
    f.ship(QStringLiteral("empty.srs"), "");
    f.ship(QStringLiteral("raw.srs"), "no header at all");
    // A valid file on the device wins over the shipped one, so a downloaded copy survives seeding.
    // The two bytes of broken.srs fail the header check and get replaced.
    test::putFile(f.inFolder(QStringLiteral("kept.srs")), "SRS\x01 on the device");
    test::putFile(f.inFolder(QStringLiteral("broken.srs")), "SR");
    // A leftover from an interrupted copy must not block the next one: it is overwritten, then
    // renamed away.
    test::putFile(f.inFolder(QStringLiteral("fresh.srs.seed")), "a stale leftover");
    // raw.srs comes last on purpose of order: it is still written after an empty asset and a name
    // without an asset, so neither ends the run.
    const QStringList names{QStringLiteral("fresh.srs"), QStringLiteral("kept.srs"), QStringLiteral("broken.srs"),
                            QStringLiteral("empty.srs"), QStringLiteral("unknown.srs"), QStringLiteral("raw.srs")};
    ASSERT_TRUE(runTask(f.helper.seedRuleSets(f.folder, names)));

    EXPECT_EQ(test::readFile(f.inFolder(QStringLiteral("fresh.srs"))), QByteArray("SRS\x01 fresh"));
    EXPECT_EQ(test::readFile(f.inFolder(QStringLiteral("kept.srs"))), QByteArray("SRS\x01 on the device"));
    EXPECT_EQ(test::readFile(f.inFolder(QStringLiteral("broken.srs"))), QByteArray("SRS\x01 repaired"));
    EXPECT_FALSE(QFileInfo::exists(f.inFolder(QStringLiteral("empty.srs"))));
    EXPECT_FALSE(QFileInfo::exists(f.inFolder(QStringLiteral("unknown.srs"))));
    // A shipped file is written as it is; only using it asks for the header.
    EXPECT_EQ(test::readFile(f.inFolder(QStringLiteral("raw.srs"))), QByteArray("no header at all"));
    EXPECT_FALSE(QFileInfo::exists(f.inFolder(QStringLiteral("fresh.srs.seed"))));
    EXPECT_FALSE(f.helper.isSeeding());

    // Copies are written beside the target and renamed over it. A directory in the way
    // blocks the rename: the directory is kept untouched and the copy remains beside it.
    f.ship(QStringLiteral("blocked.srs"), "SRS\x01 blocked");
    // The inner folder makes the target a directory that isn't empty, which a rename can't
    // replace.
    QDir().mkpath(f.inFolder(QStringLiteral("blocked.srs/inside")));
    ASSERT_TRUE(runTask(f.helper.seedRuleSets(f.folder, {QStringLiteral("blocked.srs")})));
    EXPECT_EQ(test::readFile(f.inFolder(QStringLiteral("blocked.srs.seed"))), QByteArray("SRS\x01 blocked"));
    EXPECT_TRUE(QFileInfo(f.inFolder(QStringLiteral("blocked.srs"))).isDir());
}

TEST(RuleSetSeeding, OneSeedingAtATime) {
    Folder f;
    f.ship(QStringLiteral("a.srs"), "SRS\x01 a");
    f.ship(QStringLiteral("b.srs"), "SRS\x01 b");
    int done = 0;
    spawn([&]() -> QCoro::Task<void> {
        // The list is a local of the coroutine, so it lives across the whole co_await however the
        // callee takes it.
        const QStringList names{QStringLiteral("a.srs")};
        co_await f.helper.seedRuleSets(f.folder, names);
        ++done;
    });
    // spawn runs the coroutine up to its first suspension, so the flag is already set before the
    // event loop turns.
    ASSERT_TRUE(f.helper.isSeeding());
    // A second caller waits for the running seeding and does not seed its own names.
    spawn([&]() -> QCoro::Task<void> {
        const QStringList names{QStringLiteral("b.srs")};
        co_await f.helper.seedRuleSets(f.folder, names);
        EXPECT_TRUE(QFileInfo::exists(f.inFolder(QStringLiteral("a.srs"))));
        EXPECT_FALSE(QFileInfo::exists(f.inFolder(QStringLiteral("b.srs"))));
        ++done;
    });
    // Both coroutines hold references to f and done, so the test must not leave this scope before
    // both have ended.
    ASSERT_TRUE(waitUntil([&] { return done == 2; }));
    EXPECT_FALSE(f.helper.isSeeding());
    // The next call seeds again.
    ASSERT_TRUE(runTask(f.helper.seedRuleSets(f.folder, {QStringLiteral("b.srs")})));
    EXPECT_EQ(test::readFile(f.inFolder(QStringLiteral("b.srs"))), QByteArray("SRS\x01 b"));
}

TEST(RuleSetSeeding, ShippedRuleSetsAreValidAndSeedFromTheResources) {
    QStringList shipped;
    for (QDirIterator it(RuleSetHelper::kDefaultAssetRoot); it.hasNext();) {
        const QString path = it.next();
        // fileName() belongs to the entry that next() has just stepped to, so it is read after
        // that call.
        shipped << it.fileName();
        EXPECT_TRUE(RuleSetHelper::isValidRuleSetFile(path)) << path.toStdString();
        EXPECT_TRUE(RuleSetHelper::isPlainRuleSetName(it.fileName())) << path.toStdString();
    }
    // Without this check an empty asset root would pass, as the loop would test nothing.
    ASSERT_FALSE(shipped.isEmpty());

    Folder f;
    f.helper.setAssetRoot(RuleSetHelper::kDefaultAssetRoot);
    ASSERT_TRUE(runTask(f.helper.seedRuleSets(f.folder, shipped)));
    for (const QString &name : shipped)
        EXPECT_TRUE(RuleSetHelper::isValidRuleSetFile(f.inFolder(name))) << name.toStdString();
}

TEST(RuleSetRewrite, TheFolderComesFromTheRunner) {
    platform::Messenger messenger;
    test::FakeRunner runner(&messenger);
    CoreChannel core(&messenger);
    test::TempDir dir;
    // The helper has no folder of its own here and learns this path through the channel.
    runner.ruleSetDir = dir.path();
    test::putFile(dir.filePath(QStringLiteral("cn.srs")), "SRS\x01 cn");
    RuleSetHelper helper(&core, nullptr);
    // This folder is never created, so nothing can be seeded and ads.srs stays missing.
    helper.setAssetRoot(dir.filePath(QStringLiteral("no-assets")));

    // Asked once; the kept answer serves every later connect.
    for (int connect = 0; connect < 3; ++connect) {
        SCOPED_TRACE(connect);
        // The rewrite edits the config in place, so each round needs a fresh one.
        ojson config = ojson::parse(R"({"route":{"rule_set":[{"type":"remote","url":"https://r.test/cn.srs"},
                                                             {"type":"remote","url":"https://r.test/ads.srs"}]}})");
        ASSERT_TRUE(runTask(helper.rewriteRuleSets(config)));
        // Only the entry whose file exists becomes local, and its path is "rules/cn.srs", not the
        // absolute folder. The text comparison also fixes the key order, which ordered_json keeps.
        EXPECT_EQ(config.dump(), R"({"route":{"rule_set":[{"type":"local","path":"rules/cn.srs"},)"
                                 R"({"type":"remote","url":"https://r.test/ads.srs"}]}})");
    }
    EXPECT_EQ(runner.count(QStringLiteral("getRuleSetDir")), 1);

    // A runner without a folder: nothing changes.
    platform::Messenger otherMessenger;
    // This runner's ruleSetDir is left unset, and its own messenger keeps the first runner from
    // answering.
    test::FakeRunner otherRunner(&otherMessenger);
    CoreChannel otherCore(&otherMessenger);
    RuleSetHelper without(&otherCore, nullptr);
    ojson other = ojson::parse(R"({"route":{"rule_set":[{"type":"remote","url":"https://r.test/cn.srs"}]}})");
    const std::string before = other.dump();
    ASSERT_TRUE(runTask(without.rewriteRuleSets(other)));
    EXPECT_EQ(other.dump(), before);
}

}  // namespace
}  // namespace orvo
