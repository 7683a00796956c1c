/*
 * Tests the rules behind the main tabs as plain functions, without a window: when the rail is used
 * and how wide it is, which tab a location belongs to, and what choosing a tab does. Haptics and
 * navigation are recorded so that their order can be checked.
 */
#include "app/shell/main_tabs.h"
#include "tests/support/recording_haptics.h"

#include <gtest/gtest.h>

namespace orvo {
namespace {

TEST(MainTabsTest, RailFromWidth960AndItsWidthFollowsTheTextScale) {
    EXPECT_FALSE(main_tabs::useRail(959.9));
    EXPECT_TRUE(main_tabs::useRail(960));
    EXPECT_DOUBLE_EQ(main_tabs::railWidth(1.0), 190);
    EXPECT_DOUBLE_EQ(main_tabs::railWidth(1.5), 220);
    // Growth stops at 240, and a text scale below 1 does not make the rail narrower than 190.
    EXPECT_DOUBLE_EQ(main_tabs::railWidth(2.0), 240);  // clamped
    EXPECT_DOUBLE_EQ(main_tabs::railWidth(0.8), 190);
}

TEST(MainTabsTest, TheTabFollowsTheLocationPrefix) {
    // A query after the path does not matter, and a location that matches no tab falls back to 0.
    const std::pair<const char *, int> cases[] = {
        {"/dashboard", 0}, {"/shop", 1}, {"/shop?tab=bonus", 1}, {"/profile?showLoginGuide=true", 2},
        {"/profile", 2},   {"/", 0},     {"", 0},
    };
    for (const auto &[location, index] : cases) {
        SCOPED_TRACE(location);
        EXPECT_EQ(main_tabs::indexForLocation(QString::fromUtf8(location)), index);
    }
}

TEST(MainTabsTest, TheCurrentTabDoesNothingAnotherBuzzesThenGoes) {
    test::RecordingHaptics haptics;
    QStringList went;
    QList<int> hapticsAtGo;
    const auto go = [&](const QString &location) {
        went << location;
        hapticsAtGo << int(haptics.fired.size());
    };

    // The chosen tab comes first, the current one second. When they are equal, neither navigation
    // nor haptic follows and the result is false.
    EXPECT_FALSE(main_tabs::select(2, 2, go));
    EXPECT_TRUE(went.isEmpty());
    EXPECT_TRUE(haptics.fired.isEmpty());

    EXPECT_TRUE(main_tabs::select(1, 2, go));
    EXPECT_EQ(went, QStringList{QStringLiteral("/shop")});
    EXPECT_EQ(hapticsAtGo, QList<int>{1});  // the haptic comes first
    EXPECT_EQ(haptics.fired.value(0).first, HapticKind::lightImpact);
}

}  // namespace
}  // namespace orvo
