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
