/*
 * Checks how a window's width, height and text scale turn into a device class, a size class and
 * scaled sizes for spacing, text, icons and margins. Most tests build a ScreenMetrics value
 * directly and ask it for numbers. The last one goes through ScreenScale, whose static calls
 * answer from the metrics kept by the latest init, so a resize counts there once init has run
 * again.
 */
#include "app/shell/screen_scale.h"

#include <QtGui/QFont>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

namespace orvo {
namespace {

// The expected values are written to three or four decimals, such as 14.222 for 16 x 0.88889, so
// the comparison has to allow for that rounding.
constexpr double kTolerance = 0.001;

TEST(ScreenScaleTest, DesignSizesForEachKindOfWindow) {
    struct Case {
        qreal width, height, textScale;
        DeviceType type;
        ScreenSize size;
        ScreenOrientation orientation;
        qreal factor, scale16, font14, icon20, gutter;
    };
    using enum DeviceType;
    using enum ScreenSize;
    using enum ScreenOrientation;
    // In the first row 1280 / 1440 = 0.8889, which takes 16 to 14.222, and font(14) is 14 x 0.8889
    // x 1.1 = 13.689. At text scale 1.5 the font is 14 x 1.1 x 1.2 / 1.5 = 12.32. At factor 2
    // spacing doubles, but text stops at 1.2 times its design size (16.8) and icons at 1.5 times
    // (30).
    const Case cases[] = {
        {1280, 800, 1.0, desktop, xxlarge, landscape, 0.8889, 14.222, 13.689, 17.778, 24},
        {1440, 900, 1.5, desktop, xxlarge, landscape, 1.0, 16, 12.32, 20, 24},
        {2880, 1800, 1.0, desktop, xxlarge, landscape, 2.0, 32, 16.8, 30, 24},
        {800, 600, 1.0, tablet, large, landscape, 0.9, 14.4, 12.6, 18, 30},
        {700, 1000, 1.0, tablet, large, portrait, 0.9, 14.4, 12.6, 18, 35},
        {390, 844, 1.0, mobile, small, portrait, 1.0, 16, 14, 18, 15.6},
        {350, 700, 1.0, mobile, compact, portrait, 0.85, 13.6, 12.564, 14.45, 14},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", t " << c.textScale);
        const ScreenMetrics m(c.width, c.height, c.textScale);
        EXPECT_EQ(m.deviceType(), c.type);
        EXPECT_EQ(m.screenSize(), c.size);
        EXPECT_EQ(m.orientation(), c.orientation);
        EXPECT_NEAR(m.factor(), c.factor, kTolerance);
        EXPECT_NEAR(m.scale(16), c.scale16, kTolerance);
        EXPECT_NEAR(m.font(14), c.font14, kTolerance);
        EXPECT_NEAR(m.icon(20), c.icon20, kTolerance);
        EXPECT_NEAR(m.pageGutter(), c.gutter, kTolerance);
    }
    // Text the system scales up: held at 1.2 by font, then scaled up to the caller's limit
    // off the desktop.
    EXPECT_NEAR(ScreenMetrics(390, 844, 1.3).fontScaled(14, 1.2), 14 * 1.2 / 1.3 * 1.2, kTolerance);
    EXPECT_NEAR(ScreenMetrics(1440, 900, 1.3).fontScaled(14, 1.2), ScreenMetrics(1440, 900, 1.3).font(14), kTolerance);
}

TEST(ScreenScaleTest, BreakpointsBelongToTheLargerClass) {
    struct Case {
        qreal width;
        DeviceType type;
        ScreenSize size;
    };
    // The two classes change at different widths: the size at 360, 412, 600, 840 and 1200, the
    // device type at 600 and 1200. So 839 and 840 are both tablets but differ in size class.
    const Case cases[] = {
        {359.9, DeviceType::mobile, ScreenSize::compact}, {360, DeviceType::mobile, ScreenSize::small},
        {411, DeviceType::mobile, ScreenSize::small},     {412, DeviceType::mobile, ScreenSize::medium},
        {599, DeviceType::mobile, ScreenSize::medium},    {600, DeviceType::tablet, ScreenSize::large},
        {839, DeviceType::tablet, ScreenSize::large},     {840, DeviceType::tablet, ScreenSize::xlarge},
        {1199, DeviceType::tablet, ScreenSize::xlarge},   {1200, DeviceType::desktop, ScreenSize::xxlarge},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(ScreenMetrics::deviceTypeOf(c.width), c.type);
        EXPECT_EQ(ScreenMetrics::screenSizeOf(c.width), c.size);
    }
    EXPECT_EQ(toString(DeviceType::tablet), QStringLiteral("DeviceType.tablet"));
    EXPECT_EQ(toString(ScreenSize::xxlarge), QStringLiteral("ScreenSize.xxlarge"));
}

TEST(ScreenScaleTest, DesktopInsetsNeverFallBelowTheDesignValue) {
    const ScreenMetrics small(1280, 800);  // scale(16) = 14.2
    // The floor matters just where scaling would shrink the inset, so the test stops here if 16
    // does not come out smaller.
    ASSERT_LT(small.scale(16), 16);
    EXPECT_EQ(small.all(16), QMarginsF(16, 16, 16, 16));
    // The first argument is the horizontal inset and the second the vertical one; QMarginsF lists
    // left, top, right, bottom.
    EXPECT_EQ(small.symmetric(16, 8), QMarginsF(16, 8, 16, 8));
    // "only" is scaled without the floor.
    EXPECT_NEAR(small.only(16).left(), 14.222, kTolerance);

    const ScreenMetrics large(2880, 1800);
    EXPECT_EQ(large.all(16), QMarginsF(32, 32, 32, 32));
    EXPECT_EQ(large.symmetric(16, 8), QMarginsF(32, 16, 32, 16));

    // A phone on its side shrinks its insets instead: scale 0.9, then 0.8 / 0.9 / 0.7.
    const ScreenMetrics landscapePhone(590, 390);
    EXPECT_NEAR(landscapePhone.all(10).left(), 10 * landscapePhone.factor() * 0.9 * 0.8, kTolerance);
    EXPECT_NEAR(landscapePhone.symmetric(10, 10).top(), 10 * landscapePhone.factor() * 0.9 * 0.7, kTolerance);
    EXPECT_NEAR(landscapePhone.symmetric(10, 10).left(), 10 * landscapePhone.factor() * 0.9 * 0.9, kTolerance);
}

TEST(ScreenScaleTest, InitReadsTheTopLevelWindowAndTheTextScaleSeam) {
    QWidget window;
    window.resize(1440, 900);
    // The child's own 100 x 50 would count as a compact phone, so reading 1440 back proves that
    // init looked at the window around it.
    auto *child = new QWidget(&window);
    child->resize(100, 50);

    ScreenScale::setTextScaleForTesting(1.5);
    ScreenScale::init(child);
    // The override is gone before the font is read, and 12.32 still comes out: the text scale is
    // taken when init runs, not when a size is asked for.
    ScreenScale::setTextScaleForTesting(std::nullopt);
    EXPECT_EQ(ScreenScale::current().width(), 1440);
    EXPECT_NEAR(ScreenScale::font(14), 12.32, kTolerance);

    window.resize(390, 844);
    ScreenScale::init(child);
    EXPECT_EQ(ScreenScale::current().deviceType(), DeviceType::mobile);
    EXPECT_NEAR(ScreenScale::font(14), 14, kTolerance);
    ScreenScale::init(nullptr);  // keeps the last window's values
    EXPECT_EQ(ScreenScale::current().width(), 390);

    window.resize(1440, 900);
    ScreenScale::init(&window);

    // Fractional sizes survive: 13.689 px is not rounded to 14.
    const QFont font = ScreenScale::pixelFont(13.689, 600);
    // The factor 0.75 is 72 / 96, pixels to points at 96 dpi. A point size can hold the fraction,
    // about 10.27 here, whereas QFont's pixel size is a whole number.
    EXPECT_NEAR(font.pointSizeF(), 13.689 * 0.75, 0.01);
    EXPECT_EQ(font.weight(), QFont::DemiBold);
}

}  // namespace
}  // namespace orvo
