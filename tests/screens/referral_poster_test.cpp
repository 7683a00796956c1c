// Checks that the poster drawn for a referral code can be read back as a QR code, and that the
// album saver stays within its folder. The poster case lays out the widget, captures it as PNG and
// hands it to ZXing. The saver case writes to a temporary folder and looks at files and
// exceptions. The define must precede the ZXing header, so that the result text comes as UTF-8 in
// a std::string.
#define ZX_USE_UTF8 1
#include "app/screens/referral/image_saver.h"
#include "app/screens/referral/referral_poster.h"
#include "tests/support/temp_dir.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <ZXing/ReadBarcode.h>

#include <gtest/gtest.h>

namespace orvo {
namespace {

// What a QR reader finds in the picture; empty when it finds nothing.
QString readQr(const QImage &picture) {
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    // The view does not own the pixels, so grey must outlive it. The row length is passed because
    // QImage pads its rows to four bytes.
    const ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
                                int(grey.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    const ZXing::Result result = ZXing::ReadBarcode(view, hints);
    return result.isValid() ? QString::fromStdString(result.text()) : QString();
}

TEST(ReferralPoster, SizesFollowTheWidthAndTheCaptureReadsBack) {
    const PosterMetrics m = PosterMetrics::forWidth(300);
    EXPECT_DOUBLE_EQ(m.inset, 15);
    EXPECT_DOUBLE_EQ(m.qr, 165);
    EXPECT_DOUBLE_EQ(m.logo, 30);

    const QString link = QStringLiteral("https://s.orvo.test/11011305/AB12");
    // Days are cut, not rounded: 2.9 shows as 2.
    ReferralPoster poster(QStringLiteral("AB12"), link, 2.9);
    poster.resize(300, poster.heightForWidth(300));
    poster.show();
    PosterCanvas *area = poster.captureArea();
    EXPECT_EQ(area->shownDays(), 2);
    EXPECT_DOUBLE_EQ(area->qrRect().width(), 165);
    EXPECT_DOUBLE_EQ(area->logoRect().width(), 30);

    const QByteArray png = capturePng(area);
    ASSERT_FALSE(png.isEmpty());
    const QImage picture = QImage::fromData(png, "PNG");
    EXPECT_EQ(picture.size(), area->size() * 3);
    // The modules are round and the logo covers the middle: level H still reads.
    QImage opaque(picture.size(), QImage::Format_RGB32);
    // Puts white behind whatever the capture leaves transparent, so the code has a light ground
    // when turned to grey.
    opaque.fill(Qt::white);
    {
        // The painter ends with the block, before the image is read.
        QPainter p(&opaque);
        p.drawImage(0, 0, picture);
    }
    EXPECT_EQ(readQr(opaque), link);
}

TEST(ImageSaver, SavesInsideTheAlbumOnlyAndNeverOverAFile) {
    test::TempDir dir;
    AlbumFolderSaver saver(dir.path());
    ASSERT_TRUE(saver.hasAccess());
    const QString name = posterFileName(QStringLiteral(" ../x "), 1700000000123);
    EXPECT_EQ(name, QStringLiteral("orvovpn_referral____x_1700000000123.png"));
    const QString path = saver.save("png-bytes", name);
    EXPECT_EQ(QFileInfo(path).dir().absolutePath(), QDir(saver.albumPath()).absolutePath());
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("png-bytes"));
    // A second save under the same name throws, and the first file stays; a name that leads out of
    // the folder throws too.
    EXPECT_THROW(saver.save("other", name), std::runtime_error);
    EXPECT_THROW(saver.save("other", QStringLiteral("../escape.png")), std::runtime_error);
    EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/escape.png")));
    // A code of 100 letters is cut to 64.
    EXPECT_EQ(posterFileName(QString(100, QChar(u'a')), 1).size(), QStringLiteral("orvovpn_referral__1.png").size() + 64);

    // A root that cannot hold the album (a file is in its way) gives no access.
    QFile blocker(dir.path() + QStringLiteral("/file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    AlbumFolderSaver refused(blocker.fileName());
    EXPECT_FALSE(refused.hasAccess());
    EXPECT_FALSE(refused.requestAccess());
    EXPECT_THROW(refused.save("x", QStringLiteral("a.png")), std::runtime_error);
}

}  // namespace
}  // namespace orvo
