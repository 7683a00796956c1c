/*
 * Tests the loading screen in two layers. The free functions that work out the layout and the
 * decode widths are checked with plain numbers and need no widget; the scene itself is then
 * stepped through frames and event turns to see when its pictures arrive. The scene test computes
 * its expected widths with those same functions, so it holds at whatever pixel ratio the platform
 * reports.
 */
#include "app/shell/loading_scene.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

namespace orvo {
namespace {

TEST(LoadingSceneLayoutTest, SideBySideNeedsBoth720WideAnd440High) {
    struct Case {
        QSizeF area;
        bool sideBySide;
    };
    // Both limits are inclusive and not rounded: 719.9 is still too narrow, however high the area.
    const Case cases[] = {
        {{720, 439}, false}, {{720, 440}, true}, {{719.9, 900}, false}, {{1440, 900}, true}, {{0, 0}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.area.width() << " x " << c.area.height());
        EXPECT_EQ(loading_scene::layoutFor(c.area).sideBySide, c.sideBySide);
    }

    const auto wide = loading_scene::layoutFor({1000, 600});
    // The portrait keeps 24 free at the left, top and bottom (24 + 552 + 24 = 600) and ends at
    // 480, 40 before the card column, which runs from 520 to the right edge at 1000.
    EXPECT_EQ(wide.portraitBox, QRectF(24, 24, 456, 552));
    EXPECT_EQ(wide.cardColumn, QRectF(520, 0, 480, 600));
    EXPECT_EQ(loading_scene::layoutFor({1440, 900}).cardColumn.width(), 560);  // capped

    const auto stacked = loading_scene::layoutFor({400, 800});
    // 0.46 of 800 is 368, so the limit of 360 applies; the width is 400 less 32.
    EXPECT_EQ(stacked.portraitBox.size(), QSizeF(368, 360));  // min(0.46 h, 360)
    // Here 0.46 of 300 gives 138, under the limit, and the width stays at 520 although 700 less 32
    // would be 668.
    EXPECT_EQ(loading_scene::layoutFor({700, 300}).portraitBox.size(), QSizeF(520, 138));
}

TEST(LoadingSceneLayoutTest, DecodeWidthsAndTheRenditionThatServesThem) {
    // The picture has to cover the area. At ratio 2 the height of 1600 pixels calls for a width of
    // 2843, more than the 800 across; in the next case the width decides.
    EXPECT_EQ(loading_scene::backdropDecodeWidth({400, 800}, 2), 2843);
    EXPECT_EQ(loading_scene::backdropDecodeWidth({1440, 500}, 1), 1440);
    EXPECT_EQ(loading_scene::backdropDecodeWidth({8000, 100}, 2), 6688);
    // An empty area still gives 1, so a decode is never asked for a width of 0.
    EXPECT_EQ(loading_scene::backdropDecodeWidth({0, 0}, 1), 1);
    // 600.4 is rounded up to 601, so the picture is not a fraction too small.
    EXPECT_EQ(loading_scene::portraitDecodeWidth(300.2, 2), 601);
    EXPECT_EQ(loading_scene::portraitDecodeWidth(4000, 2), 5016);

    struct Case {
        const StagedPicture &picture;
        int width;
        const char *file;
    };
    // The smallest rendition that is wide enough is chosen: 960 still fits the 960 file, 961 needs
    // the full one, and 241 skips the 240 file.
    const Case cases[] = {
        {StagedPicture::backdrop(), 2843, ":/assets/loading-scene.webp"},
        {StagedPicture::backdrop(), 961, ":/assets/loading-scene.webp"},
        {StagedPicture::backdrop(), 960, ":/assets/loading-scene-960.webp"},
        {StagedPicture::backdrop(), 241, ":/assets/loading-scene-480.webp"},
        {StagedPicture::backdrop(), 1, ":/assets/loading-scene-240.webp"},
        {StagedPicture::portrait(), 368, ":/assets/loading-portrait-640.webp"},
        {StagedPicture::logo(), 80, ":/assets/logo-128.png"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const QString file = c.picture.renditionFor(c.width);
        EXPECT_EQ(file, QString::fromUtf8(c.file));
        // Every rendition is in the resources and decodes (WebP needs its image plugin).
        QImage image(file);
        // Ends the test before the height of an unreadable image, which is 0, is used as a
        // divisor.
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.width(), c.picture.renditionWidth(c.width));
        EXPECT_NEAR(qreal(image.width()) / image.height(), c.picture.aspect, 0.01);
    }
}

// The first frame shows only the background; each picture is decoded on a turn of its
// own after it, and a new size keeps the old picture until its own decode.
TEST(LoadingSceneTest, PicturesDecodeOnePerTurnAfterTheFirstFrame) {
    LoadingScene scene(QStringLiteral("title"), QStringLiteral("subtitle"), QString(), new QLabel);
    scene.resize(400, 800);
    EXPECT_TRUE(scene.findChild<QLabel *>(QStringLiteral("landing-version"))->isHidden());

    QCoreApplication::processEvents();
    EXPECT_TRUE(scene.backdrop()->image().isNull());  // nothing before a frame
    (void)scene.grab();
    EXPECT_FALSE(scene.isSideBySide());
    EXPECT_TRUE(scene.backdrop()->image().isNull());

    // Each call is one turn: the backdrop comes in the first, the portrait in the second.
    QCoreApplication::processEvents();
    EXPECT_FALSE(scene.backdrop()->image().isNull());
    EXPECT_TRUE(scene.portrait()->image().isNull());
    QCoreApplication::processEvents();
    ASSERT_FALSE(scene.portrait()->image().isNull());

    const qreal dpr = scene.devicePixelRatioF();
    // At ratio 2 the wanted 2843 is held to 1920.
    const int backdropWidth = std::min(loading_scene::backdropDecodeWidth({400, 800}, dpr), 1920);
    EXPECT_EQ(scene.backdrop()->image().width(), backdropWidth);
    // 368 is the width of the stacked portrait box for this 400 by 800 scene.
    EXPECT_EQ(scene.portrait()->image().width(), loading_scene::portraitDecodeWidth(368, dpr));
    EXPECT_EQ(scene.portrait()->decodedFrom(), StagedPicture::portrait().renditionFor(368 * dpr));

    scene.resize(1000, 600);
    (void)scene.grab();
    EXPECT_TRUE(scene.isSideBySide());
    EXPECT_EQ(scene.portrait()->geometry(), QRect(24, 24, 456, 552));
    EXPECT_TRUE(scene.portrait()->hasPendingDecode());
    EXPECT_EQ(scene.portrait()->decodedWidth(), loading_scene::portraitDecodeWidth(368, dpr));  // the old one stays
    // More than one turn, since the backdrop may take its own before the portrait is decoded at
    // 456.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(scene.portrait()->decodedWidth(), loading_scene::portraitDecodeWidth(456, dpr));
}

}  // namespace
}  // namespace orvo
