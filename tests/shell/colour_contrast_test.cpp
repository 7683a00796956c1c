#include "app/shell/colour_contrast.h"
#include "app/shell/theme.h"

#include <QtGui/QPalette>

#include <gtest/gtest.h>

namespace orvo {
namespace {

TEST(ColourContrastTest, RatioMatchesKnownPairsInEitherOrder) {
    struct Pair {
        QRgb a;
        QRgb b;
        double ratio;
    };
    const Pair pairs[] = {
        {0x000000, 0xFFFFFF, 21.0},
        {0xFFFFFF, 0xFFFFFF, 1.0},
        {0x767676, 0xFFFFFF, 4.54},  // the lightest grey that still passes on white
        {0x777777, 0xFFFFFF, 4.48},  // one step lighter fails
        {0xFF0000, 0xFFFFFF, 4.00},
        {0x0000FF, 0x000000, 2.44},  // blue is dark: the luminance weights matter
        {0x808080, 0x000000, 5.32},  // the linearised channel, not the raw byte
    };
    for (const Pair &p : pairs) {
        SCOPED_TRACE(testing::Message() << std::hex << p.a << " on " << p.b);
        EXPECT_NEAR(contrastRatio(QColor(p.a), QColor(p.b)), p.ratio, 0.01);
        EXPECT_NEAR(contrastRatio(QColor(p.b), QColor(p.a)), p.ratio, 0.01);
    }
    // Alpha does not enter the ratio; a translucent colour is blended first.
    EXPECT_NEAR(contrastRatio(QColor(0, 0, 0, 0), Qt::white), 21.0, 0.01);
    EXPECT_EQ(composedOver(QColor(0, 0, 0, 128), Qt::white).rgb(), qRgb(127, 127, 127));
    EXPECT_EQ(composedOver(QColor(10, 20, 30), Qt::white).rgb(), qRgb(10, 20, 30));
    EXPECT_EQ(composedOver(QColor(10, 20, 30, 0), QColor(40, 50, 60)).rgb(), qRgb(40, 50, 60));
}

TEST(ColourContrastTest, LargeAndBoldTextNeedLess) {
    struct Case {
        qreal px;
        bool bold;
        double required;
    };
    const Case cases[] = {
        {17.9, false, 4.5}, {18, false, 3.0}, {13.9, true, 4.5}, {14, true, 3.0}, {14, false, 4.5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.px << " px, bold " << c.bold);
        EXPECT_EQ(requiredTextContrast(c.px, c.bold), c.required);
    }
}

// The first ink that reads is kept even when a later one would read better; with none
// that reads, the best one.
TEST(ColourContrastTest, ReadableInkTakesTheFirstThatReadsElseTheBest) {
    const QColor lightTeal(0x3B, 0xBF, 0xB2);
    const QColor dark(0x14, 0x3B, 0x39);
    EXPECT_EQ(readableInk(lightTeal, {Qt::white, dark, Qt::black}), dark);
    EXPECT_EQ(readableInk(QColor(0x07, 0x5F, 0x59), {Qt::white, dark}), QColor(Qt::white));
    EXPECT_EQ(readableInk(QColor(0x80, 0x80, 0x80), {Qt::white, QColor(0x60, 0x60, 0x60)}), QColor(Qt::white));
    EXPECT_EQ(readableInk(lightTeal, {Qt::white, dark}, 7), dark);
}

TEST(ColourContrastTest, TheThemesQuietTextsReadOnEverySurfaceOfTheirTheme) {
    for (const ThemeData &theme : {buildLightTheme(), buildDarkTheme()}) {
        const ColorScheme &s = theme.scheme;
        SCOPED_TRACE(theme.isDark() ? "dark" : "light");
        const QColor hint = theme.palette().color(QPalette::PlaceholderText);
        for (const QColor &behind : {theme.pageBackground, theme.dialogBackground, s.surface, s.surfaceContainer,
                                     s.surfaceContainerHigh, composedOver(theme.fieldFill, theme.pageBackground)}) {
            SCOPED_TRACE(behind.name().toStdString());
            EXPECT_GE(contrastRatio(composedOver(theme.mutedText, behind), behind), kTextContrast);
            EXPECT_GE(contrastRatio(composedOver(hint, behind), behind), kTextContrast);
        }
    }
}

}  // namespace
}  // namespace orvo
