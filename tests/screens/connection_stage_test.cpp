// The connection stage's decisions: the visual state, the pose decode size, the
// button's diameter and its pulse, the stage's columns and box.

#include "app/screens/connect/brand_scene_panel.h"
#include "app/screens/connect/connect_button.h"
#include "app/screens/connect/connection_pose_view.h"
#include "app/screens/screen_environment.h"
#include "tests/support/scoped_env.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace orvo {
namespace {

using State = OrvoConnectionVisualState;
// Stands for a side the layout leaves open. The two tables that use it expect different things:
// the pose gets no decode size, while the button falls back on the window's size.
constexpr qreal kUnbounded = std::numeric_limits<qreal>::infinity();

// One row of the status table. The name also becomes the test's suffix, so it must be unique
// within the table and hold only letters, digits and underscores, which is what gtest accepts.
struct VisualCase {
    const char *name;
    QString status;
    bool busy;
    State expected;
};
// gtest finds this by argument-dependent lookup, so it has to stay in the same namespace as the
// row type. Without it a failure would print the row as raw bytes.
void PrintTo(const VisualCase &c, std::ostream *os) { *os << c.name; }

class VisualStateTest : public ::testing::TestWithParam<VisualCase> {};

TEST_P(VisualStateTest, FollowsStatusAndBusy) {
    const VisualCase &c = GetParam();
    EXPECT_EQ(connect_button::visualStateOf(c.status, c.busy), c.expected);
}

// STARTING and STOPPING give the same state whatever busy says. For the others busy means the
// opposite state is on its way: STARTED with busy is disconnecting, anything else with busy is
// connecting. The match is case-sensitive, so "started" falls in with the unknown values and reads
// as disconnected.
INSTANTIATE_TEST_SUITE_P(
    Table, VisualStateTest,
    ::testing::Values(
        VisualCase{"starting", QStringLiteral("STARTING"), false, State::connecting},
        VisualCase{"starting_busy", QStringLiteral("STARTING"), true, State::connecting},
        VisualCase{"stopping", QStringLiteral("STOPPING"), false, State::disconnecting},
        VisualCase{"stopping_busy", QStringLiteral("STOPPING"), true, State::disconnecting},
        VisualCase{"started", QStringLiteral("STARTED"), false, State::connected},
        VisualCase{"started_busy_goes_down", QStringLiteral("STARTED"), true, State::disconnecting},
        VisualCase{"stopped", QStringLiteral("STOPPED"), false, State::disconnected},
        VisualCase{"stopped_busy_comes_up", QStringLiteral("STOPPED"), true, State::connecting},
        VisualCase{"invalid", QStringLiteral("INVALID"), false, State::disconnected},
        VisualCase{"invalid_busy", QStringLiteral("INVALID"), true, State::connecting},
        VisualCase{"unknown_counts_as_stopped", QStringLiteral("UNKNOWN"), false, State::disconnected},
        VisualCase{"unknown_busy", QStringLiteral("UNKNOWN"), true, State::connecting},
        VisualCase{"lower_case_is_unknown", QStringLiteral("started"), false, State::disconnected}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(VisualState, NamesAndPulseStates) {
    EXPECT_EQ(toString(State::connected), QStringLiteral("OrvoConnectionVisualState.connected"));
    EXPECT_EQ(stateName(State::disconnecting), QStringLiteral("disconnecting"));
    // Just the two states on the way somewhere count as transitional; both resting states must
    // not, or a settled button would keep pulsing.
    EXPECT_TRUE(connect_button::isTransitional(State::connecting));
    EXPECT_TRUE(connect_button::isTransitional(State::disconnecting));
    EXPECT_FALSE(connect_button::isTransitional(State::connected));
    EXPECT_FALSE(connect_button::isTransitional(State::disconnected));
}

struct DecodeCase {
    const char *name;
    qreal width;
    qreal height;
    qreal ratio;
    // Empty when the area gives no usable size to decode at.
    std::optional<int> expected;
};
void PrintTo(const DecodeCase &c, std::ostream *os) { *os << c.name; }

class PoseDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(PoseDecodeTest, RoundsUpToStepsAndCaps) {
    const DecodeCase &c = GetParam();
    EXPECT_EQ(connection_pose::decodeSize(c.width, c.height, c.ratio), c.expected);
}

// The longer side times the ratio is rounded up to a multiple of 128 and then capped at 1254. So
// 300 at ratio 2 is 600 and becomes 640, 128.2 becomes 256, and 256 stays. 1200 would round to
// 1280, so the cap gives 1254. An infinite, NaN, zero or negative area gives no size.
INSTANTIATE_TEST_SUITE_P(
    Table, PoseDecodeTest,
    ::testing::Values(DecodeCase{"large_area_capped", 700, 500, 2.0, 1254},
                      DecodeCase{"square_at_two", 300, 300, 2.0, 640},
                      DecodeCase{"wide_at_one", 320, 200, 1.0, 384},
                      DecodeCase{"taller_side_counts", 200, 320, 1.0, 384},
                      DecodeCase{"exact_step_stays", 256, 100, 1.0, 256},
                      DecodeCase{"fraction_rounds_up", 128.2, 10, 1.0, 256},
                      DecodeCase{"just_below_cap", 1200, 1, 1.0, 1254},
                      DecodeCase{"unbounded_height", 300, kUnbounded, 1.0, std::nullopt},
                      DecodeCase{"not_a_number", std::numeric_limits<qreal>::quiet_NaN(),
                                 std::numeric_limits<qreal>::quiet_NaN(), 1.0, std::nullopt},
                      DecodeCase{"empty_area", 0, 0, 2.0, std::nullopt},
                      DecodeCase{"negative_area", -5, -1, 1.0, std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

struct DiameterCase {
    const char *name;
    qreal maxWidth;
    qreal maxHeight;
    // Counts where a side of the room is unbounded, and in the harness, where it replaces the room
    // altogether.
    QSizeF window;
    bool outside;
    // Taken off the window's width in the harness rows; the other rows come out the same without
    // it.
    qreal inset;
    qreal expected;
};
void PrintTo(const DiameterCase &c, std::ostream *os) { *os << c.name; }

class DiameterTest : public ::testing::TestWithParam<DiameterCase> {};

TEST_P(DiameterTest, FitsTheRoom) {
    const DiameterCase &c = GetParam();
    EXPECT_DOUBLE_EQ(connect_button::diameter(c.maxWidth, c.maxHeight, c.window, c.outside, c.inset), c.expected);
}

// Outside the harness the smaller side of the room wins, up to 430. With no height limit the
// window's height sets a size between 232 and 430, but a narrower room still wins, so a width of
// 200 gives 200 and not 232. In the harness the room is ignored: a window 300 wide less 56 gives
// 244, and one 200 wide would give 144 and is raised to 232.
INSTANTIATE_TEST_SUITE_P(
    Table, DiameterTest,
    ::testing::Values(
        DiameterCase{"height_bounds", 500, 300, {1440, 900}, true, 56, 300},
        DiameterCase{"width_bounds", 250, 300, {1440, 900}, true, 56, 250},
        DiameterCase{"never_above_430", 900, 800, {1440, 900}, true, 56, 430},
        DiameterCase{"unbounded_height_follows_window", 900, kUnbounded, {1440, 600}, true, 56, 370},
        DiameterCase{"unbounded_height_at_least_232", 900, kUnbounded, {1440, 300}, true, 56, 232},
        DiameterCase{"unbounded_height_at_most_430", 900, kUnbounded, {1440, 2000}, true, 56, 430},
        DiameterCase{"unbounded_height_narrow_room", 200, kUnbounded, {1440, 300}, true, 56, 200},
        DiameterCase{"unbounded_width_takes_window", kUnbounded, 400, {380, 900}, true, 56, 380},
        DiameterCase{"harness_wide_window", 200, 200, {1440, 900}, false, 56, 356},
        DiameterCase{"harness_follows_window_width", 900, 900, {300, 900}, false, 56, 244},
        DiameterCase{"harness_at_least_232", 900, 900, {200, 900}, false, 56, 232},
        DiameterCase{"harness_scaled_inset", 900, 900, {400, 900}, false, 70, 330}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Pulse, ScaleSpansItsRangeEasedInAndOut) {
    EXPECT_DOUBLE_EQ(connect_button::pulseScale(0), 0.987);
    EXPECT_NEAR(connect_button::pulseScale(1), 1.013, 1e-9);
    // The midpoint gets a wider tolerance than the end, since an easing curve need not hit its
    // centre exactly.
    EXPECT_NEAR(connect_button::pulseScale(0.5), 1.0, 1e-3);
    // Eased: a quarter of the way in time is less than a quarter of the way in scale.
    EXPECT_LT(connect_button::pulseScale(0.25), 0.987 + 0.25 * 0.026);
}

TEST(BrandScene, ColumnsAndBox) {
    EXPECT_FALSE(brand_scene::twoColumns(659));
    // The switch is inclusive: 660 is the first width with two columns.
    EXPECT_TRUE(brand_scene::twoColumns(660));
    // The height is 0.4 of the input, held between 200 and 300: 400 would give 160 and is raised,
    // 600 gives 240, and 900 would give 360 and is cut.
    EXPECT_DOUBLE_EQ(brand_scene::connectionBoxHeight(400), 200);
    EXPECT_DOUBLE_EQ(brand_scene::connectionBoxHeight(600), 240);
    EXPECT_DOUBLE_EQ(brand_scene::connectionBoxHeight(900), 300);
}

TEST(ScreenEnvironment, HarnessMarkerCountsByPresence) {
    test::ScopedEnv env;
    env.unset("VENEER_TEST");
    EXPECT_TRUE(isOutsideTestHarness());
    env.set("VENEER_TEST", QByteArray());
    EXPECT_FALSE(isOutsideTestHarness()) << "an empty value still marks the harness";
    // The value is not read as a flag, so "0" marks the harness as well; only unsetting the
    // variable turns it off.
    env.set("VENEER_TEST", "0");
    EXPECT_FALSE(isOutsideTestHarness());
}

}  // namespace
}  // namespace orvo
