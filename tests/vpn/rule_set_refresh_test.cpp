/*
 * Runs the download side of the rule sets against a local service double: requests go out, answers
 * decide which files and ETags change, and one shared stamp limits the refresh to once a day. The
 * fixture joins the temporary folder, the store and the helper with the double, so a test sets
 * routes, calls refresh and then looks at the disk, the store and the request log. The stamp
 * outlives a refresh within a test, so a second refresh needs it removed first. The last tests
 * cover the way from a config to its files and the start of a refresh in the background.
 */
#include "app/service/core/clock.h"
#include "app/service/storage/preferences.h"
#include "app/service/core/timings.h"
#include "app/vpn/config_helper.h"
#include "app/vpn/core_channel.h"
#include "app/vpn/dorn_provider.h"
#include "app/vpn/rule_set_files.h"
#include "platform/engine/messenger.h"
#include "tests/support/run_task.h"
#include "tests/support/scoped_timings.h"
#include "tests/support/service_double.h"
#include "tests/vpn/fake_runner.h"
#include "tests/vpn/rule_set_folder.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace orvo {
namespace {

using test::DoubleReply;
using test::runTask;

// Milliseconds, the unit of Clock::nowMs and of the stored stamp.
constexpr qint64 kHour = 3'600'000;

// Adds one ETag header per list element: an empty list sends none, and two elements send the
// header twice.
DoubleReply ruleSet(const QByteArray &body, QList<QByteArray> etags = {}, int status = 200) {
    DoubleReply reply = DoubleReply::text(body, "application/octet-stream", status);
    for (const QByteArray &etag : etags) reply.headers.append({"ETag", etag});
    return reply;
}

// A rule-set folder without shipped rule sets, refreshed from the service double.
struct RefreshFixture : ::testing::Test, test::RuleSetFolder {
    test::ScopedTimings timings{Timings()};
    test::ScopedClockOffset clock;
    test::ServiceDouble service;

    // With false, no assets folder is made and the helper's asset root is left alone, so files
    // come from downloads or from the test itself.
    RefreshFixture() : RuleSetFolder(QStringLiteral("rules"), false) {}

    // The check sits here and not in the constructor because a fatal assertion needs a function
    // returning void, and its failure keeps the test body from running.
    void SetUp() override {
        ASSERT_TRUE(service.error().isEmpty()) << service.error().toStdString();
        service.install();
    }

    // The file name is part of the key, so each file has an ETag of its own.
    std::optional<QString> etag(const QString &name) const {
        return preferences.getString(RuleSetHelper::kEtagKeyPrefix + name);
    }
    // One stamp covers the whole refresh, not a single file.
    std::optional<qint64> stamp() const { return preferences.getInt(RuleSetHelper::kLastRefreshKey); }
    // Gives the number of files replaced, or -1 if the task brings no result within 30 seconds, a
    // value that no test expects.
    int refresh(const RuleSetUrlMap &urls) {
        const auto count = runTask(helper.refreshRuleSets(urls), 30s);
        EXPECT_TRUE(count.has_value());
        return count.value_or(-1);
    }
};

RuleSetUrlMap mapOf(std::initializer_list<std::pair<const char *, const char *>> entries) {
    RuleSetUrlMap urls;
    for (const auto &[name, url] : entries) urls.insert(QString::fromUtf8(name), QString::fromUtf8(url));
    return urls;
}

TEST_F(RefreshFixture, AtMostOncePerDay) {
    service.route("GET", QStringLiteral("/cn.srs"), ruleSet("SRS\x01 new"));
    const RuleSetUrlMap urls = mapOf({{"cn.srs", "https://rules.test/cn.srs"}});
    struct Case {
        const char *name;
        // Age of the stamp in milliseconds. No value means no stamp at all, and a negative age
        // puts it in the future.
        std::optional<qint64> lastRefreshAgo;
        bool sends;
    };
    // The day's limit lies between the rows for 23 and 25 hours. A future stamp must not hold back
    // the refresh, or a clock set back would stop it until time had caught up.
    const Case cases[] = {
        {"never refreshed", std::nullopt, true},
        {"23 hours ago", 23 * kHour, false},
        {"25 hours ago", 25 * kHour, true},
        {"a stamp in the future (clock set back)", -kHour, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // All rows share one double, so requests of the previous row would otherwise be counted
        // again.
        service.clearLog();
        // For the last row this is now minus -3,600,000, which is one hour ahead.
        if (c.lastRefreshAgo) preferences.setInt(RuleSetHelper::kLastRefreshKey, Clock::nowMs() - *c.lastRefreshAgo);
        else preferences.remove(RuleSetHelper::kLastRefreshKey);
        const qint64 before = Clock::nowMs();
        // The file from an earlier row is still there, yet the count is 1 again: a valid 200
        // answer replaces a file that is already valid.
        EXPECT_EQ(refresh(urls), c.sends ? 1 : 0);
        EXPECT_EQ(service.requests().size(), c.sends ? 1 : 0);
        if (c.sends) {
            EXPECT_GE(stamp().value_or(0), before);
        }
    }
}

TEST_F(RefreshFixture, AnswersDecideFileAndEtag) {
    // An answer per file; every file starts as an old copy with a known ETag.
    struct Case {
        const char *name;
        DoubleReply reply;
        // Whether the answer's body takes the place of the old copy. It is separate from the ETag,
        // which can go while the file is replaced.
        bool replaced;
        std::optional<QString> etagAfter;
    };
    // An answer without an ETag, or with an empty one, removes the stored tag, because the old tag
    // no longer describes the new content. A 304 changes neither file nor tag, even if it carries
    // a new tag. The 404 has a valid header in its body and is still refused, so the status counts
    // as well as the content.
    const Case cases[] = {
        {"fresh.srs", ruleSet("SRS\x01 fresh", {"\"v2\""}), true, QStringLiteral("\"v2\"")},
        {"weak.srs", ruleSet("SRS\x01 weak", {"W/\"w2\""}), true, QStringLiteral("W/\"w2\"")},
        {"untagged.srs", ruleSet("SRS\x01 untagged"), true, std::nullopt},
        {"emptytag.srs", ruleSet("SRS\x01 empty tag", {""}), true, std::nullopt},
        {"twotags.srs", ruleSet("SRS\x01 two tags", {"\"a\"", "\"b\""}), true, QStringLiteral("\"old\"")},
        {"same.srs", ruleSet("", {"\"new\""}, 304), false, QStringLiteral("\"old\"")},
        {"html.srs", ruleSet("<html>not a rule set</html>", {"\"h\""}), false, QStringLiteral("\"old\"")},
        {"short.srs", ruleSet("SRS", {"\"s\""}), false, QStringLiteral("\"old\"")},
        {"missing.srs", ruleSet("SRS\x01 error page", {"\"m\""}, 404), false, QStringLiteral("\"old\"")},
    };
    RuleSetUrlMap urls;
    for (const Case &c : cases) {
        const QString name = QString::fromUtf8(c.name);
        service.route("GET", QStringLiteral("/sets/") + name, c.reply);
        urls.insert(name, QStringLiteral("https://rules.test/sets/") + name);
        test::putFile(inFolder(name), "SRS\x01 old copy");
        // The tag is stored under the same name as the file, which makes the request for it
        // conditional.
        preferences.setString(RuleSetHelper::kEtagKeyPrefix + name, QStringLiteral("\"old\""));
    }
    // Five rows have replaced set to true. The 304 was answered but isn't counted.
    EXPECT_EQ(refresh(urls), 5);

    ASSERT_EQ(service.requests().size(), qsizetype(std::size(cases)));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromUtf8(c.name);
        // Looking up by path shows one request per file without relying on the order in which they
        // were sent.
        const auto asked = service.requestsTo("/sets/" + QByteArray(c.name));
        ASSERT_EQ(asked.size(), 1);
        EXPECT_EQ(asked[0].header("if-none-match"), QByteArray("\"old\""));
        EXPECT_EQ(test::readFile(inFolder(name)), c.replaced ? c.reply.body : QByteArray("SRS\x01 old copy"));
        // No partial download may stay beside the target, whether the answer was taken or refused.
        EXPECT_FALSE(QFileInfo::exists(inFolder(name + QStringLiteral(".new"))));
        EXPECT_EQ(etag(name), c.etagAfter);
    }
    EXPECT_TRUE(stamp().has_value());

    // Without a stored ETag the request is unconditional.
    service.clearLog();
    // The refresh above has just set the stamp, so without this line the next call would send
    // nothing.
    preferences.remove(RuleSetHelper::kLastRefreshKey);
    // This file lost its tag in the round above, as its answer carried none.
    EXPECT_EQ(refresh(mapOf({{"untagged.srs", "https://rules.test/sets/untagged.srs"}})), 1);
    ASSERT_EQ(service.requests().size(), 1);
    EXPECT_FALSE(service.requests()[0].hasHeader("if-none-match"));
}

TEST_F(RefreshFixture, OnlyHttpsIsFetchedAndOnlyAnAnswerCountsForTheDay) {
    // The route exists and would give a valid rule set, so only the http scheme can be what keeps
    // the old file in place.
    service.route("GET", QStringLiteral("/plain.srs"), ruleSet("SRS\x01 plain"));
    service.refuseHost(QStringLiteral("down.test"));
    test::putFile(inFolder(QStringLiteral("plain.srs")), "SRS\x01 old");
    // Each entry fails in its own way: two by scheme, one by a refused host and one because its
    // text is no URL.
    const RuleSetUrlMap urls = mapOf({{"plain.srs", "http://rules.test/plain.srs"},
                                      {"ftp.srs", "ftp://rules.test/ftp.srs"},
                                      {"down.srs", "https://down.test/down.srs"},
                                      {"bad.srs", "not a url at all"}});
    EXPECT_EQ(refresh(urls), 0);
    EXPECT_TRUE(service.requests().isEmpty());
    EXPECT_EQ(test::readFile(inFolder(QStringLiteral("plain.srs"))), QByteArray("SRS\x01 old"));
    // Nothing answered: the next connection tries again instead of waiting a day.
    EXPECT_FALSE(stamp().has_value());

    // One 304 is an answer: the check worked, the day counts.
    service.route("GET", QStringLiteral("/same.srs"), ruleSet("", {}, 304));
    // The four failing entries stay in the map, so one answer among failures has to be enough for
    // the stamp.
    RuleSetUrlMap withAnswer = urls;
    withAnswer.insert(QStringLiteral("same.srs"), QStringLiteral("https://rules.test/same.srs"));
    const qint64 before = Clock::nowMs();
    // The result counts replaced files, not answers, so it is 0 although the stamp is set.
    EXPECT_EQ(refresh(withAnswer), 0);
    EXPECT_GE(stamp().value_or(0), before);
    // A stored name that is no plain file name is never written.
    preferences.remove(RuleSetHelper::kLastRefreshKey);
    service.route("GET", QStringLiteral("/up.srs"), ruleSet("SRS\x01 up"));
    EXPECT_EQ(refresh(mapOf({{"../up.srs", "https://rules.test/up.srs"}})), 0);
    // The rule sets live in "rules" below the temporary folder, so "../up.srs" would land at this
    // path.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("up.srs"))));
}

TEST_F(RefreshFixture, OversizedSlowAndSilentDownloadsAreRefused) {
    // Limits a good download meets even on a busy machine, far from the stalls.
    timings.timings().ruleSetResponseHead = 1'500ms;
    timings.timings().ruleSetDownload = 3'000ms;
    // Four header bytes plus a full cap of filler make the body four bytes too long, though its
    // header is valid.
    QByteArray huge("SRS\x01");
    huge.append(QByteArray(RuleSetHelper::kMaxDownloadBytes, 'x'));
    service.route("GET", QStringLiteral("/huge.srs"), ruleSet(huge));
    service.route("GET", QStringLiteral("/silent.srs"), ruleSet("SRS\x01 silent").afterHead(20s));
    service.route("GET", QStringLiteral("/trickle.srs"), ruleSet("SRS\x01 trickle").beforeBody(20s));
    service.route("GET", QStringLiteral("/good.srs"), ruleSet("SRS\x01 good"));
    const RuleSetUrlMap urls = mapOf({{"huge.srs", "https://rules.test/huge.srs"},
                                      {"silent.srs", "https://rules.test/silent.srs"},
                                      {"trickle.srs", "https://rules.test/trickle.srs"},
                                      {"good.srs", "https://rules.test/good.srs"}});
    // Three refused downloads don't keep the fourth from being written.
    EXPECT_EQ(refresh(urls), 1);
    EXPECT_FALSE(QFileInfo::exists(inFolder(QStringLiteral("huge.srs"))));
    EXPECT_FALSE(QFileInfo::exists(inFolder(QStringLiteral("silent.srs"))));
    EXPECT_FALSE(QFileInfo::exists(inFolder(QStringLiteral("trickle.srs"))));
    EXPECT_EQ(test::readFile(inFolder(QStringLiteral("good.srs"))), QByteArray("SRS\x01 good"));

    // A body of exactly the cap is taken, however long its transfer takes here.
    timings.timings().ruleSetDownload = 60s;
    QByteArray atCap("SRS\x01");
    // The filler is four bytes shorter because the header counts towards the cap.
    atCap.append(QByteArray(RuleSetHelper::kMaxDownloadBytes - 4, 'y'));
    service.route("GET", QStringLiteral("/cap.srs"), ruleSet(atCap));
    preferences.remove(RuleSetHelper::kLastRefreshKey);
    EXPECT_EQ(refresh(mapOf({{"cap.srs", "https://rules.test/cap.srs"}})), 1);
    EXPECT_EQ(QFileInfo(inFolder(QStringLiteral("cap.srs"))).size(), RuleSetHelper::kMaxDownloadBytes);
}

TEST_F(RefreshFixture, UrlsSharingAFileNameKeepAFileAndAnEtagEach) {
    // The fixture was built without assets, so the folder must exist before ship can write into
    // it.
    QDir().mkpath(assets);
    helper.setAssetRoot(assets);
    ship(QStringLiteral("ads.srs"), "SRS\x01 shipped ads");
    // Both URLs end in cn.srs, so under the plain name one download would overwrite the other.
    service.route("GET", QStringLiteral("/geosite/cn.srs"), ruleSet("SRS\x01 domains", {"\"d1\""}));
    service.route("GET", QStringLiteral("/geoip/cn.srs"), ruleSet("SRS\x01 addresses", {"\"a1\""}));
    service.route("GET", QStringLiteral("/ads.srs"), ruleSet("", {}, 304));
    const QString site = QStringLiteral("cn-f6900162.srs");  // first 8 hex digits of the URL's SHA-256
    const QString ip = QStringLiteral("cn-9e952534.srs");
    // The tag plays no part in the file name. It lets the test tell entries apart once their URLs
    // have been replaced by paths.
    const auto entry = [](const char *tag, const char *path) {
        return nlohmann::ordered_json{
            {"tag", tag}, {"type", "remote"}, {"url", std::string("https://rules.test/") + path}};
    };
    // localizeRuleSets takes and returns the config as Base64 of its JSON text, so the test
    // encodes on the way in and decodes on the way out.
    const auto encoded = [](const nlohmann::ordered_json &sets) {
        const nlohmann::ordered_json config{{"route", {{"rule_set", sets}}}};
        return QString::fromLatin1(QByteArray::fromStdString(config.dump()).toBase64());
    };
    const auto localized = [&](const QString &config) {
        // A new ConfigHelper per call shares the one rule-set helper, so the known URLs carry over
        // from call to call.
        ConfigHelper prepare(&helper);
        const auto out = runTask(prepare.localizeRuleSets(config));
        EXPECT_TRUE(out);
        return nlohmann::ordered_json::parse(QByteArray::fromBase64(out.value_or(QString()).toLatin1()).toStdString());
    };
    const auto sets = nlohmann::ordered_json::array(
        {entry("geosite-cn", "geosite/cn.srs"), entry("geoip-cn", "geoip/cn.srs"), entry("ads", "ads.srs")});

    // Before any download only the plain name has a file: the shipped one.
    nlohmann::ordered_json out = localized(encoded(sets));
    // Neither download has happened yet, so these entries keep their remote type instead of
    // pointing at a missing file.
    EXPECT_EQ(out["route"]["rule_set"][0]["type"], "remote");
    EXPECT_EQ(out["route"]["rule_set"][1]["type"], "remote");
    EXPECT_EQ(out["route"]["rule_set"][2]["path"], "rules/ads.srs");
    EXPECT_EQ(test::readFile(inFolder(QStringLiteral("ads.srs"))), QByteArray("SRS\x01 shipped ads"));
    // Localizing a config also records its URLs, in memory and in the store. The refresh below
    // depends on that map.
    ASSERT_EQ(helper.knownUrls().size(), 3);
    EXPECT_EQ(helper.knownUrls().url(site), QStringLiteral("https://rules.test/geosite/cn.srs"));
    EXPECT_EQ(helper.knownUrls().url(ip), QStringLiteral("https://rules.test/geoip/cn.srs"));
    EXPECT_EQ(helper.loadRuleSetUrls(), helper.knownUrls());

    // The refresh fills a file and an ETag per URL.
    EXPECT_EQ(refresh(helper.knownUrls()), 2);
    EXPECT_EQ(test::readFile(inFolder(site)), QByteArray("SRS\x01 domains"));
    EXPECT_EQ(test::readFile(inFolder(ip)), QByteArray("SRS\x01 addresses"));
    // The plain name stays unused once two URLs share it, for the file and for the ETag alike.
    EXPECT_FALSE(QFileInfo::exists(inFolder(QStringLiteral("cn.srs"))));
    EXPECT_EQ(etag(site), QStringLiteral("\"d1\""));
    EXPECT_EQ(etag(ip), QStringLiteral("\"a1\""));
    EXPECT_EQ(etag(QStringLiteral("cn.srs")), std::nullopt);

    // Each entry reads its own copy, in either order of the entries.
    const nlohmann::ordered_json swapped = nlohmann::ordered_json::array({sets[1], sets[0], sets[2]});
    // ipAt is the position of the geoip entry, 1 in the first list and 0 in the swapped one, so 1
    // - ipAt finds the geosite entry.
    for (const auto &[list, ipAt] : {std::pair{sets, 1}, std::pair{swapped, 0}}) {
        out = localized(encoded(list));
        const auto &entries = out["route"]["rule_set"];
        EXPECT_EQ(entries[ipAt]["tag"], "geoip-cn");
        EXPECT_EQ(entries[ipAt]["path"], "rules/" + ip.toStdString());
        EXPECT_EQ(entries[1 - ipAt]["path"], "rules/" + site.toStdString());
        EXPECT_EQ(entries[2]["path"], "rules/ads.srs");
    }
}

TEST_F(RefreshFixture, BackgroundRefreshRunsOnceAtATimeFromTheKnownOrStoredMap) {
    // The delay keeps the first refresh running while the second call is made.
    service.route("GET", QStringLiteral("/cn.srs"), ruleSet("SRS\x01 new").afterHead(300ms));
    RuleSetUrlMap urls = mapOf({{"cn.srs", "https://rules.test/cn.srs"}});

    // Nothing known, nothing stored: nothing to do.
    ASSERT_TRUE(runTask(helper.refreshInBackground()));
    EXPECT_TRUE(service.requests().isEmpty());

    // The stored map stands in after a restart.
    helper.storeRuleSetUrls(urls);
    bool firstDone = false;
    test::spawn([&]() -> QCoro::Task<void> {
        co_await helper.refreshInBackground();
        firstDone = true;
    });
    // The first refresh has run to its first suspension, so the flag is set and the next call
    // meets a refresh in progress.
    ASSERT_TRUE(helper.isRefreshing());
    ASSERT_TRUE(runTask(helper.refreshInBackground()));  // ends at once
    // The second call returned without waiting for the first, unlike a second seeding, which
    // waits.
    EXPECT_FALSE(firstDone);
    ASSERT_TRUE(test::waitUntil([&] { return firstDone; }));
    EXPECT_FALSE(helper.isRefreshing());
    // One request for both calls shows that the second sent nothing of its own.
    EXPECT_EQ(service.requests().size(), 1);
    EXPECT_EQ(test::readFile(inFolder(QStringLiteral("cn.srs"))), QByteArray("SRS\x01 new"));
}

TEST_F(RefreshFixture, TheTunnelStartsTheRefreshAfterItsDelay) {
    timings.timings().ruleSetRefreshDelay = 200ms;
    timings.timings().statusResubscribe = 10ms;
    service.route("GET", QStringLiteral("/cn.srs"), ruleSet("SRS\x01 new"));
    // Sets the map in memory only, so this refresh doesn't depend on the store.
    helper.setKnownUrls(mapOf({{"cn.srs", "https://rules.test/cn.srs"}}));

    platform::Messenger messenger;
    test::FakeRunner runner(&messenger);
    CoreChannel core(&messenger);
    DornProvider dorn(&core);
    helper.start(&dorn);
    ASSERT_TRUE(test::waitUntil([&] { return runner.count(QStringLiteral("getDornStatus")) > 0; }));
    // The condition is never true, so this just runs the event loop for 50 ms and its result is
    // ignored.
    test::waitUntil([] { return false; }, 50ms);
    // Set before the status goes out, so that a query made in reaction to STARTED already finds
    // it.
    runner.hasConfiguration = true;
    runner.sendStatus(QStringLiteral("STARTED"));
    // Both conditions are needed: the file may be read only when the refresh has been started and
    // has also ended.
    ASSERT_TRUE(test::waitUntil([&] { return dorn.ruleSetRefreshDone() && !helper.isRefreshing(); }, 10s));
    EXPECT_EQ(service.requests().size(), 1);
    EXPECT_EQ(test::readFile(inFolder(QStringLiteral("cn.srs"))), QByteArray("SRS\x01 new"));
    // Called while the channel and the runner still exist, as both are locals of this test.
    dorn.dispose();
}

}  // namespace
}  // namespace orvo
