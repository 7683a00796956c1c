#include "tests/gallery/text_contrast.h"

#include "app/shell/colour_contrast.h"

#include <QtGui/QFont>
#include <QtGui/QImage>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>

#include <gtest/gtest.h>

#include <algorithm>

namespace orvo::gallery {
namespace {

// A 200 x 40 picture: a background of one colour or a left-to-right gradient, a word in
// the middle, and a black frame outside the measured box.
QImage picture(QRgb from, QRgb to, QRgb ink) {
    QImage image(220, 60, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter p(&image);
    QLinearGradient gradient(10, 0, 210, 0);
    gradient.setColorAt(0, QColor(from));
    gradient.setColorAt(1, QColor(to));
    p.fillRect(QRect(10, 10, 200, 40), gradient);
    QFont font;
    font.setPixelSize(16);
    p.setFont(font);
    p.setPen(QColor(ink));
    p.drawText(QRect(10, 10, 200, 40), Qt::AlignCenter, QStringLiteral("Withdraw 42"));
    return image;
}

TEST(PixelContrastTest, ReadsTheTextAndWhatIsBehindIt) {
    struct Case {
        const char *what;
        QRgb from, to, ink;
    };
    const Case cases[] = {
        {"dark text on white", 0xFFFFFF, 0xFFFFFF, 0x143B39},
        {"grey text on white, too faint", 0xFFFFFF, 0xFFFFFF, 0xAAAAAA},
        {"light text on a dark surface", 0x0A302D, 0x0A302D, 0xE7F6F4},
        {"white on a teal gradient", 0x159E9A, 0x13795B, 0xFFFFFF},
        {"green on a dark gradient", 0x061D1B, 0x174642, 0x13795B},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const PixelContrast read = measurePixelContrast(picture(c.from, c.to, c.ink), QRect(10, 10, 200, 40));
        // The background is a shade of the box's own (between the gradient's ends), never
        // the letters' blended edges.
        const auto between = [](int v, int a, int b) { return std::min(a, b) <= v && v <= std::max(a, b); };
        EXPECT_TRUE(between(read.background.red(), qRed(c.from), qRed(c.to))) << qPrintable(read.background.name());
        EXPECT_TRUE(between(read.background.green(), qGreen(c.from), qGreen(c.to))) << qPrintable(read.background.name());
        EXPECT_TRUE(between(read.background.blue(), qBlue(c.from), qBlue(c.to))) << qPrintable(read.background.name());
        // Some pixels of the strokes are fully covered, so the ink itself is found.
        EXPECT_EQ(read.text.rgb(), QColor(c.ink).rgb());
        const double atFrom = contrastRatio(QColor(c.ink), QColor(c.from));
        const double atTo = contrastRatio(QColor(c.ink), QColor(c.to));
        EXPECT_GE(read.ratio, std::min(atFrom, atTo) - 0.01);
        EXPECT_LE(read.ratio, std::max(atFrom, atTo) + 0.01);
    }
}

TEST(PixelContrastTest, AFilledIconOverHalfItsSquareReadsAgainstItsSurroundings) {
    // A disc over about half of a light square: the colour of middle lightness there is the
    // disc's blended rim, which the icon must not be read against.
    QImage image(24, 24, QImage::Format_RGB32);
    image.fill(QColor(0xF0F6F6));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2E7D32));
    p.drawEllipse(QRectF(2.4, 2.4, 19.2, 19.2));
    p.end();
    const PixelContrast read = measurePixelContrast(image, image.rect());
    EXPECT_NEAR(read.ratio, contrastRatio(QColor(0x2E7D32), QColor(0xF0F6F6)), 0.01);
}

TEST(PixelContrastTest, PlainOrEmptyAreasReadAsNoContrastAndTheAreaIsCutToThePicture) {
    const QImage image = picture(0xFAFDFD, 0xFAFDFD, 0x075F59);
    EXPECT_EQ(measurePixelContrast(image, QRect(12, 12, 20, 5)).ratio, 1.0);  // above the word
    EXPECT_EQ(measurePixelContrast(image, QRect()).ratio, 1.0);
    EXPECT_EQ(measurePixelContrast(image, QRect(400, 400, 10, 10)).ratio, 1.0);
    // Reaching past the picture's edge reads what is inside it: the black frame and the
    // light box, half and half, give the full ratio of the two.
    const PixelContrast edge = measurePixelContrast(image, QRect(-50, 30, 70, 1));
    EXPECT_NEAR(edge.ratio, contrastRatio(Qt::black, QColor(0xFAFDFD)), 0.01);
}

}  // namespace
}  // namespace orvo::gallery
