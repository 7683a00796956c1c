#include "app/screens/referral/money.h"
#include "app/screens/referral/referral_screen.h"
#include "app/service/holder/api_provider.h"
#include "app/shell/app_root.h"
#include "app/shell/app_router.h"
#include "tests/screens/screen_host.h"

#include <nlohmann/json.hpp>

#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>

namespace orvo {
namespace {

using namespace std::chrono_literals;

struct ReferralLoads : test::ScreenHost {
    void SetUp() override {
        ScreenHost::SetUp();
        registerPage(QStringLiteral("referral"), [](const RouteState &) { return new ReferralScreen; });
        answer("GET", QStringLiteral("/v1/affiliate"), 0, R"({"referral_code": "ABC123", "tier": 2})");
        answer("POST", QStringLiteral("/v1/affiliate"), 0, R"({"downline": [[{"commission": 500, "count": 3}]]})");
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
        if (!screen || !waitUntil([&] { return screen->loadedTabs().contains(0); })) return nullptr;
        return screen;
    }

    struct Counts {
        int code, downline, stats, history;
        bool operator==(const Counts &) const = default;
    };
    Counts counts() const {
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
    settle(50ms);
    ASSERT_FALSE(screen->loadedTabs().contains(0));

    ASSERT_TRUE(click(QStringLiteral("referral-tab-rewards")));
    // Overview and network are marked as their loads start.
    EXPECT_EQ(screen->loadedTabs(), QSet<int>({0, 2}));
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

TEST_F(ReferralLoads, ThePeriodPickerSwitchesTheStatisticsWithoutARequest) {
    ReferralScreen *screen = open();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(click(QStringLiteral("referral-tab-earnings")));
    ASSERT_TRUE(waitUntil([&] { return screen->loadedTabs().contains(3); }));
    auto amount = [&] {
        auto *label = find<QLabel>(QStringLiteral("referral-stats-amount"));
        return label ? label->text() : QString();
    };
    EXPECT_TRUE(waitUntil([&] { return amount() == formatMoney(1234); }))
        << amount().toStdString() << " " << (account().commissionStats() ? account().commissionStats()->dump() : "null");
    const Counts before = counts();
    const int rules = requestsTo("/v1/public/rule");
    auto *picker = find<QComboBox>(QStringLiteral("referral-period"));
    ASSERT_TRUE(picker);
    emit picker->activated(1);
    EXPECT_EQ(screen->commissionPeriod(), QStringLiteral("year"));
    EXPECT_TRUE(waitUntil([&] { return amount() == formatMoney(90000); })) << amount().toStdString();
    settle(100ms);
    EXPECT_EQ(counts(), before);
    EXPECT_EQ(requestsTo("/v1/public/rule"), rules);
}

TEST_F(ReferralLoads, SignedOutNothingLoadsAndNothingIsMarked) {
    start();
    auto *screen = new ReferralScreen(&root());
    screen->resize(800, 600);
    screen->show();
    settle(100ms);
    for (int tab = 0; tab < ReferralScreen::kTabCount; ++tab) screen->selectTab(tab);
    settle(100ms);
    EXPECT_TRUE(screen->loadedTabs().isEmpty());
    EXPECT_EQ(requestsTo("/v1/affiliate"), 0);
    EXPECT_EQ(requestsTo("/v1/commission"), 0);
    EXPECT_EQ(requestsTo("/v1/public/rule"), 0);
    delete screen;
}

}  // namespace
}  // namespace orvo
