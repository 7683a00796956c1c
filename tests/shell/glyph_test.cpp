/*
 * Checks the icon glyphs against the fonts the running process really has. Each listed code point
 * is looked up in its own family, a handful of glyphs are drawn before and after a switch of font
 * files, and a family that does not exist is asked for twice. The switch acts on the whole
 * process, so the drawing test takes its reference pictures before making it.
 */
#include "app/shell/glyph.h"
#include "tests/support/log_capture.h"

#include <QtGui/QFontDatabase>
#include <QtGui/QFontMetricsF>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QRawFont>

#include <gtest/gtest.h>

#include <vector>

namespace orvo {
namespace {

// The glyph constants name characters that the installed icon fonts really have (a wrong
// code point, or a font version without it, draws a box).
TEST(GlyphTest, EveryNamedGlyphIsInItsFont) {
    const Glyph glyphs[] = {
        Glyph::circleInfo, Glyph::circleCheckOutline, Glyph::triangleExclamation, Glyph::circleExclamation,
        Glyph::signIn, Glyph::errorOutline, Glyph::warning, Glyph::email, Glyph::contentCopy, Glyph::send,
        Glyph::devices, Glyph::headsetMic, Glyph::arrowBack, Glyph::arrowDropDown, Glyph::check, Glyph::close,
        Glyph::expandMore, Glyph::refresh, Glyph::autoAwesome, Glyph::workspacePremium, Glyph::groupAdd,
        Glyph::notifications, Glyph::notificationsNone, Glyph::person, Glyph::personOutline, Glyph::share,
        Glyph::radioButtonUnchecked, Glyph::star, Glyph::accountBalanceWallet, Glyph::checkCircle, Glyph::history,
        Glyph::info, Glyph::infoOutline, Glyph::language, Glyph::lock, Glyph::lockOutline, Glyph::powerSettingsNew,
        Glyph::receipt, Glyph::redeem, Glyph::schedule, Glyph::cardGiftcard, Glyph::deleteOutline, Glyph::logout,
        Glyph::shieldOutlined, Glyph::speed, Glyph::campaign, Glyph::lockClockOutlined, Glyph::verified,
        Glyph::warningAmber, Glyph::markEmailRead, Glyph::shoppingBagOutlined};
    for (const Glyph &g : glyphs) {
        SCOPED_TRACE(testing::Message() << g.family.toStdString() << " U+" << std::hex << uint(g.codePoint));
        ASSERT_TRUE(GlyphIcon::familyAvailable(g.family));
        QFont font(g.family);
        // Keeps Qt from filling in a missing character from another font, so the answer is about
        // this family alone.
        font.setStyleStrategy(QFont::NoFontMerging);
        const QRawFont raw = QRawFont::fromFont(font);
        // Qt meets a request for an unknown family with a substitute, so the name is compared
        // before the lookup. A mismatch ends the test.
        ASSERT_EQ(raw.familyName(), g.family);
        EXPECT_TRUE(raw.supportsCharacter(g.codePoint));
    }
    EXPECT_EQ(Glyph::circleInfo.text(), QString(QChar(0xF05A)));
}

// Paints one glyph at 24 pixels, centred on a clear 32 by 32 image. Everything but the font is
// fixed, so two calls for one glyph can be compared pixel by pixel.
QImage drawn(const Glyph &glyph) {
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QFont font(glyph.family);
    font.setPixelSize(24);
    font.setStyleStrategy(QFont::NoFontMerging);
    painter.setFont(font);
    painter.drawText(image.rect(), Qt::AlignCenter, glyph.text());
    return image;
}

// The icon fonts' plain files, where the process switches to them, hold the very glyphs
// the web-font packagings did: every icon is drawn pixel for pixel as before.
TEST(GlyphTest, PlainIconFontFilesDrawTheSameGlyphs) {
    const Glyph glyphs[] = {Glyph::circleInfo, Glyph::powerSettingsNew, Glyph::personOutline, Glyph::shieldOutlined,
                            Glyph::refresh};
    // Taken after the switch, these would come from the same files as the later pictures and the
    // comparison would prove nothing.
    std::vector<QImage> before;
    for (const Glyph &g : glyphs) before.push_back(drawn(g));
    GlyphIcon::preferPlainFontFiles();
    for (std::size_t i = 0; i < std::size(glyphs); ++i) {
        SCOPED_TRACE(testing::Message() << glyphs[i].family.toStdString() << " U+" << std::hex
                                        << uint(glyphs[i].codePoint));
        EXPECT_TRUE(QFontDatabase::hasFamily(glyphs[i].family));
        const QImage after = drawn(glyphs[i]);
        EXPECT_EQ(after, before[i]);
        // Two empty pictures would be equal as well, so the new one must also differ from a clear
        // image.
        QImage blank(after.size(), after.format());
        blank.fill(Qt::transparent);
        EXPECT_NE(after, blank) << "nothing drawn";
    }
}

TEST(GlyphTest, AMissingFontIsReportedOncePerFamily) {
    test::LogCapture log;
    const Glyph missing{QStringLiteral("No Such Icon Font"), 0xE000};
    GlyphIcon first(missing, 20);
    // Same family, other size: the count below must stay at 1.
    GlyphIcon second(missing, 24);
    EXPECT_EQ(log.count(QStringLiteral("\"No Such Icon Font\" is not installed")), 1);
    EXPECT_EQ(second.sizeHint(), QSize(24, 24));
}

}  // namespace
}  // namespace orvo
