/*
 * Checks when the referral screen sends requests and which of its tabs count as loaded, then what
 * the loaded data looks like on screen. The tabs are 0 overview, 1 rewards, 2 network and 3
 * earnings. The fixture answers the affiliate and commission endpoints, open() brings up the first
 * tab, and the loading cases click tabs by key and compare request counts. A mark in loadedTabs()
 * keeps a tab from loading again, and a refresh drops the marks of the tabs out of view.
 */
#include "app/screens/referral/money.h"
#include "app/screens/referral/referral_screen.h"
#include "app/screens/referral/referral_tiers.h"
#include "app/service/holder/api_provider.h"
#include "app/service/holder/app_cache.h"
#include "app/shell/app_root.h"
#include "app/shell/app_router.h"
#include "tests/screens/screen_host.h"
#include "tests/support/run_task.h"

#include <nlohmann/json.hpp>

#include <QtCore/QRegularExpression>
#include <QtCore/QScopeGuard>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <ostream>

namespace orvo {
namespace {

using namespace std::chrono_literals;

// The service's affiliate record.
QByteArray affiliate(const char *code, int tier) {
    // The code sits under "code" here, while the fixture's own answers use "referral_code". An
    // empty code stands for an account without one.
    return QByteArray::fromStdString(nlohmann::ordered_json{{"id", 7},
                                                            {"code", code},
                                                            {"tier", tier},
                                                            {"total_count", 0},
                                                            {"total_commission", 0},
                                                            {"status", "active"},
                                                            {"created_at", "2025-01-01T00:00:00Z"}}
                                         .dump());
}

// Serves each endpoint a fixed answer; a case that needs another one calls answer() again for the
// same method and path before the screen opens.
struct ReferralLoads : test::ScreenHost {
    void SetUp() override {
        ScreenHost::SetUp();
        registerPage(QStringLiteral("referral"), [](const RouteState &) { return new ReferralScreen; });
        answer("GET", QStringLiteral("/v1/affiliate"), 0, R"({"referral_code": "ABC123", "tier": 2})");
        answer("POST", QStringLiteral("/v1/affiliate"), 0, R"({"downline": [[{"commission": 500, "count": 3}]]})");
        // this_month and total_earned differ, so the period picker's effect on the amount can be
        // seen.
        answer("GET", QStringLiteral("/v1/commission"), 0, R"({"this_month": 1234, "total_earned": 90000, "total_count": 2, "total_commission": 90000})");
        answer("POST", QStringLiteral("/v1/commission"), 0, R"({"total": 0, "commissions": []})");
    }

    // Opens the screen signed in and waits for the first tab's loads to be marked.
    ReferralScreen *open() {
        restoreSession();
        start();
        router().go(QStringLiteral("/referral"));
        if (!waitFor(QStringLiteral("referral-tab-overview"))) return nullptr;
        auto *screen = find<ReferralScreen>(QStringLiteral("referral-screen"));
        // The mark comes here once the load has ended, so counts taken after open() include its
        // request.
        if (!screen || !waitUntil([&] { return screen->loadedTabs().contains(0); })) return nullptr;
        return screen;
    }

    // Requests sent so far for four pairs of method and endpoint, compared as a whole to show that
    // nothing was sent in between. The public rule endpoint is not among them.
    struct Counts {
        int code, downline, stats, history;
        bool operator==(const Counts &) const = default;
    };
    Counts counts() const {
        // The order must match that of the fields, as the values are given by position.
        return {requests("GET", "/v1/affiliate"), requests("POST", "/v1/affiliate"), requests("GET", "/v1/commission"),
                requests("POST", "/v1/commission")};
    }
};

TEST_F(ReferralLoads, OpeningLoadsTheCodeOnceAndTheOtherTabsOnTheirFirstSelection) {
    ReferralScreen *screen = open();
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->currentTab(), 0);
    EXPECT_EQ(requests("GET", "/v1/affiliate"), 1);
    EXPECT_EQ(requests("POST", "/v1/affiliate"), 0);
    EXPECT_EQ(requestsTo("/v1/commission"), 0);
    EXPECT_EQ(screen->loadedTabs(), QSet<int>({0}));

    // Overview again: loaded already, nothing is sent.
    const Counts before = counts();
    ASSERT_TRUE(click(QStringLiteral("referral-tab-network")));
    EXPECT_TRUE(waitUntil([&] { return screen->loadedTabs().contains(2); }));
    EXPECT_EQ(requests("POST", "/v1/affiliate"), before.downline + 1);
    ASSERT_TRUE(click(QStringLiteral("referral-tab-overview")));
    ASSERT_TRUE(click(QStringLiteral("referral-tab-network")));
    settle(100ms);
    EXPECT_EQ(requests("POST", "/v1/affiliate"), before.downline + 1);
    EXPECT_EQ(requests("GET", "/v1/affiliate"), before.code);
}

TEST_F(ReferralLoads, RewardsFirstLoadsEverythingItShowsAndMarksTheTabsItCovered) {
    // The code's answer is slow, so the overview is not marked when Rewards is chosen.
    answer("GET", QStringLiteral("/v1/affiliate"), 0, R"({"referral_code": "ABC123"})", 400ms);
    restoreSession();
    start();
    router().go(QStringLiteral("/referral"));
    ASSERT_TRUE(waitFor(QStringLiteral("referral-tab-rewards")));
    auto *screen = find<ReferralScreen>(QStringLiteral("referral-screen"));
    ASSERT_TRUE(screen);
    // The 50 ms wait ends well before the 400 ms answer, so the overview's load is still under
    // way.
    settle(50ms);
    ASSERT_FALSE(screen->loadedTabs().contains(0));

    ASSERT_TRUE(click(QStringLiteral("referral-tab-rewards")));
    // Overview and network are marked as their loads start.
    EXPECT_EQ(screen->loadedTabs(), QSet<int>({0, 2}));
    // Rewards itself, tab 1, is marked later than the two tabs it covers, so it has to be waited
    // for.
    EXPECT_TRUE(waitUntil([&] { return screen->loadedTabs() == QSet<int>({0, 1, 2}); }));
    EXPECT_EQ(requests("POST", "/v1/affiliate"), 1);
    EXPECT_GE(requests("GET", "/v1/affiliate"), 1);
    EXPECT_GE(requests("GET", "/v1/commission"), 1);  // the rules refresh the statistics

    const Counts before = counts();
    ASSERT_TRUE(click(QStringLiteral("referral-tab-network")));
    settle(150ms);
    EXPECT_EQ(counts(), before);
}

TEST_F(ReferralLoads, RefreshReloadsOnlyTheTabInViewWithForce) {
    ReferralScreen *screen = open();
    ASSERT_TRUE(screen);

    // Earnings: the first selection loads the commissions; the refresh sends again
    // although they are fresh, as it forces.
    ASSERT_TRUE(click(QStringLiteral("referral-tab-earnings")));
    ASSERT_TRUE(waitUntil([&] { return screen->loadedTabs().contains(3); }));
    const int history = requests("POST", "/v1/commission");
    EXPECT_GE(history, 1);
    ASSERT_TRUE(click(QStringLiteral("referral-refresh")));
    EXPECT_TRUE(waitUntil([&] { return requests("POST", "/v1/commission") == history + 1; }));
    // open() had marked tab 0; the refresh drops that mark and leaves just the tab in view.
    EXPECT_TRUE(waitUntil([&] { return screen->loadedTabs() == QSet<int>({3}); }));

    // Network: only the downline reloads; the overview loads again when next chosen.
    ASSERT_TRUE(click(QStringLiteral("referral-tab-network")));
    ASSERT_TRUE(waitUntil([&] { return screen->loadedTabs().contains(2); }));
    const Counts before = counts();
    ASSERT_TRUE(click(QStringLiteral("referral-refresh")));
    ASSERT_TRUE(waitUntil([&] { return requests("POST", "/v1/affiliate") == before.downline + 1; }));
    settle(100ms);
    EXPECT_EQ(screen->loadedTabs(), QSet<int>({2}));
    EXPECT_EQ(requests("GET", "/v1/affiliate"), before.code);
    EXPECT_EQ(requests("POST", "/v1/commission"), before.history);
    ASSERT_TRUE(click(QStringLiteral("referral-tab-overview")));
    EXPECT_TRUE(waitUntil([&] { return requests("GET", "/v1/affiliate") == before.code + 1; }));
    EXPECT_TRUE(waitUntil([&] { return screen->loadedTabs().contains(0); }));
}

TEST_F(ReferralLoads, TheFirstSelectionOfEarningsTakesTheCommissionsHeldAsTheyAre) {
    ReferralScreen *screen = open();
    ASSERT_TRUE(screen);
    // Loads before the tab is first chosen, so the commissions are held already although tab 3 has
    // no mark.
    test::runTask(account().loadCommissions(false));
    const Counts held = counts();
    ASSERT_GE(held.history, 1);
    ASSERT_TRUE(click(QStringLiteral("referral-tab-earnings")));
    ASSERT_TRUE(waitUntil([&] { return screen->loadedTabs().contains(3); }));
    settle(50ms);
    // Neither count moves: the first selection does not force, unlike the refresh button.
    EXPECT_EQ(counts().history, held.history);
    EXPECT_EQ(counts().stats, held.stats);
}

// While the holder is busy the code reads "...": the pages stay up, as they do once the
// load has ended without a code. No spinner covers them.
TEST_F(ReferralLoads, NoCodeYetKeepsThePagesUp) {
    answer("GET", QStringLiteral("/v1/affiliate"), 0, affiliate("", 1), 600ms);
    restoreSession();
    start();
    router().go(QStringLiteral("/referral"));
    ASSERT_TRUE(waitFor(QStringLiteral("referral-tab-overview")));
    auto *screen = find<ReferralScreen>(QStringLiteral("referral-screen"));
    ASSERT_TRUE(screen);
    // Both conditions are needed: the request has gone out and its answer is not in yet.
    ASSERT_TRUE(waitUntil([&] { return account().isLoading() && requests("GET", "/v1/affiliate") == 1; }));
    EXPECT_EQ(account().referralCode(), QStringLiteral("..."));
    settle();
    EXPECT_FALSE(screen->isSpinnerShown());
    EXPECT_FALSE(find(QStringLiteral("referral-spinner"))->isVisible());

    ASSERT_TRUE(waitUntil([&] { return screen->loadedTabs().contains(0) && !account().isLoading(); }));
    settle();
    EXPECT_TRUE(account().referralCode().isEmpty());
    EXPECT_FALSE(screen->isSpinnerShown());
    EXPECT_FALSE(find(QStringLiteral("referral-spinner"))->isVisible());
}

// The colour a card text or glyph is drawn in.
QColor drawnColour(const QWidget *label) {
    // QColor reads eight digits as alpha, red, green and blue, so a colour equal to an opaque
    // expected one starts with ff. A null label or a sheet without such a colour gives an invalid
    // QColor, which matches no expected one.
    static const QRegularExpression colour(QStringLiteral("color: (#[0-9a-fA-F]{8})"));
    const auto match = colour.match(label ? label->styleSheet() : QString());
    return match.hasMatch() ? QColor(match.captured(1)) : QColor();
}

// tier is the account's current tier; the other fields describe the one after it, which the card
// shows.
struct NextTier {
    int tier;
    const char *next;
    const char *icon;
    QColor colour;
};
void PrintTo(const NextTier &c, std::ostream *os) { *os << c.next; }

struct NextTierCard : ReferralLoads, ::testing::WithParamInterface<NextTier> {};

TEST_P(NextTierCard, WearsThatTiersColourAndIcon) {
    using Json = nlohmann::ordered_json;
    const NextTier &c = GetParam();
    // The five rewards differ in name alone, so the colour and icon cannot come from the
    // thresholds or rates. With tier 2 the next is Gold, at index 2 of the list.
    Json rewards = Json::array();
    for (const char *name : {"Bronze", "Silver", "Gold", "Platinum", "Diamond"})
        rewards.push_back({{"name", name}, {"direct_commission", 10}, {"indirect_commission", {5, 3, 2, 1}},
                           {"threshold", {{"member", 50}, {"commission", 50000}}}});
    // Seeded before open(), so that the app finds the rules in its cache on start.
    seedCache([&](AppCache &cache) { cache.setReferralRules(Json{{"rewards", rewards}}); });
    answer("GET", QStringLiteral("/v1/affiliate"), 0, affiliate("ABC123", c.tier));
    ReferralScreen *screen = open();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(click(QStringLiteral("referral-tab-rewards")));
    // Waits for the right text and not just for the label, since the tier arrives with the
    // account's answer.
    ASSERT_TRUE(waitUntil([&] {
        auto *title = find<QLabel>(QStringLiteral("referral-next-tier"));
        return title && title->text() == QString::fromLatin1(c.next);
    })) << "tier " << account().referralTier();
    QWidget *card = find(QStringLiteral("referral-tier-progress"));
    ASSERT_TRUE(card);
    EXPECT_EQ(drawnColour(find(QStringLiteral("referral-next-tier"))), c.colour);
    const QString glyph = tierIcon(QString::fromLatin1(c.icon)).text();
    const QLabel *icon = nullptr;
    for (const QLabel *label : card->findChildren<QLabel *>())
        if (label->text() == glyph) icon = label;
    ASSERT_TRUE(icon) << "no " << c.icon << " icon on the card";
    EXPECT_EQ(drawnColour(icon), c.colour);
}

INSTANTIATE_TEST_SUITE_P(ReferralLoads, NextTierCard,
                         ::testing::Values(NextTier{2, "Gold", "emoji_events", QColor(0xD4, 0xAF, 0x37)},
                                           NextTier{3, "Platinum", "stars", QColor(0x9C, 0x27, 0xB0)},
                                           NextTier{4, "Diamond", "diamond", QColor(0x00, 0xBC, 0xD4)}),
                         [](const auto &info) { return std::string(info.param.next); });

TEST_F(ReferralLoads, ThePeriodPickerSwitchesTheStatisticsWithoutARequest) {
    ReferralScreen *screen = open();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(click(QStringLiteral("referral-tab-earnings")));
    ASSERT_TRUE(waitUntil([&] { return screen->loadedTabs().contains(3); }));
    // Finds the label anew on each call, so a rebuilt page is read correctly, and gives an empty
    // string while there is none.
    auto amount = [&] {
        auto *label = find<QLabel>(QStringLiteral("referral-stats-amount"));
        return label ? label->text() : QString();
    };
    EXPECT_TRUE(waitUntil([&] { return amount() == formatMoney(1234); }))
        << amount().toStdString() << " " << (account().commissionStats() ? account().commissionStats()->dump() : "null");
    const Counts before = counts();
    // Counted apart, as Counts does not cover this endpoint.
    const int rules = requestsTo("/v1/public/rule");
    ASSERT_TRUE(click(QStringLiteral("referral-period")));
    ASSERT_TRUE(waitFor(QStringLiteral("referral-period-item-1")));
    ASSERT_TRUE(click(QStringLiteral("referral-period-item-1")));
    // Item 1 is the year, and its amount is total_earned: 90000 in place of 1234.
    EXPECT_EQ(screen->commissionPeriod(), QStringLiteral("year"));
    EXPECT_TRUE(waitUntil([&] { return amount() == formatMoney(90000); })) << amount().toStdString();
    settle(100ms);
    EXPECT_EQ(counts(), before);
    EXPECT_EQ(requestsTo("/v1/public/rule"), rules);
}

// The overview, in its side-by-side form of a real window, shows a scroll bar exactly when
// its page at the view's width is taller than the view, and scrolls to the page's end.
TEST_F(ReferralLoads, TheOverviewScrollsOnlyWhenItsPageIsTallerThanTheView) {
    // Presence and value are read before the variable is removed, and it is removed before open()
    // so that the overview is built side by side.
    const bool hadHarness = qEnvironmentVariableIsSet("VENEER_TEST");
    const QByteArray harness = qgetenv("VENEER_TEST");
    qunsetenv("VENEER_TEST");
    // Runs on a failed ASSERT too. With no earlier value there is nothing to put back, as the test
    // leaves the variable unset.
    const auto restore = qScopeGuard([&] {
        if (hadHarness) qputenv("VENEER_TEST", harness);
    });
    ASSERT_TRUE(open());
    for (const QSize size : {QSize(836, 517), QSize(1280, 800), QSize(1280, 1200)}) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        root().resize(size);
        settle(100ms);
        auto *scroll = find<QScrollArea>(QStringLiteral("referral-scroll-0"));
        ASSERT_NE(scroll, nullptr);
        // The viewport's width already excludes a visible scroll bar, so this is the height of the
        // page as it is laid out.
        const int needed = scroll->widget()->heightForWidth(scroll->viewport()->width());
        const int shown = scroll->viewport()->height();
        EXPECT_EQ(scroll->verticalScrollBar()->isVisible(), needed > shown) << needed << " in " << shown;
        // A page of 900 in a view of 800 would scroll by 100; one that fits has a maximum of 0.
        EXPECT_EQ(scroll->verticalScrollBar()->maximum(), std::max(0, needed - shown));
    }
}

TEST_F(ReferralLoads, SignedOutNothingLoadsAndNothingIsMarked) {
    start();
    // Made directly with the root as parent, without the route, and no session has been restored
    // before it.
    auto *screen = new ReferralScreen(&root());
    screen->resize(800, 600);
    screen->show();
    settle(100ms);
    // Each tab is chosen once, as a first selection is what would start its loads.
    for (int tab = 0; tab < ReferralScreen::kTabCount; ++tab) screen->selectTab(tab);
    settle(100ms);
    EXPECT_TRUE(screen->loadedTabs().isEmpty());
    EXPECT_EQ(requestsTo("/v1/affiliate"), 0);
    EXPECT_EQ(requestsTo("/v1/commission"), 0);
    EXPECT_EQ(requestsTo("/v1/public/rule"), 0);
    // A deleted child leaves its parent, so the root does not free it a second time.
    delete screen;
}

}  // namespace
}  // namespace orvo
