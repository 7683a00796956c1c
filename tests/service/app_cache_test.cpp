/*
 * Checks the cache of settings and account data: what it loads from the store, how it notifies
 * listeners, and in which order memory, listeners and store change. A cache loads after its
 * construction and whenLoaded waits for that, so tests either write to a loaded cache or get in
 * before the load. One journal takes both the store's writes and the cache's notifications, which
 * makes their order visible. A restart is played by building another cache over the same store.
 * Timers, clock, machine data and default locale are replaced where a result depends on them.
 */
#include "app/service/holder/app_cache.h"
#include "app/service/core/clock.h"
#include "app/service/api/device_descriptor.h"
#include "app/service/storage/preferences.h"
#include "app/service/api/user_profile.h"
#include "tests/support/log_capture.h"
#include "tests/support/run_task.h"
#include "tests/support/scoped_timings.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QLocale>
#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <QtGui/QPalette>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

namespace orvo {
namespace {

using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// Builds the full key from its last part. The tests read and write the raw keys on purpose: key
// names and stored forms must stay as they are, or values from an earlier run would no longer be
// found.
QString k(const char *name) { return QStringLiteral("hestral.orvovpn.v1.") + QLatin1String(name); }

// A store that records every write in a shared journal (with the listeners' entries), and
// can refuse writes to chosen keys.
class RecordingPreferences : public MemoryPreferences {
public:
    QStringList journal;
    QSet<QString> failing;

    // The attempt is noted before the refusal is decided, so a refused write shows in the journal
    // although the old value stays. The && keeps a refused key from reaching the base class;
    // setInt and remove work the same way.
    bool setString(const QString &key, const QString &value) override {
        journal << QStringLiteral("set ") + key;
        return !failing.contains(key) && MemoryPreferences::setString(key, value);
    }
    bool setInt(const QString &key, qint64 value) override {
        journal << QStringLiteral("set ") + key;
        return !failing.contains(key) && MemoryPreferences::setInt(key, value);
    }
    bool remove(const QString &key) override {
        journal << QStringLiteral("remove ") + key;
        return !failing.contains(key) && MemoryPreferences::remove(key);
    }
};

// The store belongs to the fixture and outlives the caches made in a test, so a second cache over
// it starts with what the first one left behind.
struct AppCacheTest : ::testing::Test {
    RecordingPreferences prefs;
    QList<bool> routeModes;  // what the request headers were told

    void SetUp() override {
        // Fixed machine data lets the device descriptor be compared exactly on whatever computer
        // runs the test. The source is shared by the whole program, which is why TearDown takes it
        // out again.
        setMachineInfoSourceForTesting([] {
            return MachineInfo{QStringLiteral("Model7,1"), QStringLiteral("serial-1"), QStringLiteral("linux 6.1")};
        });
    }
    void TearDown() override { setMachineInfoSourceForTesting({}); }

    // Gives a cache whose load has not run yet, for tests that need to act before it. Each mode
    // the cache reports for the request headers is added to routeModes.
    std::unique_ptr<AppCache> makeCache() {
        return std::make_unique<AppCache>(prefs, [this](bool global) { routeModes << global; });
    }
    std::unique_ptr<AppCache> loadedCache() {
        auto cache = makeCache();
        // EXPECT is used because ASSERT cannot stand in a function that returns a value. The cache
        // is returned even if the load did not end.
        EXPECT_TRUE(test::runTask(cache->whenLoaded()));
        return cache;
    }
    // Counts the cache's notifications and writes them into the store's journal.
    void listen(AppCache &cache) {
        // Connect this after loadedCache(), as the tests do. The load notifies too, and that would
        // otherwise be counted with the writes under test.
        QObject::connect(&cache, &AppCache::changed, [this] { prefs.journal << QStringLiteral("changed"); });
    }
    int notifications() const { return prefs.journal.count(QStringLiteral("changed")); }
};

// Turns the cache's pointer-like value into an optional, so that comparisons look at the JSON
// itself and a missing value compares as nullopt instead of being dereferenced.
std::optional<json> value(const AppCache::Json &j) { return j ? std::optional<json>(*j) : std::nullopt; }

TEST_F(AppCacheTest, WhatIsWrittenIsLoadedAgainAtTheNextStart) {
    {
        // This cache lives in an inner block and is gone before the next one is built, so what the
        // second one knows can only have come from the store.
        auto cache = loadedCache();
        ASSERT_TRUE(cache->setMembership(json{{"plan", "pro"}, {"expired_at", "2031-01-01T00:00:00Z"}}));
        ASSERT_TRUE(cache->setBonuses(json::array({{{"id", 1}}, {{"id", 2}}})));
        ASSERT_TRUE(cache->setReferralRules(json{{"levels", 3}}));
        ASSERT_TRUE(cache->setDownline(json{{"count", 4}}));
        ASSERT_TRUE(cache->setCommissionStats(json{{"total", 1.5}}));
        ASSERT_TRUE(cache->setCommissionHistory(json::array({{{"amount", 150}}})));
        ASSERT_TRUE(cache->setReferralStats(json{{"clicks", 9}}));
        ASSERT_TRUE(cache->setSupportTickets(json::array({{{"id", "t1"}, {"title", "Ünïcode"}}})));
        ASSERT_TRUE(cache->setServerList(json::array({{{"code", "JP"}}})));
        ASSERT_TRUE(cache->saveZone(QStringLiteral("JP")));
        ASSERT_TRUE(cache->setEncodedConfig(QStringLiteral("e30=")));
        ASSERT_TRUE(cache->setThemeMode(ThemeMode::dark));
        ASSERT_TRUE(cache->setLanguage(QStringLiteral("pt_BR")));
        cache->setRouteModeGlobal(true);
        cache->markTicketSeen(QStringLiteral("t1"), QStringLiteral("2024-05-01T10:00:00Z"));
        // Five taps are what it takes to switch the service logs on; the second cache is expected
        // to load that switch.
        for (int i = 0; i < 5; ++i) cache->registerDevTap();
    }
    // Forgets what the first cache reported, so that the single true expected below is the one the
    // second cache reports from its load.
    routeModes.clear();
    auto cache = loadedCache();
    EXPECT_EQ(value(cache->cachedMembership()), (json{{"plan", "pro"}, {"expired_at", "2031-01-01T00:00:00Z"}}));
    EXPECT_EQ(cache->membershipExpiredAt(), QStringLiteral("2031-01-01T00:00:00Z"));
    EXPECT_EQ(value(cache->cachedBonuses()), json::array({{{"id", 1}}, {{"id", 2}}}));
    EXPECT_EQ(value(cache->cachedReferralRules()), (json{{"levels", 3}}));
    EXPECT_EQ(value(cache->cachedDownline()), (json{{"count", 4}}));
    EXPECT_EQ(value(cache->cachedCommissionStats()), (json{{"total", 1.5}}));
    EXPECT_TRUE(cache->hasCachedCommissionHistory());
    EXPECT_EQ(value(cache->cachedReferralStats()), (json{{"clicks", 9}}));
    EXPECT_EQ(value(cache->cachedSupportTickets()), json::array({{{"id", "t1"}, {"title", "Ünïcode"}}}));
    EXPECT_EQ(value(cache->serverList()), json::array({{{"code", "JP"}}}));
    EXPECT_EQ(cache->savedZone(), QStringLiteral("JP"));
    EXPECT_EQ(cache->encodedConfig(), QStringLiteral("e30="));
    EXPECT_TRUE(cache->encodedConfigSavedAt().has_value());
    EXPECT_EQ(cache->themeMode(), ThemeMode::dark);
    EXPECT_TRUE(cache->hasThemePreference());
    EXPECT_EQ(cache->chosenLocale(), (LocaleCode{QStringLiteral("pt"), QStringLiteral("BR")}));
    EXPECT_TRUE(cache->routeModeGlobal());
    // The load reports the mode once, with the stored value, and not first the start value and
    // then the stored one.
    EXPECT_EQ(routeModes, QList<bool>{true});
    EXPECT_EQ(cache->ticketLastSeen().value(QStringLiteral("t1")), QStringLiteral("2024-05-01T10:00:00Z"));
    EXPECT_TRUE(cache->showServiceLogs());
    EXPECT_EQ(value(cache->deviceDescriptor()),
              (json{{"name", "Model7,1"}, {"serial", "serial-1"}, {"system", "linux 6.1"}}));
    // The stored forms the keys hold.
    EXPECT_EQ(prefs.getString(k("theme_mode")), QStringLiteral("ThemeMode.dark"));
    EXPECT_EQ(prefs.getString(k("app_language")), QStringLiteral("pt_BR"));
    EXPECT_EQ(prefs.getString(k("cached_bonuses")), QStringLiteral("[{\"id\":1},{\"id\":2}]"));
}

TEST_F(AppCacheTest, MissingOrBadStoredValuesKeepTheStartValuesAndTheLoadStillEnds) {
    // Each case holds the stored texts by short key name and a check on the loaded cache. The
    // texts are written raw, which allows forms the cache's own setters would refuse.
    struct Case {
        const char *name;
        QList<std::pair<const char *, QString>> stored;
        std::function<bool(const AppCache &)> atStart;
    };
    // One hundred opening and one hundred closing brackets are well-formed JSON, so this text is
    // turned down for its depth and not for its syntax.
    const QString deep = QString(100, QLatin1Char('[')) + QString(100, QLatin1Char(']'));
    // Two cases reach beyond the bad key itself: an unreadable stamp takes the encoded config with
    // it, and a theme flag of "1" leaves the stored dark theme unused, since only a proper boolean
    // counts.
    const Case cases[] = {
        {"empty store", {}, [](const AppCache &c) {
             return !c.cachedMembership() && !c.encodedConfig() && c.themeMode() == ThemeMode::system &&
                    !c.chosenLocale() && !c.showServiceLogs() && !c.routeModeGlobal() && c.ticketLastSeen().isEmpty();
         }},
        {"membership not JSON", {{"cached_membership", QStringLiteral("{oops")}},
         [](const AppCache &c) { return !c.cachedMembership(); }},
        {"membership a list", {{"cached_membership", QStringLiteral("[1]")}},
         [](const AppCache &c) { return !c.cachedMembership(); }},
        {"bonuses an object", {{"cached_bonuses", QStringLiteral("{\"a\":1}")}},
         [](const AppCache &c) { return !c.cachedBonuses(); }},
        {"tickets with a non-object entry", {{"cached_support_tickets", QStringLiteral("[{\"id\":1},2]")}},
         [](const AppCache &c) { return !c.cachedSupportTickets(); }},
        {"servers empty text", {{"server_list", QString()}}, [](const AppCache &c) { return !c.serverList(); }},
        {"servers nested too deep", {{"server_list", deep}}, [](const AppCache &c) { return !c.serverList(); }},
        {"switch not a boolean", {{"show_service_logs", QStringLiteral("maybe")}},
         [](const AppCache &c) { return !c.showServiceLogs(); }},
        {"route mode not a boolean", {{"route_mode_global", QStringLiteral("yes")}},
         [](const AppCache &c) { return !c.routeModeGlobal(); }},
        {"config stamp not a number",
         {{"encoded_config", QStringLiteral("e30=")}, {"encoded_config_saved_at", QStringLiteral("soon")}},
         [](const AppCache &c) { return !c.encodedConfig() && !c.encodedConfigSavedAt(); }},
        {"ticket marks a list", {{"support_ticket_last_seen", QStringLiteral("[]")}},
         [](const AppCache &c) { return c.ticketLastSeen().isEmpty(); }},
        {"theme flag not a boolean",
         {{"has_theme_preference", QStringLiteral("1")}, {"theme_mode", QStringLiteral("ThemeMode.dark")}},
         [](const AppCache &c) { return c.themeMode() == ThemeMode::system; }},
        {"empty language", {{"app_language", QString()}}, [](const AppCache &c) { return !c.chosenLocale(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A store of its own for each case, because a bad value left over from one case would blur
        // the result of the next.
        RecordingPreferences store;
        for (const auto &[name, text] : c.stored) store.setString(k(name), text);
        // A bad value of one key leaves the others loading normally.
        store.setString(k("selected_zone"), QStringLiteral("DE"));
        QList<bool> modes;
        AppCache cache(store, [&modes](bool global) { modes << global; });
        ASSERT_TRUE(test::runTask(cache.whenLoaded(), 5s));
        EXPECT_TRUE(cache.isLoaded());
        EXPECT_TRUE(c.atStart(cache));
        EXPECT_EQ(cache.savedZone(), QStringLiteral("DE"));
        EXPECT_EQ(modes, QList<bool>{false});  // the request headers learn the mode either way
    }
}

TEST_F(AppCacheTest, WritersNotifyBeforeTheyStore) {
    // The expected entry is the first store access after the notification. Further keys a writer
    // touches are not listed.
    struct Case {
        const char *name;
        std::function<void(AppCache &)> write;
        QString firstWrite;
    };
    const Case cases[] = {
        {"membership", [](AppCache &c) { c.setMembership(json{{"expired_at", "2030-01-01T00:00:00Z"}}); },
         QStringLiteral("set ") + k("cached_membership")},
        {"bonuses", [](AppCache &c) { c.setBonuses(json::array()); }, QStringLiteral("set ") + k("cached_bonuses")},
        {"zone", [](AppCache &c) { c.saveZone(QStringLiteral("US")); }, QStringLiteral("set ") + k("selected_zone")},
        {"no zone", [](AppCache &c) { c.saveZone(std::nullopt); }, QStringLiteral("remove ") + k("selected_zone")},
        {"config", [](AppCache &c) { c.setEncodedConfig(QStringLiteral("abc")); },
         QStringLiteral("set ") + k("encoded_config")},
        {"theme", [](AppCache &c) { c.setThemeMode(ThemeMode::light); }, QStringLiteral("set ") + k("theme_mode")},
        {"route mode", [](AppCache &c) { c.setRouteModeGlobal(true); },
         QStringLiteral("set ") + k("route_mode_global")},
        {"ticket mark", [](AppCache &c) { c.markTicketSeen(QStringLiteral("7"), QStringLiteral("2024-01-01T00:00:00Z")); },
         QStringLiteral("set ") + k("support_ticket_last_seen")},
        {"clear membership", [](AppCache &c) { c.clearMembership(); },
         QStringLiteral("remove ") + k("cached_membership")},
        {"clear all", [](AppCache &c) { c.clearAll(); }, QStringLiteral("remove ") + k("encoded_config")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The store carries over from case to case, so each cache starts with what the earlier
        // ones wrote. A new case has to write something that differs from this, as some writers,
        // the route mode for one, do nothing for an unchanged value.
        auto cache = loadedCache();
        prefs.journal.clear();
        // A listener reads memory: the new value is there before the store has it.
        listen(*cache);
        c.write(*cache);
        // At least two entries, since a writer may touch more than one key. However many keys that
        // is, listeners are told just once.
        ASSERT_GE(prefs.journal.size(), 2);
        EXPECT_EQ(prefs.journal[0], QStringLiteral("changed"));
        EXPECT_EQ(prefs.journal[1], c.firstWrite);
        EXPECT_EQ(notifications(), 1);
    }

    // The language is the exception: it reaches the store first.
    auto cache = loadedCache();
    prefs.journal.clear();
    listen(*cache);
    // The whole journal is compared here: one write and then one notification. With the store
    // first, a refusal can stop the change before memory or listeners see it.
    ASSERT_TRUE(cache->setLanguage(QStringLiteral("de")));
    EXPECT_EQ(prefs.journal, (QStringList{QStringLiteral("set ") + k("app_language"), QStringLiteral("changed")}));
    // ... so a refused write changes nothing.
    prefs.failing << k("app_language");
    EXPECT_FALSE(cache->setLanguage(QStringLiteral("fr")));
    // Still "de" after the refused "fr": the language in memory never runs ahead of the store.
    EXPECT_EQ(cache->chosenLocale(), (LocaleCode{QStringLiteral("de"), QString()}));
}

TEST_F(AppCacheTest, AFailingStoreWriteIsReportedAfterMemoryChanged) {
    auto cache = loadedCache();
    // Refuses one key whose setter answers with a result and one whose failure is looked for in
    // the log.
    prefs.failing << k("cached_bonuses") << k("route_mode_global");
    EXPECT_FALSE(cache->setBonuses(json::array({{{"id", 1}}})));
    // The false above speaks of the store only. The new bonuses are in memory all the same and are
    // used until the next start.
    EXPECT_TRUE(cache->cachedBonuses());

    test::LogCapture log;
    cache->setRouteModeGlobal(true);
    EXPECT_TRUE(cache->routeModeGlobal());
    EXPECT_TRUE(log.contains(QStringLiteral("Failed to persist route mode: ")));

    // A value of the wrong shape is refused outright.
    EXPECT_FALSE(cache->setServerList(json{{"code", "JP"}}));
    // A list is no membership, just as an object is no server list. Both are turned away before
    // memory is touched, so the two getters below still give nothing, unlike after a refused store
    // write.
    EXPECT_FALSE(cache->setMembership(json::array()));
    EXPECT_FALSE(cache->serverList());
    EXPECT_FALSE(cache->cachedMembership());
}

TEST_F(AppCacheTest, ThemeAndLocaleParsing) {
    // The stored mode counts only if the preference flag is "true"; with a missing or false flag
    // even a stored dark theme gives system. The mode is not compared as a whole word: "darkish"
    // still loads as dark. With the flag set but no mode stored, the result is system.
    struct ThemeCase {
        std::optional<QString> hasPreference, mode;
        ThemeMode loaded;
    };
    const ThemeCase themes[] = {
        {std::nullopt, QStringLiteral("ThemeMode.dark"), ThemeMode::system},
        {QStringLiteral("false"), QStringLiteral("ThemeMode.dark"), ThemeMode::system},
        {QStringLiteral("true"), QStringLiteral("ThemeMode.dark"), ThemeMode::dark},
        {QStringLiteral("true"), QStringLiteral("ThemeMode.light"), ThemeMode::light},
        {QStringLiteral("true"), QStringLiteral("ThemeMode.system"), ThemeMode::system},
        {QStringLiteral("true"), QStringLiteral("darkish"), ThemeMode::dark},
        {QStringLiteral("true"), std::nullopt, ThemeMode::system},
    };
    for (const ThemeCase &t : themes) {
        SCOPED_TRACE(t.mode.value_or(QStringLiteral("<none>")).toStdString() + " / " +
                     t.hasPreference.value_or(QStringLiteral("<none>")).toStdString());
        RecordingPreferences store;
        if (t.hasPreference) store.setString(k("has_theme_preference"), *t.hasPreference);
        if (t.mode) store.setString(k("theme_mode"), *t.mode);
        // An empty callback for the route mode is accepted, so a cache can be built without anyone
        // listening to the mode.
        AppCache cache(store, {});
        ASSERT_TRUE(test::runTask(cache.whenLoaded()));
        EXPECT_EQ(cache.themeMode(), t.loaded);
    }

    // Parsing keeps the first two parts of a tag: "zh_Hant_TW" gives "zh" and "Hant", and "TW" is
    // dropped. The chosen locale keeps old codes as they were stored, while localeTag replaces
    // them, "iw" by "he" and "BU" by "MM". A tag without a language, like "_BR", counts as no
    // choice and falls back to the default locale.
    struct LocaleCase {
        QString tag;
        std::optional<LocaleCode> parsed;
        QString localeTag;  // with the default locale en_US
    };
    const LocaleCase locales[] = {
        {QStringLiteral("pt_BR"), LocaleCode{QStringLiteral("pt"), QStringLiteral("BR")}, QStringLiteral("pt_BR")},
        {QStringLiteral("zh_Hant_TW"), LocaleCode{QStringLiteral("zh"), QStringLiteral("Hant")},
         QStringLiteral("zh_Hant")},
        {QStringLiteral("de"), LocaleCode{QStringLiteral("de"), QString()}, QStringLiteral("de")},
        {QStringLiteral("iw_IL"), LocaleCode{QStringLiteral("iw"), QStringLiteral("IL")}, QStringLiteral("he_IL")},
        {QStringLiteral("my_BU"), LocaleCode{QStringLiteral("my"), QStringLiteral("BU")}, QStringLiteral("my_MM")},
        {QString(), std::nullopt, QStringLiteral("en_US")},
        {QStringLiteral("_BR"), std::nullopt, QStringLiteral("en_US")},
    };
    // A default-constructed QLocale takes the present default. It is put back after the loop,
    // because the default belongs to the whole process and the fallback cases need it to be en_US
    // meanwhile.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    for (const LocaleCase &l : locales) {
        SCOPED_TRACE(l.tag.toStdString());
        // The same tag is tried twice, first on the parser alone and then through the store and a
        // load, and both ways must agree.
        EXPECT_EQ(AppCache::parseLocaleTag(l.tag), l.parsed);
        RecordingPreferences store;
        store.setString(k("app_language"), l.tag);
        AppCache cache(store, {});
        ASSERT_TRUE(test::runTask(cache.whenLoaded()));
        EXPECT_EQ(cache.chosenLocale(), l.parsed);
        EXPECT_EQ(cache.localeTag(), l.localeTag);
    }
    QLocale::setDefault(saved);

    // Toggling: system and light go to dark, dark to light.
    auto cache = loadedCache();
    // Nothing is stored about the theme in this fixture's store, so the first toggle starts from
    // system and goes to dark.
    cache->toggleTheme();
    EXPECT_EQ(cache->themeMode(), ThemeMode::dark);
    cache->toggleTheme();
    EXPECT_EQ(cache->themeMode(), ThemeMode::light);
    cache->toggleTheme();
    EXPECT_EQ(cache->themeMode(), ThemeMode::dark);
    // Toggling also sets the flag. Without it the next load would ignore the stored mode and go
    // back to system.
    EXPECT_EQ(prefs.getString(k("has_theme_preference")), QStringLiteral("true"));

    // Darkness: the mode decides, and for system the platform's palette.
    QPalette darkPalette;
    darkPalette.setColor(QPalette::Window, QColor(30, 30, 30));
    darkPalette.setColor(QPalette::WindowText, Qt::white);
    QPalette lightPalette;
    lightPalette.setColor(QPalette::Window, QColor(245, 245, 245));
    lightPalette.setColor(QPalette::WindowText, Qt::black);
    // After three toggles the mode is dark, which overrules the light palette; the light mode then
    // overrules the dark one in the same way.
    EXPECT_TRUE(cache->isDark(lightPalette));
    cache->setThemeMode(ThemeMode::light);
    EXPECT_FALSE(cache->isDark(darkPalette));
    cache->setThemeMode(ThemeMode::system);
    EXPECT_TRUE(cache->isDark(darkPalette));
    EXPECT_FALSE(cache->isDark(lightPalette));
}

// Marks are compared as points in time and not as text. 12:00:00+02:00 is 10:00:00Z, the same
// instant as the first mark, so nothing moves; 12:00:01+02:00 is one second later and does move
// it. A time without a zone is read as UTC.
TEST_F(AppCacheTest, ATicketMarkOnlyMovesForward) {
    auto cache = loadedCache();
    listen(*cache);
    const QString id = QStringLiteral("42");
    cache->markTicketSeen(id, QStringLiteral("2024-05-01T10:00:00Z"));
    ASSERT_EQ(notifications(), 1);

    struct Case {
        const char *name;
        QString id, seenAt;
        bool moves;
    };
    const Case cases[] = {
        {"same time without zone", id, QStringLiteral("2024-05-01T10:00:00"), false},
        {"earlier", id, QStringLiteral("2024-05-01T09:59:59Z"), false},
        {"same instant in another zone", id, QStringLiteral("2024-05-01T12:00:00+02:00"), false},
        {"not a time", id, QStringLiteral("yesterday"), false},
        {"empty time", id, QString(), false},
        {"empty id", QString(), QStringLiteral("2025-01-01T00:00:00Z"), false},
        {"later, written in another zone", id, QStringLiteral("2024-05-01T12:00:01+02:00"), true},
        {"later again", id, QStringLiteral("2024-06-01T00:00:00.500Z"), true},
    };
    QString expected = QStringLiteral("2024-05-01T10:00:00Z");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int before = notifications();
        cache->markTicketSeen(c.id, c.seenAt);
        // A mark that moves is kept in the text it came in, zone and fraction included, not
        // converted to one common form.
        if (c.moves) expected = c.seenAt;
        EXPECT_EQ(notifications() - before, c.moves ? 1 : 0);
        // The whole map is compared, so a refused mark must neither change the old entry nor add
        // one, for instance under the empty id.
        EXPECT_EQ(cache->ticketLastSeen(), (QMap<QString, QString>{{id, expected}}));
    }
    // The copy handed out does not follow later changes.
    const auto copy = cache->ticketLastSeen();
    cache->markTicketSeen(QStringLiteral("43"), QStringLiteral("2024-05-01T10:00:00Z"));
    EXPECT_EQ(copy.size(), 1);
    EXPECT_EQ(json::parse(prefs.getString(k("support_ticket_last_seen"))->toStdString()),
              (json{{"42", "2024-06-01T00:00:00.500Z"}, {"43", "2024-05-01T10:00:00Z"}}));
}

TEST_F(AppCacheTest, FiveQuickDeveloperTapsSwitchTheServiceLogsOn) {
    test::ScopedTimings timings(0.05);  // the 2 s window becomes 100 ms
    auto cache = loadedCache();
    listen(*cache);

    for (int i = 0; i < 4; ++i) cache->registerDevTap();
    EXPECT_EQ(cache->devTapCount(), 4);
    EXPECT_EQ(notifications(), 0);
    // A pause longer than the window starts the count again.
    EXPECT_TRUE(test::waitUntil([&] { return cache->devTapCount() == 0; }, 2s));
    cache->registerDevTap();
    EXPECT_EQ(cache->devTapCount(), 1);
    EXPECT_FALSE(cache->showServiceLogs());

    // One tap is already counted after the pause, so these four make five, and the last of them
    // switches the logs on.
    for (int i = 0; i < 4; ++i) cache->registerDevTap();
    EXPECT_TRUE(cache->showServiceLogs());
    EXPECT_EQ(cache->devTapCount(), 5);  // the count stays at the tap that switched
    EXPECT_EQ(prefs.getString(k("show_service_logs")), QStringLiteral("true"));
    // Only the tap that switches tells the listeners; the ones that merely count stay silent.
    EXPECT_EQ(notifications(), 1);

    // Once on, taps change nothing.
    prefs.journal.clear();
    cache->registerDevTap();
    EXPECT_EQ(cache->devTapCount(), 5);
    EXPECT_TRUE(prefs.journal.isEmpty());
}

TEST_F(AppCacheTest, TapsFarApartDoNotAddUpEvenWhenTheTimerHasNotRun) {
    test::ScopedClockOffset clock;
    auto cache = loadedCache();
    for (int i = 0; i < 4; ++i) cache->registerDevTap();
    clock.advance(3s);  // a 3 s pause the loop had no time to notice
    cache->registerDevTap();
    // The gap is also measured at the tap itself: 3 s is more than the 2 s window, so the count
    // starts again at 1 although the timer never got to run.
    EXPECT_EQ(cache->devTapCount(), 1);
    EXPECT_FALSE(cache->showServiceLogs());
    // Each gap of 1.9 s stays inside the window, which is counted from the previous tap and not
    // from the first. The five taps together span 4 × 1.9 = 7.6 s and still add up.
    for (int i = 0; i < 4; ++i) {
        clock.advance(1900ms);
        cache->registerDevTap();
    }
    EXPECT_TRUE(cache->showServiceLogs());
}

TEST_F(AppCacheTest, ClearAllLeavesNothingOfTheAccount) {
    auto cache = loadedCache();
    cache->setMembership(json{{"expired_at", "2030-01-01T00:00:00Z"}});
    cache->setBonuses(json::array({{{"id", 1}}}));
    cache->setReferralRules(json{{"levels", 3}});
    cache->setDownline(json{{"count", 4}});
    cache->setCommissionStats(json{{"total", 1}});
    cache->setCommissionHistory(json::array({{{"amount", 1}}}));
    cache->setReferralStats(json{{"clicks", 9}});
    cache->setSupportTickets(json::array({{{"id", "t1"}}}));
    cache->setServerList(json::array({{{"code", "JP"}}}));
    cache->saveZone(QStringLiteral("JP"));
    cache->setEncodedConfig(QStringLiteral("e30="));
    cache->setThemeMode(ThemeMode::dark);
    cache->setLanguage(QStringLiteral("de"));
    cache->setRouteModeGlobal(true);
    cache->markTicketSeen(QStringLiteral("t1"), QStringLiteral("2024-05-01T10:00:00Z"));
    for (int i = 0; i < 5; ++i) cache->registerDevTap();
    ASSERT_TRUE(cache->saveLegalDocuments(json::array({{{"user_agreement", "u"}, {"privacy_policy", "p"}}})));
    // These two keys are not written by the calls above, so they are planted by hand to show that
    // clearing removes them as well.
    prefs.setString(k("user_bonus_status"), QStringLiteral("{}"));
    prefs.setString(k("ticket_last_seen_at"), QStringLiteral("old"));
    // A sixth tap with the logs already on. It is not counted, which is why the count is still 5
    // further down.
    cache->registerDevTap();

    const QStringList accountKeys = {
        k("cached_membership"), k("membership_expired_at"), k("cached_bonuses"), k("cached_referral_rules"),
        k("cached_downline_data"), k("cached_commission_stats"), k("cached_commission_history"),
        k("cached_referral_stats"), k("cached_support_tickets"), k("server_list"), k("selected_zone"),
        k("encoded_config"), k("encoded_config_saved_at"), k("show_service_logs"), k("legal_documents"),
        k("legal_documents_synced_at"), k("user_bonus_status"), k("ticket_last_seen_at"),
    };
    // One removal the store refuses does not keep the others.
    prefs.failing << k("cached_bonuses");
    // The result is false because one removal was refused, yet the cache goes on to the remaining
    // keys and empties its memory completely.
    EXPECT_FALSE(cache->clearAll());
    prefs.failing.clear();

    // Used on the cleared cache and again on one built afterwards, since memory and store have to
    // agree that the account is gone.
    auto checkCleared = [&](const AppCache &c) {
        EXPECT_FALSE(c.cachedMembership());
        EXPECT_FALSE(c.membershipExpiredAt());
        EXPECT_FALSE(c.cachedBonuses());
        EXPECT_FALSE(c.cachedReferralRules());
        EXPECT_FALSE(c.cachedDownline());
        EXPECT_FALSE(c.cachedCommissionStats());
        EXPECT_FALSE(c.cachedCommissionHistory());
        EXPECT_FALSE(c.hasCachedCommissionHistory());
        EXPECT_FALSE(c.cachedReferralStats());
        EXPECT_FALSE(c.cachedSupportTickets());
        EXPECT_FALSE(c.serverList());
        EXPECT_FALSE(c.savedZone());
        EXPECT_FALSE(c.encodedConfig());
        EXPECT_FALSE(c.encodedConfigSavedAt());
        EXPECT_FALSE(c.showServiceLogs());
        EXPECT_FALSE(c.loadLegalDocuments());
        // The device's own choices and the ticket marks stay.
        EXPECT_EQ(c.themeMode(), ThemeMode::dark);
        EXPECT_EQ(c.chosenLocale(), (LocaleCode{QStringLiteral("de"), QString()}));
        EXPECT_TRUE(c.routeModeGlobal());
        EXPECT_EQ(c.ticketLastSeen().size(), 1);
    };
    checkCleared(*cache);
    // The tap count belongs to the device, not the account.
    EXPECT_EQ(cache->devTapCount(), 5);
    for (const QString &key : accountKeys) {
        // This key is left out because its removal was refused above, so the store still holds it.
        if (key != k("cached_bonuses")) {
            EXPECT_FALSE(prefs.contains(key)) << key.toStdString();
        }
    }

    // Finishes the refused removal by hand. Otherwise the restarted cache would load the old
    // bonuses again and fail the same checks.
    prefs.remove(k("cached_bonuses"));
    auto restarted = loadedCache();
    checkCleared(*restarted);
    // The count is kept in memory only, so a new start begins at 0.
    EXPECT_EQ(restarted->devTapCount(), 0);

    // So the next single tap, however late, switches the views on again.
    test::ScopedClockOffset clock;
    clock.advance(10s);
    cache->registerDevTap();
    // At five taps a long pause no longer starts the count again: 10 s later it goes from 5 to 6.
    // A count below five would have gone back to 1.
    EXPECT_EQ(cache->devTapCount(), 6);
    EXPECT_TRUE(cache->showServiceLogs());
}

// The cache remembers, value by value, what was written before its load ran. The load skips those
// values and fills in the rest, so an older stored value cannot replace a newer one in memory.
TEST_F(AppCacheTest, ALoadStillUnderWayDoesNotUndoANewerWrite) {
    prefs.setString(k("selected_zone"), QStringLiteral("JP"));
    prefs.setString(k("cached_membership"), QStringLiteral("{\"plan\":\"old\"}"));
    prefs.setString(k("membership_expired_at"), QStringLiteral("2020-01-01T00:00:00Z"));
    prefs.setString(k("route_mode_global"), QStringLiteral("true"));
    prefs.setString(k("cached_bonuses"), QStringLiteral("[{\"id\":1}]"));
    prefs.setString(k("server_list"), QStringLiteral("[{\"code\":\"JP\"}]"));
    prefs.setString(k("theme_mode"), QStringLiteral("ThemeMode.dark"));
    prefs.setString(k("has_theme_preference"), QStringLiteral("true"));
    // The store still holds the old values when the load reads it: it refused the writes.
    prefs.failing << k("selected_zone") << k("cached_membership") << k("server_list") << k("theme_mode")
                  << k("has_theme_preference");

    // Built without waiting for the load, so that the calls below get in before it has read the
    // store.
    auto cache = makeCache();
    // Written before the load has read the store.
    cache->saveZone(QStringLiteral("US"));
    // This record carries no expiry. That leaves the expiry untouched by a writer, and the load
    // may still bring the stored one.
    cache->setMembership(json{{"plan", "new"}});
    cache->setServerList(json::array({{{"code", "US"}}}));
    cache->setThemeMode(ThemeMode::light);
    // As nothing was written, this call does not hold the load back either, and the stored true
    // arrives below.
    cache->setRouteModeGlobal(false);  // equal to the start value: nothing written
    EXPECT_FALSE(cache->isLoaded());
    ASSERT_TRUE(test::runTask(cache->whenLoaded()));

    EXPECT_EQ(cache->savedZone(), QStringLiteral("US"));
    EXPECT_EQ(value(cache->cachedMembership()), (json{{"plan", "new"}}));
    EXPECT_EQ(value(cache->serverList()), json::array({{{"code", "US"}}}));
    EXPECT_EQ(cache->themeMode(), ThemeMode::light);
    // What no writer touched still loads: the expiry the new record did not carry, the
    // routing mode, the bonuses.
    EXPECT_EQ(cache->membershipExpiredAt(), QStringLiteral("2020-01-01T00:00:00Z"));
    EXPECT_TRUE(cache->routeModeGlobal());
    EXPECT_EQ(value(cache->cachedBonuses()), json::array({{{"id", 1}}}));

    // Nor does it bring back what was cleared.
    auto cleared = makeCache();
    // The store still refuses to remove the zone, the membership and the server list, so the load
    // finds the old values there. Only the cache's memory of the clear keeps them out.
    cleared->clearAll();
    ASSERT_TRUE(test::runTask(cleared->whenLoaded()));
    EXPECT_FALSE(cleared->savedZone());
    EXPECT_FALSE(cleared->cachedMembership());
    EXPECT_FALSE(cleared->membershipExpiredAt());
    EXPECT_FALSE(cleared->serverList());
}

TEST_F(AppCacheTest, ConfigurationStampAndMembershipExpiry) {
    test::ScopedClockOffset clock;
    auto cache = loadedCache();
    // The stamp records when the text last changed, and is stored as milliseconds since the epoch
    // in UTC under a key of its own.
    cache->setEncodedConfig(QStringLiteral("A"));
    const auto first = cache->encodedConfigSavedAt();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->timeSpec(), Qt::UTC);
    EXPECT_EQ(prefs.getInt(k("encoded_config_saved_at")), first->toMSecsSinceEpoch());
    clock.advance(5s);
    cache->setEncodedConfig(QStringLiteral("A"));
    EXPECT_EQ(cache->encodedConfigSavedAt(), first);  // same text: same stamp
    cache->setEncodedConfig(QStringLiteral("B"));
    // Changed text gets a new stamp. The clock was moved by 5 s and some real time passes as well,
    // so the new stamp lies at least that far after the first.
    EXPECT_GE(*cache->encodedConfigSavedAt(), first->addSecs(5));

    // The same text without a stamp gets one.
    prefs.setString(k("encoded_config"), QStringLiteral("C"));
    prefs.remove(k("encoded_config_saved_at"));
    auto restarted = loadedCache();
    ASSERT_FALSE(restarted->encodedConfigSavedAt());
    restarted->setEncodedConfig(QStringLiteral("C"));
    EXPECT_TRUE(restarted->encodedConfigSavedAt());

    // Expiry: kept when a record has none; read as UTC when it has no zone.
    const QDateTime now = nowUtc();
    // No expiry, an empty one and an unreadable one all count as expired; only a readable time in
    // the future keeps the membership valid.
    struct Case {
        const char *name;
        std::optional<QString> expiry;
        bool expired;
    };
    const Case cases[] = {
        {"none", std::nullopt, true},
        {"empty", QString(), true},
        {"not a time", QStringLiteral("soon"), true},
        {"future", formatServerTime(now.addSecs(3600)), false},
        {"past", formatServerTime(now.addSecs(-60)), true},
        {"future without zone", now.addSecs(3600).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")), false},
        {"past without zone", now.addSecs(-3600).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing first removes the expiry of the case before. A record without one keeps the
        // expiry already held, so without this step a case could be judged by its neighbour's
        // time.
        cache->clearMembership();
        json record = {{"plan", "pro"}};
        if (c.expiry) record["expired_at"] = c.expiry->toStdString();
        cache->setMembership(record);
        EXPECT_EQ(cache->isCachedMembershipExpired(), c.expired);
    }
    cache->setMembership(json{{"expired_at", "2031-01-01T00:00:00Z"}});
    cache->setMembership(json{{"plan", "basic"}});
    EXPECT_EQ(cache->membershipExpiredAt(), QStringLiteral("2031-01-01T00:00:00Z"));
    EXPECT_TRUE(cache->hasCachedMembership());
}

TEST_F(AppCacheTest, LegalDocumentsAreCachedOnlyWhenComplete) {
    auto cache = loadedCache();
    test::LogCapture log;
    // Each set breaks one rule: no entry at all, a text of blanks only, a missing text, a number
    // in place of a text, entries that are no objects, and an object where a list is expected.
    const json incomplete[] = {
        json::array(),
        json::array({{{"user_agreement", "terms"}, {"privacy_policy", "   "}}}),
        json::array({{{"user_agreement", "terms"}}}),
        json::array({{{"user_agreement", 1}, {"privacy_policy", "p"}}}),
        json::array({1, 2}),
        json{{"user_agreement", "terms"}, {"privacy_policy", "p"}},
    };
    for (const json &documents : incomplete) {
        SCOPED_TRACE(documents.dump());
        prefs.journal.clear();
        EXPECT_FALSE(cache->saveLegalDocuments(documents));
        // The refusal comes before any store access, so documents saved earlier would not be
        // harmed by an incomplete set.
        EXPECT_TRUE(prefs.journal.isEmpty());
    }
    EXPECT_EQ(log.count(QStringLiteral("Refusing to cache incomplete legal documents")), 6);

    test::ScopedClockOffset clock;
    EXPECT_TRUE(cache->saveLegalDocuments(
        json::array({{{"user_agreement", "u"}, {"privacy_policy", "p"}, {"hash", " h1 "}}, 7})));
    // The hash is trimmed for its own key, while the document keeps " h1 " as it came. The stray 7
    // in the list is left out of what is saved, as the loaded list shows.
    EXPECT_EQ(prefs.getString(k("legal_documents_hash")), QStringLiteral("h1"));
    // The stamp may differ from the present by up to 5000 ms, which leaves room for a slow run.
    EXPECT_NEAR(double(*prefs.getInt(k("legal_documents_synced_at"))), double(Clock::nowMs()), 5000.0);
    EXPECT_EQ(value(cache->loadLegalDocuments()),
              json::array({{{"user_agreement", "u"}, {"privacy_policy", "p"}, {"hash", " h1 "}}}));
    // A later set without a hash forgets the old one.
    EXPECT_TRUE(cache->saveLegalDocuments(json::array({{{"user_agreement", "u2"}, {"privacy_policy", "p2"}}})));
    // The old hash belongs to the former texts, so it has to go when the new set brings none.
    EXPECT_FALSE(prefs.contains(k("legal_documents_hash")));

    prefs.failing << k("legal_documents");
    EXPECT_FALSE(cache->saveLegalDocuments(json::array({{{"user_agreement", "u"}, {"privacy_policy", "p"}}})));
    EXPECT_TRUE(log.contains(QStringLiteral("Failed to save legal documents: ")));
    prefs.failing.clear();

    // The text is changed directly in the store and the next call sees it: the legal documents are
    // read from there on each call, not from memory. Broken JSON is logged and gives nothing.
    prefs.setString(k("legal_documents"), QStringLiteral("[{\"user_agreement\":"));
    EXPECT_FALSE(cache->loadLegalDocuments());
    EXPECT_TRUE(log.contains(QStringLiteral("Failed to load legal documents: ")));
    // This text parses, but it is an object and not a list, so again nothing is returned.
    prefs.setString(k("legal_documents"), QStringLiteral("{\"a\":1}"));
    EXPECT_FALSE(cache->loadLegalDocuments());
}

TEST_F(AppCacheTest, VersionDeviceAndRouteModeComeWithTheLoad) {
    // The application version belongs to the whole process, so it is kept here and put back once
    // the load has ended.
    const QString savedVersion = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QStringLiteral("2.3.4"));
    prefs.setString(k("route_mode_global"), QStringLiteral("true"));
    auto cache = makeCache();
    int told = 0;
    // Connected before the load has had a chance to run, which is what lets this listener hear
    // about the loaded values.
    QObject::connect(cache.get(), &AppCache::changed, [&told] { ++told; });
    // Before the load: start values only.
    EXPECT_EQ(cache->versionLabel(), QString());
    EXPECT_FALSE(cache->deviceDescriptor());
    EXPECT_FALSE(cache->routeModeGlobal());
    ASSERT_TRUE(test::runTask(cache->whenLoaded()));
    QCoreApplication::setApplicationVersion(savedVersion);

    EXPECT_GE(told, 1);  // listeners connected after construction hear the loaded values
    // The process-wide version is already back to its former value at this point, so the cache
    // must have taken its own copy during the load.
    EXPECT_EQ(cache->appVersion(), QStringLiteral("2.3.4"));
    EXPECT_EQ(cache->versionLabel(), QStringLiteral("v2.3.4"));
    EXPECT_EQ(value(cache->deviceDescriptor()),
              (json{{"name", "Model7,1"}, {"serial", "serial-1"}, {"system", "linux 6.1"}}));
    // Nothing was reported at construction: the only entry is the stored mode, told once the load
    // had read it.
    EXPECT_EQ(routeModes, QList<bool>{true});

    cache->setRouteModeGlobal(false);
    cache->setRouteModeGlobal(false);  // unchanged: nothing
    EXPECT_EQ(routeModes, (QList<bool>{true, false}));
    EXPECT_EQ(prefs.getString(k("route_mode_global")), QStringLiteral("false"));
}

// Someone may still be waiting for the load when the cache is destroyed. The wait has to end then,
// or the waiting coroutine would hang; the 2 s limit turns such a hang into a failed test.
TEST_F(AppCacheTest, ACacheGoneBeforeItsLoadReleasesItsWaiters) {
    auto cache = makeCache();
    auto waiting = cache->whenLoaded();
    cache.reset();
    EXPECT_TRUE(test::runTask(std::move(waiting), 2s));
    // Let the abandoned load resume once and see that its cache is gone.
    test::waitUntil([] { return false; }, 20ms);
}

}  // namespace
}  // namespace orvo
