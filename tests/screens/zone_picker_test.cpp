// Where the tunnel exits: the dashboard's zone button and latency sweep, the zone picker
// with its rows, sweep and picks, and the latency badge.

#include "tests/screens/dashboard_host.h"

#include "app/screens/connect/connect_flow.h"
#include "app/screens/connect/dashboard_screen.h"
#include "app/screens/connect/zone_picker.h"
#include "app/service/core/detached.h"
#include "app/service/core/timings.h"
#include "app/service/holder/api_provider.h"
#include "app/service/holder/app_cache.h"
#include "app/shell/app_dialog.h"
#include "app/shell/app_root.h"
#include "app/shell/app_router.h"
#include "app/shell/glyph.h"
#include "app/shell/modal_panel.h"
#include "app/vpn/config_helper.h"
#include "app/vpn/dorn_provider.h"
#include "app/vpn/server_ping.h"
#include "tests/support/recording_messenger.h"
#include "tests/support/run_task.h"
#include "tests/vpn/fake_runner.h"
#include "tests/vpn/scripted_resolver.h"

#include <QtCore/QPointer>
#include <QtNetwork/QTcpServer>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QLabel>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace orvo {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

// Zone and city are the same for all servers, so country and host are what tells them apart in
// these tests.
Json server(const char *country, const char *host) {
    return Json{{"zone", ""}, {"country", country}, {"city", "c"}, {"addr", host}};
}
// Japan 3, Germany 1, one without a country, United States 2, in this order of appearance.
QByteArray serverList() {
    return QByteArray::fromStdString(
        Json{{"servers", Json::array({server("JP", "jp1.test"), server("DE", "de1.test"), server("JP", "jp2.test"),
                                      server("", "none.test"), server("US", "us1.test"), server("JP", "jp3.test"),
                                      server("US", "us2.test")})}}
            .dump());
}
QString encodedConfig() {
    // The selector is the first outbound on purpose of the lookup in startedZone(), which reads
    // index 0. Json::array is spelled out because a bare brace list of pairs could be taken for an
    // object.
    return ConfigHelper::encodeConfig(Json{
        {"outbounds", Json::array({{{"tag", "Proxy"}, {"type", "selector"}, {"outbounds", Json::array({"auto"})}},
                                   {{"tag", "direct-out"}, {"type", "direct"}}})}});
}

// Opens a dashboard against scripted name lookups and a local listening port, so sweeps run with
// chosen delays and without a real server. The tests then read the sweep's counts, the picker's
// rows and the calls that reached the fake runner.
struct Zones : test::DashboardHost {
    test::ScriptedResolver resolver;
    // Takes the TCP connections of the pings. It must keep listening as long as a sweep can run.
    QTcpServer listener;

    void SetUp() override {
        ScreenHost::SetUp();
        connect_flow::resetPendingDialogState();
        // No port is named, so the system picks a free one, and the next line points the pings at
        // it.
        ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
        zone_picker::setPingPort(listener.serverPort());
        // The global resolver now points at a member of this fixture, so TearDown has to clear it
        // before the member is destroyed.
        Resolver::setInstance(&resolver);
        // Each host of serverList() needs an answer here, the one without a country too, since it
        // is pinged like the others.
        for (const char *host : {"jp1.test", "jp2.test", "jp3.test", "de1.test", "us1.test", "us2.test", "none.test"})
            resolver.answer(QString::fromLatin1(host), 20ms);
        timings().restartStopPoll = 20ms;
        // A minute is longer than these tests run, so the connection check and the pending dialog
        // stay out of the way.
        timings().connectCheckDelay = 60s;
        timings().pendingDialogDelay = 60s;
    }
    void TearDown() override {
        // The host is torn down first, while resolver and port are still in place for a sweep that
        // has not ended. The global settings are put back after that, so the next test starts from
        // the defaults.
        ScreenHost::TearDown();
        Resolver::setInstance(nullptr);
        zone_picker::setPingPort(NodeProbe::kPingPort);
        connect_flow::resetPendingDialogState();
    }

    // The answer, the session and the stored config are set up before the dashboard opens, because
    // the first sweep starts with it. Without servers the list request gets no scripted answer.
    DashboardScreen *open(bool withServers = true) {
        if (withServers) answer("GET", QStringLiteral("/v1/public/server"), 0, serverList());
        restoreSession();
        seedCache([](AppCache &c) { c.storeFetchedConfig(encodedConfig()); });
        return openDashboard();
    }
    // False while there are no stats yet. The test is for equality, so a count that overshoots the
    // total reads as not done and a wait on it runs into its time limit.
    bool sweepDone() const {
        const auto &stats = screen->overallProbeStats();
        return stats && stats->answered == stats->total;
    }
    // Uses EXPECT throughout, because the ASSERT macros return without a value and can't be used
    // in a function that returns a pointer. Callers that go on to use the picker must check it for
    // null.
    ZonePicker *openPicker() {
        EXPECT_TRUE(click(QStringLiteral("zone-button")));
        auto *picker = qobject_cast<ZonePicker *>(waitFor(QStringLiteral("zone-picker")));
        EXPECT_NE(picker, nullptr);
        if (picker) {
            // The picker widget can be there before its list is, so the rows are waited for
            // separately.
            EXPECT_TRUE(waitUntil([&] { return !picker->rowCodes().isEmpty(); }));
            // A click lands where the row is on screen: the panel must have slid all the
            // way up, or the press falls through to what is under it.
            QPointer<ModalPanel> panel = ModalPanel::of(picker);
            EXPECT_TRUE(waitUntil([&] { return panel && panel->position() >= 1.0; }));
        }
        return picker;
    }
    // The code is a country code or "auto" for the automatic row. The result is null when there is
    // no such row.
    ZoneRow *row(const QString &code) const { return find<ZoneRow>(QStringLiteral("zone-row-") + code); }
    // A panel that is sliding out still exists but no longer counts as open, so this turns false
    // before the panel is deleted.
    bool dialogOpen() const {
        for (auto *panel : root().findChildren<ModalPanel *>())
            if (!panel->isClosing()) return true;
        return false;
    }
    // Digs the zone out of the last start call: the config argument is JSON text, and the first
    // outbound's "default" names the selected zone. The two bracketed texts make a failed
    // comparison say whether the start or the field was absent.
    std::string startedZone() {
        const auto call = runner().last(QStringLiteral("startDorn"));
        if (!call) return "<no start>";
        const Json sent = Json::parse(call->arguments.toMap().value(QStringLiteral("config")).toString().toStdString());
        return sent.at("outbounds").at(0).value("default", std::string("<none>"));
    }
};

TEST_F(Zones, ButtonShowsTheAutomaticChoiceWithTheSweepOrACountryWithout) {
    ASSERT_NE(open(), nullptr);
    ZoneButton *button = screen->zoneButton();
    ASSERT_TRUE(waitUntil([&] { return sweepDone(); }, 5s));
    // All seven servers are swept, including the one that has no country.
    EXPECT_EQ(screen->overallProbeStats()->total, 7);
    EXPECT_TRUE(screen->overallProbeStats()->best.has_value());
    EXPECT_EQ(button->zoneLabel(), QStringLiteral("Smart Selection"));
    EXPECT_TRUE(button->badge()->isVisible());
    EXPECT_EQ(button->badge()->look().kind, zone_picker::BadgeKind::good);
    EXPECT_TRUE(find(QStringLiteral("zone-button-auto-icon"))->isVisible());

    // The button follows the account at once: the checks below run without waiting. The badge
    // belongs to the automatic choice and is hidden for a named country.
    account().selectZone(QStringLiteral("JP"));
    EXPECT_EQ(button->zoneLabel(), QStringLiteral("Japan"));
    EXPECT_FALSE(button->badge()->isVisible());
    EXPECT_FALSE(find(QStringLiteral("zone-button-auto-icon"))->isVisible());
    auto *flag = find<QLabel>(QStringLiteral("zone-button-flag"));
    ASSERT_TRUE(flag->isVisible());
    EXPECT_EQ(flag->text(), flagEmoji(QStringLiteral("JP")));
}

TEST_F(Zones, FirstSweepWaitsForTheListAndAnEmptyListLeavesTheSpinner) {
    ASSERT_NE(open(false), nullptr);
    // Much longer than the 20 ms of a lookup, so a sweep that ran without a list would have left
    // traces by now.
    settle(200ms);
    EXPECT_FALSE(screen->overallProbeStats().has_value());
    EXPECT_EQ(screen->zoneButton()->badge()->look().kind, zone_picker::BadgeKind::pending);
    // No host was looked up, which shows that the spinner stands for a sweep that never began and
    // not for slow answers.
    EXPECT_TRUE(resolver.asked.empty());

    // The list comes with the next sweep, which waits for it before pinging.
    answer("GET", QStringLiteral("/v1/public/server"), 0, serverList(), 600ms);
    // Runs on its own, so the test can look at the screen while the sweep is still waiting for the
    // list.
    detached(QStringLiteral("test"), screen->probeServers(true));
    // 60 ms is well inside the 600 ms the list takes but longer than a 20 ms lookup, so a sweep
    // that did not wait would be caught here.
    settle(60ms);
    EXPECT_FALSE(screen->overallProbeStats().has_value()) << "counted before the list came";
    EXPECT_TRUE(waitUntil([&] { return sweepDone(); }, 5s));
}

TEST_F(Zones, TwoQuickRefreshesCountOnlyTheSecondSweep) {
    // Slower lookups keep the first refresh's sweep under way when the second one starts. With the
    // usual 20 ms it might be over before it could be cancelled.
    for (auto &[host, reply] : resolver.answers) reply.delay = 150ms;
    ASSERT_NE(open(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return sweepDone(); }, 5s));
    // Both refreshes first: until then the finished first sweep would pass for the new one.
    int refreshed = 0;
    for (int i = 0; i < 2; ++i) test::spawn([&]() -> QCoro::Task<void> {
        co_await screen->refreshDashboard();
        ++refreshed;
    });
    ASSERT_TRUE(waitUntil([&] { return refreshed == 2; }, 5s));
    // A result of the cancelled sweep counted too would carry the count past the total,
    // and the sweep would never read as done.
    ASSERT_TRUE(waitUntil([&] { return sweepDone(); }, 5s));
    // Longer than the 150 ms of a lookup, so leftovers of the cancelled sweep have had time to
    // arrive before the final count is read.
    settle(400ms);
    ASSERT_TRUE(screen->overallProbeStats().has_value());
    EXPECT_EQ(screen->overallProbeStats()->total, 7);
    EXPECT_EQ(screen->overallProbeStats()->answered, 7) << "the first sweep's results were counted too";
}

TEST_F(Zones, PickerGroupsSortsAndCountsByCountry) {
    ASSERT_NE(open(), nullptr);
    ZonePicker *picker = openPicker();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(root().findChild<AppDialog *>()->title(), QStringLiteral("Select Server Location"));
    // Rows are ordered by the displayed name: Germany, Japan, United States. The server without a
    // country gets no row.
    EXPECT_EQ(picker->rowCodes(), (QStringList{"DE", "JP", "US"}));
    ASSERT_NE(row(QStringLiteral("auto")), nullptr);
    EXPECT_EQ(row(QStringLiteral("auto"))->title(), QStringLiteral("Smart Selection"));
    EXPECT_EQ(row(QStringLiteral("auto"))->subtitle(), QStringLiteral("Automatically choose the best server"));
    EXPECT_EQ(row(QStringLiteral("JP"))->title(), QStringLiteral("Japan"));
    // The shown number is 50 above the servers in the list: 3 for Japan read 53, and 1 for Germany
    // reads 51. The stats checked further down keep the plain count of 3.
    EXPECT_EQ(row(QStringLiteral("JP"))->subtitle(), QStringLiteral("53 servers available"));
    EXPECT_EQ(row(QStringLiteral("DE"))->subtitle(), QStringLiteral("51 servers available"));

    // Every server is pinged, the one without a country too, but it counts in no row.
    ASSERT_TRUE(waitUntil([&] {
        int answered = 0;
        for (const ZoneProbeStats &s : picker->countryStats()) answered += s.answered;
        // 3 for Japan, 1 for Germany and 2 for the United States; the seventh server belongs to no
        // country.
        return answered == 6;
    }, 5s));
    EXPECT_EQ(picker->countryStats().value(QStringLiteral("JP")).total, 3);
    EXPECT_NE(std::find(resolver.asked.begin(), resolver.asked.end(), QStringLiteral("none.test")), resolver.asked.end());
    EXPECT_EQ(picker->countryStats().size(), 3);

    // Another language, another order.
    cache().setLanguage(QStringLiteral("ja"));
    // The codes are the same but their Japanese names sort differently, so the open picker has to
    // sort again without being reopened.
    EXPECT_TRUE(waitUntil([&] { return picker->rowCodes() == QStringList{"US", "DE", "JP"}; }))
        << picker->rowCodes().join(u',').toStdString();
}

TEST_F(Zones, BlockedCountryIsDimmedAndExplainsTheLimitInsteadOfAPick) {
    ASSERT_NE(open(), nullptr);
    account().applyMembership(Json{{"status", "active"},
                                   {"usage", {{"show_warning", true}, {"over_quota", true}, {"allowed_countries", {"US"}}}}});
    // The test sends the signal itself after applying the membership, so that listeners see the
    // limits before the picker opens.
    emit account().changed();
    openPicker();
    ZoneRow *jp = row(QStringLiteral("JP"));
    ASSERT_NE(jp, nullptr);
    EXPECT_TRUE(jp->isDimmed());
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(jp->graphicsEffect());
    ASSERT_NE(effect, nullptr);
    EXPECT_DOUBLE_EQ(effect->opacity(), 0.4);
    EXPECT_FALSE(row(QStringLiteral("US"))->isDimmed());

    // The rows are looked up again by key before the click, and the click must end in the info
    // dialog and not in a pick.
    ASSERT_NE(waitFor(QStringLiteral("zone-row-JP")), nullptr);
    ASSERT_TRUE(click(QStringLiteral("zone-row-JP")));
    ASSERT_NE(waitFor(QStringLiteral("info-dialog-message")), nullptr);
    EXPECT_TRUE(account().isAutoZone());
    EXPECT_NE(account().selectedZone(), QStringLiteral("JP"));
    // A refused pick leaves the tunnel alone as well as the selection.
    EXPECT_EQ(runner().count(QStringLiteral("stopDorn")), 0);
}

TEST_F(Zones, PickClosesThePickerAndRestartsARunningTunnelInTheZone) {
    struct Case {
        const char *row;
        bool isAuto;
        const char *zone;
        std::string selector;
    };
    // The order matters: the account starts out automatic, so picking JP first and the automatic
    // row second makes each case a real change. The account says "Auto" where the config says
    // "auto".
    const Case cases[] = {
        {"zone-row-JP", false, "JP", "JP"},
        {"zone-row-auto", true, "Auto", "auto"},
    };
    ASSERT_NE(open(), nullptr);
    runner().hasConfiguration = true;
    runner().sendStatus(QStringLiteral("STARTED"));
    // Waits until the provider is idle too, so that the pick meets a tunnel that is fully up and
    // not one still starting.
    ASSERT_TRUE(waitUntil([&] { return dorn().status() == QLatin1String("STARTED") && !dorn().isBusy(); }));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.row);
        // The runner's counts add up over both cases, so each case compares with the values from
        // just before its own pick.
        const int stops = runner().count(QStringLiteral("stopDorn"));
        const int starts = runner().count(QStringLiteral("startDorn"));
        openPicker();
        ASSERT_NE(waitFor(QString::fromLatin1(c.row)), nullptr);
        ASSERT_TRUE(click(QString::fromLatin1(c.row)));
        EXPECT_TRUE(waitUntil([&] { return !dialogOpen(); }));
        EXPECT_EQ(account().isAutoZone(), c.isAuto);
        EXPECT_EQ(account().selectedZone(), QString::fromLatin1(c.zone));
        ASSERT_TRUE(waitUntil([&] { return runner().count(QStringLiteral("stopDorn")) == stops + 1; }));
        // The fake runner is told by hand that the tunnel has stopped. The restart is then
        // expected as one more start, carrying the new zone.
        runner().sendStatus(QStringLiteral("STOPPED"));
        ASSERT_TRUE(waitUntil([&] { return runner().count(QStringLiteral("startDorn")) == starts + 1; }));
        EXPECT_EQ(startedZone(), c.selector);
        // Brings the tunnel back up, so the next case again picks with a running tunnel.
        runner().sendStatus(QStringLiteral("STARTED"));
        ASSERT_TRUE(waitUntil([&] { return dorn().status() == QLatin1String("STARTED") && !dorn().isBusy(); }));
        // The next picker's rows are looked up by key: the old panel must be gone.
        ASSERT_TRUE(waitUntil([&] { return root().findChildren<ModalPanel *>().isEmpty(); }));
    }
}

TEST_F(Zones, CountryNamedWhileAutomaticMarksOnlyTheAutomaticRow) {
    ASSERT_NE(open(), nullptr);
    // Changes the label alone: the account stays automatic, as the next line makes sure. The
    // picker must therefore mark by mode and not by label.
    account().setZoneLabel(QStringLiteral("JP"));
    ASSERT_TRUE(account().isAutoZone());
    openPicker();
    EXPECT_TRUE(row(QStringLiteral("auto"))->property("selected").toBool());
    EXPECT_NE(find(QStringLiteral("zone-row-auto-mark")), nullptr);
    for (const QString &code : {QStringLiteral("JP"), QStringLiteral("DE"), QStringLiteral("US")})
        EXPECT_FALSE(row(code)->property("selected").toBool()) << code.toStdString();
}

TEST_F(Zones, ClosingDuringTheSweepDropsLaterResults) {
    ASSERT_NE(open(), nullptr);
    // The dashboard's own sweep has to end first, so that the slower answers set next apply to the
    // picker's sweep.
    ASSERT_TRUE(waitUntil([&] { return sweepDone(); }, 5s));
    for (auto &[host, reply] : resolver.answers) reply.delay = 300ms;
    // The panel slides out slowly, so the picker is still there when the pings end.
    timings().panelClose = 3s;
    QPointer<ZonePicker> picker = openPicker();
    // Closing earlier would prove nothing, as there would be no ping under way whose result could
    // be dropped.
    ASSERT_TRUE(waitUntil([&] { return picker && picker->probeStarted(); }));
    ASSERT_TRUE(closePanel(picker.data()));
    // 600 ms lies between the 300 ms of a lookup and the 3 s of the slide: the pings are over, and
    // the picker still exists to be asked.
    settle(600ms);
    ASSERT_FALSE(picker.isNull());
    for (const ZoneProbeStats &s : picker->countryStats()) EXPECT_EQ(s.answered, 0);
}

TEST(LatencyBadgeLooks, SpinnerUntilKnownThenColourByTheMeasuredValue) {
    using zone_picker::BadgeKind;
    using zone_picker::BadgeLook;
    struct Case {
        const char *name;
        // The values stand for total, answered and best time in ms, so {3, 1, nullopt} means one
        // of three has answered and none with a time.
        std::optional<ZoneProbeStats> stats;
        BadgeLook look;
    };
    // A known best time decides at once, even with 1 of 3 answered: 2000 is still good and 2001 is
    // slow. Without one, the badge waits until all have answered and then shows no signal.
    const Case cases[] = {
        {"none_yet", std::nullopt, {BadgeKind::pending, {}}},
        {"partial", ZoneProbeStats{3, 1, std::nullopt}, {BadgeKind::pending, {}}},
        {"all_failed", ZoneProbeStats{3, 3, std::nullopt}, {BadgeKind::noSignal, {}}},
        {"at_the_limit", ZoneProbeStats{3, 1, 2000}, {BadgeKind::good, QStringLiteral("2000 ms")}},
        {"above_it", ZoneProbeStats{3, 3, 2001}, {BadgeKind::slow, QStringLiteral("2001 ms")}},
        {"measured", ZoneProbeStats{2, 2, 1234}, {BadgeKind::good, QStringLiteral("1234 ms")}},
    };
    for (const Case &c : cases) EXPECT_EQ(zone_picker::badgeLook(c.stats), c.look) << c.name;
}

}  // namespace
}  // namespace orvo
