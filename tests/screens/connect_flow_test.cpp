// The dashboard's connect flow: the gates of a press, the start with the prepared
// configuration, the check after the start with its one retry, and a stop; its helpers
// (the network rule, the expiry reading, the cache-file switch) as tables.

#include "tests/screens/dashboard_host.h"

#include "app/screens/connect/connect_flow.h"
#include "app/screens/connect/dashboard_screen.h"
#include "app/service/api/user_profile.h"
#include "app/service/core/clock.h"
#include "app/service/core/timings.h"
#include "app/service/holder/api_provider.h"
#include "app/service/holder/app_cache.h"
#include "app/shell/app_router.h"
#include "app/vpn/config_helper.h"
#include "app/vpn/dorn_provider.h"
#include "tests/support/fake_connectivity_monitor.h"
#include "tests/support/log_capture.h"
#include "tests/support/recording_messenger.h"
#include "tests/support/run_task.h"
#include "tests/support/scoped_timings.h"
#include "tests/support/temp_dir.h"
#include "tests/vpn/fake_runner.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QTimer>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>

namespace orvo {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using Type = DornMessengerType;

// The duration is added to the app's Clock, and a negative one gives a time already past, as -1h
// does in the expired cases.
QString expiryFromNow(std::chrono::milliseconds by) {
    return formatServerTime(QDateTime::fromMSecsSinceEpoch(Clock::nowMs() + by.count(), Qt::UTC));
}

// The member flag and the expiry are set apart, so a case can hold a user who still carries the
// flag but whose time has run out.
QByteArray user(bool member, const QString &expiry) {
    Json map{{"id", "u1"}, {"email", "a@b.test"}, {"is_membership", member}, {"expired_at", expiry.toStdString()}};
    return QByteArray::fromStdString(map.dump());
}
QByteArray activeMember() { return user(true, expiryFromNow(24h * 30)); }
// A membership answer of the service.
QByteArray membership(const QString &expiry) {
    Json data{{"id", 1}, {"status", "active"}, {"expired_at", expiry.toStdString()}};
    return QByteArray::fromStdString(data.dump());
}

// A configuration whose log level tells where it came from.
Json configDocument(const char *origin) {
    // The marker sits in a field that survives encoding, caching and preparation, so the text that
    // reaches the runner can be traced to its source. Neither selector has a "default" here; one
    // that shows up later was written by the preparation.
    return Json{{"log", {{"level", origin}}},
                {"outbounds",
                 Json::array({{{"tag", "Proxy"}, {"type", "selector"}, {"outbounds", Json::array({"auto"})}},
                              {{"tag", "DomesticSplit"}, {"type", "selector"}, {"outbounds", Json::array({"Proxy", "direct-out"})}},
                              {{"tag", "direct-out"}, {"type", "direct"}}})},
                {"experimental", {{"cache_file", {{"enabled", true}, {"path", "cache.db"}}}}}};
}
QString encoded(const char *origin) { return ConfigHelper::encodeConfig(configDocument(origin)); }
// The service wraps the encoded text in an object under "config"; the inner text is the same
// string that the cache holds, which lets tests compare the two directly.
QByteArray configAnswer(const char *origin) {
    return QByteArray::fromStdString(Json{{"config", encoded(origin).toStdString()}}.dump());
}

// at() throws on a missing key or a null document, so a start that was never recorded fails the
// test here instead of giving an empty origin.
std::string originOf(const Json &document) { return document.at("log").at("level").get<std::string>(); }
// The two fallback texts keep a selector without a default apart from a document that lacks the
// selector.
std::string selectorDefault(const Json &document, const char *tag) {
    for (const Json &outbound : document.at("outbounds"))
        if (outbound.at("tag") == tag) return outbound.value("default", std::string("<none>"));
    return "<no selector>";
}
bool cacheFileOn(const Json &document) { return document.at("experimental").at("cache_file").at("enabled").get<bool>(); }

// A dashboard whose press finds no account holder.
class DashboardWithoutAccount : public DashboardScreen {
protected:
    // Only the account holder is replaced by null; the rest of the press runs through the real
    // base handler, so the gate under test is the one in production code.
    void onConnectPressed(QPointer<QWidget> context, QPointer<DornProvider> dorn, QPointer<ApiProvider>,
                          bool wasStarted) override {
        DashboardScreen::onConnectPressed(context, dorn, nullptr, wasStarted);
    }
};

// Fixture for the flow tests. A test seeds the cache and the answers, opens the dashboard,
// presses, and then plays the tunnel's part through tunnel(), because the fake runner changes
// state only when told to.
struct ConnectFlow : test::DashboardHost {
    test::TempDir dir;

    void SetUp() override {
        ScreenHost::SetUp();
        // A short delay keeps the tests quick. Tests that must act between the start and the check
        // raise it before they open the dashboard.
        timings().connectCheckDelay = 200ms;
        timings().serviceLogPoll = 20ms;
    }

    // The dashboard over a session of the user (none: signed out).
    DashboardScreen *open(std::optional<QByteArray> account = activeMember(), bool withAccountHolder = true) {
        // The session has to be in place before the dashboard opens, since the first screen
        // already depends on who is signed in.
        if (account) restoreSession(*account);
        if (withAccountHolder) return openDashboard();
        return openDashboard([] { return new DashboardWithoutAccount; });
    }
    // Configuration in the cache, fresh, with the zone and routing mode chosen.
    void seedConfig(const char *origin, std::optional<QString> zone = QStringLiteral("JP"), bool global = true) {
        // The zone and the mode decide the selector defaults of the start: JP with global gives
        // Proxy=JP and DomesticSplit=Proxy, while no zone without global gives Proxy=auto and
        // DomesticSplit=direct-out.
        seedCache([&](AppCache &c) {
            c.storeFetchedConfig(encoded(origin));
            c.saveZone(zone);
            c.setRouteModeGlobal(global);
        });
    }
    // A fatal assertion inside a helper returns only from the helper, so the test itself runs on
    // to its next wait after the failure is recorded.
    void press() { ASSERT_TRUE(click(QStringLiteral("connect-button"))) << "the connect button is not enabled"; }
    // Sends a state as the runner would and waits until the provider has taken it over. Busy must
    // agree as well: true for STARTING and STOPPING, false for settled states such as STARTED and
    // STOPPED.
    void tunnel(const char *state) {
        const QString wanted = QString::fromLatin1(state);
        const bool transition = wanted == QLatin1String("STARTING") || wanted == QLatin1String("STOPPING");
        runner().sendStatus(wanted);
        ASSERT_TRUE(waitUntil([&] { return dorn().status() == wanted && dorn().isBusy() == transition; })) << state;
    }
    // The configuration the runner was last asked to start.
    Json startedConfig() const {
        // The runner receives plain JSON text, unlike the base64 text in the cache, so it is
        // parsed directly. With no start recorded the result is a null document.
        const auto call = const_cast<ConnectFlow *>(this)->runner().last(QStringLiteral("startDorn"));
        if (!call) return Json();
        return Json::parse(call->arguments.toMap().value(QStringLiteral("config")).toString().toStdString());
    }
    // Joins type and text into one string, so a comparison of the whole list checks wording,
    // severity, order and number of messages at once.
    QStringList shown() const {
        QStringList out;
        for (const auto &m : const_cast<ConnectFlow *>(this)->messages().messages)
            out << toString(m.type) + QStringLiteral(": ") + m.text;
        return out;
    }
    // Idle needs a live screen with neither flag set: a pending connect covers the press up to the
    // start, and an active attempt lasts beyond it until the outcome is settled.
    bool idle() const { return screen && !screen->attemptActive() && !screen->connectPending(); }
    // The fallback contains characters outside the base64 alphabet, so it can never equal an
    // encoded configuration.
    QString cachedConfig() const { return cache().encodedConfig().value_or(QStringLiteral("<none>")); }
};

// Must build the same format as shown(), because the expectations compare the two as strings.
QString message(Type type, const char *text) { return toString(type) + QStringLiteral(": ") + QString::fromUtf8(text); }

// ---- Gates -----------------------------------------------------------------------------

struct GateCase {
    const char *name;
    std::optional<QByteArray> account;
    // Runs before the dashboard opens, so that cached data and answers are there from the first
    // frame on; an empty function is skipped.
    std::function<void(ConnectFlow &)> prepare;  // before the root starts
    // Applied just before the press, after the dashboard has opened online.
    bool offline = false;
    bool connected = false;
    bool withAccountHolder = true;
    QString expectedMessage;     // empty: none
    QString expectedLocation;    // empty: stays on the dashboard
    int membershipReads = 0;  // the refresh before the connect
};
// GoogleTest picks this up to print a parameter; without it a failure would dump the raw bytes of
// the struct.
void PrintTo(const GateCase &c, std::ostream *os) { *os << c.name; }

struct ConnectGates : ConnectFlow, ::testing::WithParamInterface<GateCase> {};

TEST_P(ConnectGates, PressStopsAtItsGateAfterClearingTheLog) {
    const GateCase &c = GetParam();
    const QString logPath = dir.filePath(QStringLiteral("debug.log"));
    {
        // The inner scope closes the file, which flushes the line to disk before the dashboard
        // starts to read it.
        QFile log(logPath);
        ASSERT_TRUE(log.open(QIODevice::WriteOnly));
        log.write("[10:00:00.000] [I] an earlier run\n");
    }
    runner().logPath = logPath;
    if (c.prepare) c.prepare(*this);
    ASSERT_NE(open(c.account, c.withAccountHolder), nullptr);
    // Waiting for a line to arrive proves the file was read with content, so the size of 0 checked
    // later can be put down to the press.
    ASSERT_TRUE(waitUntil([&] { return !dorn().serviceLogLines().isEmpty(); })) << "the log was never read";
    if (c.connected) {
        runner().hasConfiguration = true;
        tunnel("STARTED");
    }
    if (c.offline) connectivity().set({ConnectionKind::none});
    // Messages that came up while opening are left out by counting from here.
    const int before = int(messages().messages.size());

    press();
    // A start also ends the wait, so a gate that wrongly lets the press through fails at the count
    // below rather than by a timeout.
    ASSERT_TRUE(waitUntil([&] {
        return int(messages().messages.size()) > before || runner().count(QStringLiteral("startDorn")) > 0;
    })) << "the press came to no end";
    // Leaves time for a second message or a late start, which the exact comparisons below would
    // then catch.
    settle(50ms);

    EXPECT_EQ(QFileInfo(logPath).size(), 0) << "the service log was not cleared";
    const QStringList all = shown();
    // The whole tail of the list is compared, so one message too many fails just as a wrong one
    // does.
    EXPECT_EQ(all.mid(before), c.expectedMessage.isEmpty() ? QStringList() : QStringList{c.expectedMessage});
    const QString where = c.expectedLocation.isEmpty() ? QStringLiteral("/dashboard") : c.expectedLocation;
    EXPECT_TRUE(waitForLocation(where)) << location().toStdString();
    // This matters most for offline_while_connected: the network gate comes before the choice
    // between start and stop, so a press while offline does not stop a running tunnel either.
    EXPECT_EQ(runner().count(QStringLiteral("stopDorn")), 0);
    EXPECT_EQ(runner().count(QStringLiteral("startDorn")), 0);
    EXPECT_EQ(requests("GET", "/v1/member"), c.membershipReads);
    // A case that leaves for another location may have taken the screen with it, so the flags are
    // read only while it still exists.
    if (screen) {
        EXPECT_FALSE(screen->attemptActive());
        EXPECT_FALSE(screen->connectPending());
    }
}

// The three flags are positional: offline, connected, withAccountHolder. The session expiries are
// worked out when the parameters are generated, before the tests run, so they lie an hour or more
// from now and a slow run does not tip them over.
INSTANTIATE_TEST_SUITE_P(
    Table, ConnectGates,
    ::testing::Values(
        GateCase{"offline_while_connected", activeMember(), nullptr, true, true, true,
                 message(Type::error, "No network connection. Please check your Wi-Fi or mobile data."), {}, 0},
        GateCase{"no_account_holder", activeMember(), nullptr, false, false, false,
                 message(Type::error, "Service unavailable"), {}, 0},
        GateCase{"signed_out", std::nullopt, nullptr, false, false, true,
                 message(Type::warning, "Please login to continue"), QStringLiteral("/profile?showLoginGuide=true"), 0},
        GateCase{"not_a_member_and_expired", user(false, expiryFromNow(-1h)), nullptr, false, false, true,
                 message(Type::warning, "Please activate a membership to continue"), QStringLiteral("/shop"), 0},
        GateCase{"expired_after_the_refresh", user(true, expiryFromNow(-1h)),
                 [](ConnectFlow &f) {
                     // A usable configuration is cached so that only the expiry can stop the
                     // press. The session says one hour ago, the one membership read says the
                     // same, and the press ends at the shop.
                     f.seedConfig("cached");
                     f.answer("GET", QStringLiteral("/v1/member"), 0, membership(expiryFromNow(-1h)));
                 },
                 false, false, true, message(Type::warning, "Your membership has expired. Please renew to continue."),
                 QStringLiteral("/shop"), 1},
        GateCase{"no_configuration", activeMember(),
                 [](ConnectFlow &f) { f.answer("POST", QStringLiteral("/v1/member"), 0, R"({"config": ""})"); }, false,
                 false, true, message(Type::error, "Service configuration not available. Please try again."), {}, 0}),
    [](const ::testing::TestParamInfo<GateCase> &info) { return std::string(info.param.name); });

// ---- Start, check, retry ---------------------------------------------------------------

TEST_F(ConnectFlow, StartCarriesThePreparedConfigurationAndTheCheckSavesWhatWasFetched) {
    // With JP and global mode both selectors get a default that the source document lacks, which
    // shows that the start was prepared and not passed on as cached.
    seedConfig("cached", QStringLiteral("JP"), true);
    answer("POST", QStringLiteral("/v1/member"), 0, configAnswer("fetched"));
    // Leaves room for the status change and the refresh below to finish before the check fires.
    timings().connectCheckDelay = 1500ms;
    ASSERT_NE(open(), nullptr);
    press();
    // The press is over once nothing is pending, yet the attempt stays active: that is the window
    // in which the check is still to come.
    ASSERT_TRUE(waitUntil([&] { return runner().count(QStringLiteral("startDorn")) == 1 && !screen->connectPending(); }));
    const Json sent = startedConfig();
    EXPECT_EQ(originOf(sent), "cached");
    EXPECT_EQ(selectorDefault(sent, "Proxy"), "JP");
    EXPECT_EQ(selectorDefault(sent, "DomesticSplit"), "Proxy");
    EXPECT_TRUE(cacheFileOn(sent));
    EXPECT_TRUE(screen->attemptActive());

    // The service's copy changes meanwhile; the check saves the text the start was made
    // from, unprepared.
    tunnel("STARTED");
    // Overwrites the cached copy with another text. If "cached" is back after the check, only the
    // check can have written it.
    test::runTask(account().refreshConfig());
    ASSERT_EQ(cachedConfig(), encoded("fetched"));
    // If the timer had already fired, the save would have come before the refresh and the
    // comparison below would fail for the wrong reason.
    ASSERT_TRUE(screen->findChild<QTimer *>(QStringLiteral("dashboard-first-check-timer"))->isActive())
        << "the check came before the test was ready for it";
    // A tunnel found running at the check closes the attempt, without a message and without a
    // second start.
    ASSERT_TRUE(waitUntil([&] { return !screen->attemptActive(); }, 3s));
    EXPECT_EQ(cachedConfig(), encoded("cached"));
    EXPECT_EQ(runner().count(QStringLiteral("startDorn")), 1);
    EXPECT_TRUE(shown().isEmpty()) << shown().join(u'\n').toStdString();
}

TEST_F(ConnectFlow, StoppedAtTheCheckRetriesOnceWithAFreshConfigurationWithoutTheCacheFile) {
    seedConfig("cached", std::nullopt, false);
    // The retry reads the membership first and fetches a configuration only if it is still valid,
    // so both answers are needed to reach the second start.
    answer("GET", QStringLiteral("/v1/member"), 0, membership(expiryFromNow(24h * 30)));
    answer("POST", QStringLiteral("/v1/member"), 0, configAnswer("fresh"));
    ASSERT_NE(open(), nullptr);
    press();
    ASSERT_TRUE(waitUntil([&] { return runner().count(QStringLiteral("startDorn")) == 1; }));
    tunnel("STOPPED");

    // The longer limit covers the check delay plus the two requests of the retry.
    ASSERT_TRUE(waitUntil([&] { return runner().count(QStringLiteral("startDorn")) == 2; }, 3s));
    const Json retried = startedConfig();
    EXPECT_EQ(originOf(retried), "fresh");
    EXPECT_FALSE(cacheFileOn(retried));
    // Only the switch changes; the other settings of the cache file are kept.
    EXPECT_EQ(retried.at("experimental").at("cache_file").at("path"), "cache.db");
    // No zone was chosen, so the prepared default falls back to auto, and without global mode
    // domestic traffic goes out directly.
    EXPECT_EQ(selectorDefault(retried, "Proxy"), "auto");
    EXPECT_EQ(selectorDefault(retried, "DomesticSplit"), "direct-out");
    // The fetch left the cached copy alone.
    EXPECT_EQ(cachedConfig(), encoded("cached"));
    EXPECT_TRUE(screen->attemptActive());

    // The retried start gets a check of its own, and that check is what saves the fresh text: a
    // configuration is kept only once a tunnel has come up with it.
    tunnel("STARTED");
    ASSERT_TRUE(waitUntil([&] { return !screen->attemptActive(); }, 3s));
    // Saved is the service's text, cache file still on.
    EXPECT_EQ(cachedConfig(), encoded("fresh"));
    EXPECT_TRUE(shown().isEmpty()) << shown().join(u'\n').toStdString();
}

TEST_F(ConnectFlow, RetryThatDoesNotStartReportsTheFailureAndTriesNoMore) {
    seedConfig("cached");
    answer("GET", QStringLiteral("/v1/member"), 0, membership(expiryFromNow(24h * 30)));
    answer("POST", QStringLiteral("/v1/member"), 0, configAnswer("fresh"));
    ASSERT_NE(open(), nullptr);
    press();
    ASSERT_TRUE(waitUntil([&] { return runner().count(QStringLiteral("startDorn")) == 1; }));
    tunnel("STOPPED");
    // The second start must have been made before the next STOPPED is sent, so that the stop
    // counts against the retry and not the first start.
    ASSERT_TRUE(waitUntil([&] { return runner().count(QStringLiteral("startDorn")) == 2; }, 3s));
    tunnel("STOPPED");

    ASSERT_TRUE(waitUntil([&] { return !shown().isEmpty(); }, 3s));
    EXPECT_EQ(shown(), QStringList{message(Type::error, "Failed to start service")});
    EXPECT_TRUE(idle());
    // Two full check delays pass, long enough for another retry to show itself if the limit of one
    // did not hold.
    settle(timings().connectCheckDelay * 2);
    EXPECT_EQ(runner().count(QStringLiteral("startDorn")), 2);
    // The fresh text never led to a running tunnel, so the earlier cached copy stays.
    EXPECT_EQ(cachedConfig(), encoded("cached"));
}

TEST_F(ConnectFlow, RetryWithAnExpiredMembershipWarnsAndStartsNothing) {
    seedConfig("cached");
    // The session itself is still valid for 30 days, so the first press gets through; only the
    // membership read of the retry reports the expiry.
    answer("GET", QStringLiteral("/v1/member"), 0, membership(expiryFromNow(-1h)));
    ASSERT_NE(open(), nullptr);
    press();
    ASSERT_TRUE(waitUntil([&] { return runner().count(QStringLiteral("startDorn")) == 1; }));
    tunnel("STOPPED");

    EXPECT_TRUE(waitForLocation(QStringLiteral("/shop"), 3s)) << location().toStdString();
    EXPECT_EQ(shown(), QStringList{message(Type::warning, "Your membership has expired. Please renew to continue.")});
    // The expiry is decided before the fetch, so no configuration is asked for.
    EXPECT_EQ(requests("POST", "/v1/member"), 0);
    settle(timings().connectCheckDelay * 2);
    EXPECT_EQ(runner().count(QStringLiteral("startDorn")), 1);
}

// The extension may still be trying when the check comes: the check leaves the attempt
// open, and how the start ends later decides whether the user hears of a failure.
TEST_F(ConnectFlow, StartStillUnderWayAtTheCheckIsReportedOnlyWhenItFails) {
    struct Case {
        const char *name;
        const char *end;
        QStringList shown;
    };
    // The order matters: the first case ends disconnected by itself, while the second leaves the
    // tunnel up and needs the stop at the end of the loop.
    const Case cases[] = {
        {"gives_up", "STOPPED", {message(Type::error, "Failed to start service")}},
        {"comes_up_late", "STARTED", {}},
    };
    seedConfig("cached");
    ASSERT_NE(open(), nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one screen and one runner, so messages are cleared and starts are
        // counted relative to this point.
        messages().messages.clear();
        const int starts = runner().count(QStringLiteral("startDorn"));
        ASSERT_TRUE(waitUntil([&] { return screen->connectButton()->isEnabled(); }));
        press();
        ASSERT_TRUE(waitUntil([&] { return runner().count(QStringLiteral("startDorn")) == starts + 1; }));
        tunnel("STARTING");
        auto *check = screen->findChild<QTimer *>(QStringLiteral("dashboard-first-check-timer"));
        ASSERT_NE(check, nullptr);
        // The timer going inactive is the sign that the check has come; the settle after it gives
        // the check's outcome time to appear.
        ASSERT_TRUE(waitUntil([&] { return !check->isActive(); }, 3s));
        settle(100ms);
        EXPECT_TRUE(screen->attemptActive());
        EXPECT_TRUE(shown().isEmpty());

        tunnel(c.end);
        settle(100ms);
        EXPECT_EQ(shown(), c.shown);
        // Only a failed start is required to leave the flow idle here; for the late success the
        // table asks just for silence.
        if (!c.shown.isEmpty()) {
            EXPECT_TRUE(idle());
        }
        // No retry: the extension already tried for as long as it does.
        settle(timings().connectCheckDelay * 2);
        EXPECT_EQ(runner().count(QStringLiteral("startDorn")), starts + 1);
        EXPECT_EQ(shown(), c.shown);
        // A retry would begin with a membership read, so no request at all shows that none was
        // even begun.
        EXPECT_EQ(requestsTo("/v1/member"), 0);
        if (QLatin1String(c.end) == QLatin1String("STARTED")) {
            // Back to disconnected for the next case; a stop is no failure.
            ASSERT_TRUE(waitUntil([&] { return screen->connectButton()->isEnabled(); }));
            press();
            // An absolute count works because only the STARTED case ever reaches this stop.
            ASSERT_TRUE(waitUntil([&] { return runner().count(QStringLiteral("stopDorn")) == 1; }));
            tunnel("STOPPED");
            settle(100ms);
            EXPECT_EQ(shown(), c.shown);
        }
    }
}

// A stop pressed before the check ends the attempt: nothing starts the tunnel again.
TEST_F(ConnectFlow, StopWithinTheCheckDelayEndsTheAttempt) {
    seedConfig("cached");
    // The answers for a retry are ready on purpose: were the attempt to survive the stop, it would
    // get as far as a second start and be seen below.
    answer("GET", QStringLiteral("/v1/member"), 0, membership(expiryFromNow(24h * 30)));
    answer("POST", QStringLiteral("/v1/member"), 0, configAnswer("fresh"));
    // Long enough for the start, the STARTED state and the stop press to fit in before the check.
    timings().connectCheckDelay = 600ms;
    ASSERT_NE(open(), nullptr);
    press();
    ASSERT_TRUE(waitUntil([&] { return runner().count(QStringLiteral("startDorn")) == 1; }));
    tunnel("STARTED");
    ASSERT_TRUE(waitUntil([&] { return screen->connectButton()->isEnabled(); }));
    ASSERT_TRUE(screen->attemptActive());
    press();
    ASSERT_TRUE(waitUntil([&] { return runner().count(QStringLiteral("stopDorn")) == 1; }));
    // The press itself ends the attempt, before the tunnel reports STOPPED; otherwise the check
    // could take the user's own stop for a failed start.
    EXPECT_FALSE(screen->attemptActive());
    tunnel("STOPPED");

    // Waits well past the moment at which the check would have come.
    settle(timings().connectCheckDelay * 2);
    EXPECT_EQ(runner().count(QStringLiteral("startDorn")), 1);
    EXPECT_EQ(requestsTo("/v1/member"), 0);
    EXPECT_TRUE(shown().isEmpty()) << shown().join(u'\n').toStdString();
    EXPECT_EQ(cachedConfig(), encoded("cached"));
}

// ---- Helpers ---------------------------------------------------------------------------

TEST(ConnectFlowNetwork, EmptyOrNoneIsOfflineAndAFailedQueryOnline) {
    struct Case {
        QList<ConnectionKind> kinds;
        QString error;
        bool online;
    };
    // One usable kind is enough, so vpn beside none is online. An empty list means offline only
    // without an error: a query that failed knows nothing and must not block the connect.
    const Case cases[] = {
        {{}, {}, false},
        {{ConnectionKind::none}, {}, false},
        {{ConnectionKind::wifi}, {}, true},
        {{ConnectionKind::vpn, ConnectionKind::none}, {}, true},
        {{}, QStringLiteral("no netlink"), true},
    };
    for (const Case &c : cases) {
        ConnectivityQuery query{c.kinds, c.error};
        EXPECT_EQ(connect_flow::isNetworkAvailable(query), c.online) << c.kinds.size() << ' ' << c.error.toStdString();
    }
}

TEST(ConnectFlowExpiry, OnlyAParsedTimeStrictlyBeforeNowIsPast) {
    test::ScopedClockOffset clock;
    // Fixed before the clock moves, so the same text can be read as a future time now.
    const QString at = expiryFromNow(1h);
    EXPECT_FALSE(connect_flow::isPastExpiry(at));
    clock.advance(1h);
    // The clock runs on; one hour on, the instant itself is behind or exactly now.
    EXPECT_TRUE(connect_flow::isPastExpiry(expiryFromNow(-1ms)));
    // Missing, empty and unreadable texts, and one with month 13, count as not past, so a bad
    // expiry does not lock a user out.
    for (const std::optional<QString> &text :
         {std::optional<QString>(), std::optional<QString>(QString()), std::optional<QString>(QStringLiteral("soon")),
          std::optional<QString>(QStringLiteral("2024-13-40"))})
        EXPECT_FALSE(connect_flow::isPastExpiry(text)) << text.value_or(QStringLiteral("<none>")).toStdString();
    EXPECT_TRUE(connect_flow::isPastExpiry(QStringLiteral("2020-01-01T00:00:00")));  // no zone: UTC

    // An empty string is passed over like a missing one, and when neither argument has text the
    // result is nullopt rather than an empty string.
    EXPECT_EQ(connect_flow::firstNonEmpty(QStringLiteral("a"), QStringLiteral("b")), QStringLiteral("a"));
    EXPECT_EQ(connect_flow::firstNonEmpty(QString(), QStringLiteral("b")), QStringLiteral("b"));
    EXPECT_EQ(connect_flow::firstNonEmpty(std::nullopt, QString()), std::nullopt);
}

TEST(ConnectFlowExpiry, RefreshRunsOnlyWhenPastAndItsFailureLetsTheConnectGoOn) {
    const QString past = QStringLiteral("2020-01-01T00:00:00Z");
    const QString future = expiryFromNow(24h);
    int refreshes = 0;
    std::optional<QString> held = future;
    // Reads through a reference, so a value changed by the refresh is seen when the expiry is read
    // again afterwards.
    auto reader = [&] { return held; };

    EXPECT_FALSE(*test::runTask(connect_flow::isExpiredAfterRefresh(reader, [&]() -> QCoro::Task<void> {
        ++refreshes;
        co_return;
    })));
    // A future expiry answers at once, without a request to the service.
    EXPECT_EQ(refreshes, 0);

    held = past;
    // The refresh runs but changes nothing, so the second reading is still past and the answer is
    // expired.
    EXPECT_TRUE(*test::runTask(connect_flow::isExpiredAfterRefresh(reader, [&]() -> QCoro::Task<void> {
        ++refreshes;
        co_return;
    })));
    // Here the refresh moves the expiry to tomorrow, and the reading after it decides: not
    // expired.
    EXPECT_FALSE(*test::runTask(connect_flow::isExpiredAfterRefresh(reader, [&]() -> QCoro::Task<void> {
        ++refreshes;
        held = future;
        co_return;
    })));
    // One refresh for each of the two past readings; a refresh is not repeated when it leaves the
    // expiry in the past.
    EXPECT_EQ(refreshes, 2);

    held = past;
    test::LogCapture log;
    // The held expiry is still past, yet the answer is false: when the service cannot be asked,
    // the connect goes on and the failure is only logged.
    EXPECT_FALSE(*test::runTask(connect_flow::isExpiredAfterRefresh(reader, []() -> QCoro::Task<void> {
        // The co_return after the throw is never reached, but it makes the lambda a coroutine, so
        // the exception travels through the task instead of escaping from the call itself.
        throw std::runtime_error("service down");
        co_return;
    })));
    EXPECT_TRUE(log.contains(QStringLiteral("[Dashboard] membership refresh before connect failed: service down")))
        << log.all().toStdString();
}

TEST(ConnectFlowCacheFile, SwitchedOffOnlyWhereEveryLevelIsAnObject) {
    const auto b64 = [](const std::string &text) { return ConfigHelper::encodeBase64(text); };
    struct Case {
        const char *name;
        std::string input;  // JSON text
        std::string expected;
    };
    // The rows go through parsing and writing even when there is nothing to switch off, which is
    // why 1.50 comes back as 1.5. A missing "enabled" is added, but a missing or mistyped level
    // above it is never created or replaced.
    const Case cases[] = {
        {"switched_off", R"({"experimental":{"cache_file":{"enabled":true,"path":"c.db"}},"x":1})",
         R"({"experimental":{"cache_file":{"enabled":false,"path":"c.db"}},"x":1})"},
        {"added_when_missing_in_the_object", R"({"experimental":{"cache_file":{}}})",
         R"({"experimental":{"cache_file":{"enabled":false}}})"},
        {"no_experimental", R"({"log":{"level":"warn"},"n":1.50})", R"({"log":{"level":"warn"},"n":1.5})"},
        {"no_cache_file", R"({"experimental":{"clash_api":{}}})", R"({"experimental":{"clash_api":{}}})"},
        {"experimental_not_an_object", R"({"experimental":[1]})", R"({"experimental":[1]})"},
        {"cache_file_not_an_object", R"({"experimental":{"cache_file":true}})", R"({"experimental":{"cache_file":true}})"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString out = connect_flow::withCacheFileDisabled(b64(c.input));
        // Compared after decoding, so a failure shows readable JSON.
        EXPECT_EQ(ConfigHelper::decodeBase64(out), c.expected);
    }

    // What does not decode as a configuration comes back as it was, byte for byte.
    const QString unchanged[] = {
        QStringLiteral("not base64!"),
        b64("{\"experimental\":{\"cache_file\":{\"enabled\":true}},\"bad\":\"\xff\"}"),
        b64(R"([{"experimental":{"cache_file":{"enabled":true}}}])"),
        b64(R"({"experimental":{"cache_file":{"enabled":true}})"),
        QString(),
    };
    // The encoded texts themselves are compared here, so even a harmless rewriting of the input
    // would fail.
    for (const QString &input : unchanged) EXPECT_EQ(connect_flow::withCacheFileDisabled(input), input);
}

}  // namespace
}  // namespace orvo
