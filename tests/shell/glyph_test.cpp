#include "app/shell/glyph.h"
#include "tests/support/log_capture.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QRawFont>

#include <gtest/gtest.h>

namespace orvo {
namespace {

// The glyph constants name characters that the installed icon fonts really have (a wrong
// code point, or a font version without it, draws a box).
TEST(GlyphTest, EveryNamedGlyphIsInItsFont) {
    const Glyph glyphs[] = {Glyph::circleInfo,        Glyph::circleCheckOutline,  Glyph::triangleExclamation,
                            Glyph::circleExclamation, Glyph::powerSettingsNew,    Glyph::personOutline,
                            Glyph::infoOutline,       Glyph::shoppingBagOutlined, Glyph::lockClockOutlined,
                            Glyph::shieldOutlined,    Glyph::signIn};
    for (const Glyph &g : glyphs) {
        SCOPED_TRACE(testing::Message() << g.family.toStdString() << " U+" << std::hex << uint(g.codePoint));
        ASSERT_TRUE(GlyphIcon::familyAvailable(g.family));
        QFont font(g.family);
        font.setStyleStrategy(QFont::NoFontMerging);
        const QRawFont raw = QRawFont::fromFont(font);
        ASSERT_EQ(raw.familyName(), g.family);
        EXPECT_TRUE(raw.supportsCharacter(g.codePoint));
    }
    EXPECT_EQ(Glyph::circleInfo.text(), QString(QChar(0xF05A)));
}

TEST(GlyphTest, AMissingFontIsReportedOncePerFamily) {
    test::LogCapture log;
    const Glyph missing{QStringLiteral("No Such Icon Font"), 0xE000};
    GlyphIcon first(missing, 20);
    GlyphIcon second(missing, 24);
    EXPECT_EQ(log.count(QStringLiteral("\"No Such Icon Font\" is not installed")), 1);
    EXPECT_EQ(second.sizeHint(), QSize(24, 24));
}

}  // namespace
}  // namespace orvo
