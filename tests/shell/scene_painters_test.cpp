/*
 * Checks the shapes that the scene and ring painters compute, and then how the two widgets built
 * on them behave over repaints, resizes, hiding and animation ticks. The geometry tests call
 * static functions that return plain numbers for a given size, so they need no window and no
 * painter. One test draws the ring into an image instead, because the direction in which the
 * angles run shows only in pixels. The widget tests drive the public calls and then read the draw
 * count, the animation state or the phase.
 */
#include "app/shell/connection_scene_layer.h"
#include "app/shell/connection_scene_painter.h"
#include "app/shell/orbit_ring.h"
#include "app/shell/orbit_ring_painter.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QVariantAnimation>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <gtest/gtest.h>

#include <cmath>

namespace orvo {
namespace {

void expectPoint(QPointF actual, QPointF expected) {
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9);
}

// Two opposite corners fix both the place and the size of a rectangle, so a wrong width shows up
// at the bottom right corner even when the top left one agrees.
void expectRect(const QRectF &actual, const QRectF &expected) {
    expectPoint(actual.topLeft(), expected.topLeft());
    expectPoint(actual.bottomRight(), expected.bottomRight());
}

// A canvas of 1100 x 1000: w / 11 = 100 and h / 1000 = 1 keep the numbers readable.
const QSizeF kCanvas(1100, 1000);

TEST(ConnectionScenePainterTest, SkylineBarsSpanTheirElevenths) {
    const auto bars = ConnectionScenePainter::skyline(kCanvas);
    // Bar j runs from (j - 0.08) w / 11, 0.82 w / 11 wide, up from the ground at 0.62 h.
    expectRect(bars[0].rect, QRectF(QPointF(-8, 620 - 120), QPointF(74, 620)));
    // Bar 10 starts at (10 - 0.08) x 100 = 992 and ends 82 further on, 26 short of the right edge,
    // while bar 0 starts 8 outside the left edge.
    expectRect(bars[10].rect, QRectF(QPointF(992, 620 - 130), QPointF(1074, 620)));
    expectRect(bars[5].rect, QRectF(QPointF(492, 620 - 310), QPointF(574, 620)));  // the tallest
    EXPECT_NEAR(bars[0].radius, 8.8, 1e-9);
}

TEST(ConnectionScenePainterTest, CloudCirclesAndBase) {
    const auto cloud = ConnectionScenePainter::cloud(220, 200, 1100);  // r = 49.5
    expectPoint(cloud.circles[0].centre, {220, 200});
    EXPECT_NEAR(cloud.circles[0].radius, 49.5, 1e-9);
    expectPoint(cloud.circles[1].centre, {220 + 0.9 * 49.5, 200 - 0.35 * 49.5});
    EXPECT_NEAR(cloud.circles[1].radius, 1.25 * 49.5, 1e-9);
    expectPoint(cloud.circles[2].centre, {220 + 2 * 49.5, 200});
    EXPECT_NEAR(cloud.circles[2].radius, 0.95 * 49.5, 1e-9);
    // The base begins at the first circle's left edge, 220 - 49.5 = 170.5, and its top lies on
    // that circle's centre line. It ends at 368.5, just past the third circle's right edge at 220
    // + 2.95 x 49.5 = 366.0.
    expectRect(cloud.base, QRectF(QPointF(220 - 49.5, 200), QPointF(220 + 3 * 49.5, 200 + 0.85 * 49.5)));
    EXPECT_NEAR(cloud.baseRadius, 49.5, 1e-9);

    const auto clouds = ConnectionScenePainter::clouds(kCanvas);
    expectPoint(clouds[0].circles[0].centre, {220, 200});
    expectPoint(clouds[1].circles[0].centre, {803, 290});
}

TEST(ConnectionScenePainterTest, RingsFollowTheWidth) {
    const auto rings = ConnectionScenePainter::rings(kCanvas);
    expectPoint(rings.centre, {572, 460});
    // The canvas is not square, so the side a radius is taken from shows: 319 is 0.29 of the width
    // 1100, where 0.29 of the height would give 290.
    EXPECT_NEAR(rings.innerRadius, 319, 1e-9);
    EXPECT_NEAR(rings.innerStroke, 6.6, 1e-9);
    EXPECT_NEAR(rings.outerRadii[0], 418, 1e-9);
    EXPECT_NEAR(rings.outerRadii[1], 506, 1e-9);
    EXPECT_NEAR(rings.outerStroke, 3.3, 1e-9);
}

TEST(ConnectionScenePainterTest, WaveSegmentsAndControlPoints) {
    const auto waves = ConnectionScenePainter::waves(kCanvas);
    // Line k = 1 lies at 0.765 h; segment s = 2 starts at 2 x 0.34 w - 0.08 w = 660.
    const auto &segment = waves[1][2];
    expectPoint(segment.start, {660, 765});
    expectPoint(segment.control1, {660 + 88, 765 - 25});
    expectPoint(segment.control2, {660 + 187, 765 + 25});
    expectPoint(segment.end, {660 + 374, 765});
    // Each line starts left of the canvas and its segments join end to start.
    for (const auto &line : waves) {
        EXPECT_NEAR(line[0].start.x(), -88, 1e-9);
        // Starts at 1 because each segment is compared with the one before it. Four segments of
        // 374 from -88 reach 1408, so a line also runs past the right edge at 1100.
        for (int s = 1; s < 4; ++s) expectPoint(line[s].start, line[s - 1].end);
    }
    EXPECT_NEAR(waves[3][0].start.y(), 0.895 * 1000, 1e-9);
}

TEST(OrbitRingPainterTest, ArcsAtAQuarterTurn) {
    const auto ring = OrbitRingPainter::ring(QSizeF(200, 200), 0.25);
    expectPoint(ring.centre, {100, 100});
    EXPECT_EQ(ring.radius, 96);
    EXPECT_EQ(ring.strokeWidth, 2.5);
    // The short value of pi matters here: the exact one would shift a quarter turn by about
    // 1.3e-6, far beyond the 1e-9 allowed for the start angles.
    const qreal quarter = 0.25 * 2 * 3.14159;
    struct Case {
        int j;
        qreal start;
        qreal opacity;
        QColor colour;
    };
    // The opacity is 0.7 plus 0.3 times the fractional part of j / 16 + phase. For j = 7 that is
    // 0.4375 + 0.25 = 0.6875, giving 0.90625; for j = 15 the sum 1.1875 wraps to 0.1875.
    const Case cases[] = {
        {0, quarter, 0.775, QColor(0x07, 0x5A, 0x4C)},
        {7, 7 * 0.39 + quarter, 0.7 + 0.3 * (7 / 16.0 + 0.25), QColor(0x13, 0x79, 0x5B)},
        {12, 12 * 0.39 + quarter, 0.7, QColor(0x07, 0x5A, 0x4C)},  // 12 / 16 + 0.25 wraps to 0
        {15, 15 * 0.39 + quarter, 0.7 + 0.3 * 0.1875, QColor(0x3B, 0xBF, 0xB2)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.j);
        const auto &arc = ring.arcs[c.j];
        EXPECT_NEAR(arc.startAngle, c.start, 1e-9);
        EXPECT_EQ(arc.sweep, 0.15);
        EXPECT_NEAR(arc.colour.alphaF(), c.opacity, 1e-3);
        // QColor::rgb() reports full alpha whatever the colour holds, so this compares the colour
        // alone and leaves the opacity to the line above.
        EXPECT_EQ(arc.colour.rgb(), c.colour.rgb());
    }
}

// The ring's angles run clockwise on the screen: at a quarter turn the first arc starts
// straight below the centre and heads left.
TEST(OrbitRingPainterTest, ArcsAreDrawnClockwise) {
    QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The painter lives in its own block so that it has finished with the image before pixels
        // are read from it.
        QPainter p(&image);
        OrbitRingPainter::paint(p, image.size(), 0.25);
    }
    const auto at = [&](qreal angle) {
        const QPointF point(100 + 96 * std::cos(angle), 100 + 96 * std::sin(angle));
        return qAlpha(image.pixel(point.toPoint()));
    };
    const qreal down = 0.25 * 2 * 3.14159;
    // 0.075 is half the sweep of 0.15, so this is the middle of the first arc. The last arc ends
    // 15 x 0.39 + 0.15 = 6.0 radians after the start, which leaves a gap of about 0.28 before the
    // first one, and the second probe falls into it.
    EXPECT_GT(at(down + 0.075), 100);  // inside the first arc
    EXPECT_EQ(at(down - 0.075), 0);    // the other side of its start: no arc there
}

TEST(ConnectionSceneLayerTest, DrawsTheSceneAfreshOnlyForANewFlagOrSize) {
    ConnectionSceneLayer layer(false);
    layer.resize(300, 200);
    const QImage light = layer.grab().toImage();
    EXPECT_EQ(layer.sceneDraws(), 1);
    (void)layer.grab();
    // Setting the flag to the value it already has must not discard the kept scene.
    layer.setDark(false);
    (void)layer.grab();
    EXPECT_EQ(layer.sceneDraws(), 1);  // repaints copy the kept scene

    layer.setDark(true);
    const QImage dark = layer.grab().toImage();
    EXPECT_EQ(layer.sceneDraws(), 2);
    // The bottom corner lies where the glow ends: #CFEDEA in light, #061D1B in dark, both
    // under the fade.
    const QColor lightCorner = light.pixelColor(light.width() - 1, light.height() - 1);
    const QColor darkCorner = dark.pixelColor(dark.width() - 1, dark.height() - 1);
    EXPECT_GT(lightCorner.lightness(), 200);
    EXPECT_LT(darkCorner.lightness(), 50);

    layer.resize(320, 200);
    (void)layer.grab();
    EXPECT_EQ(layer.sceneDraws(), 3);
}

TEST(OrbitRingTest, TurnsWhileShownAndRedrawsOnEachTick) {
    OrbitRing ring(std::chrono::milliseconds(1000));
    ring.resize(120, 120);
    QVariantAnimation *animation = ring.animation();
    EXPECT_EQ(animation->loopCount(), -1);
    EXPECT_EQ(animation->state(), QAbstractAnimation::Stopped);

    ring.show();
    EXPECT_EQ(animation->state(), QAbstractAnimation::Running);
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject *, QEvent *event) override {
            if (event->type() == QEvent::Paint) ++paints;
            return false;
        }
    } counter;
    // The filter counts paint events and returns false, so they still reach the ring.
    ring.installEventFilter(&counter);
    QCoreApplication::processEvents();
    // Paints caused by showing the ring are dropped from the count. Setting 250 of 1000 ms changes
    // the phase at once, while the repaint arrives with the event loop.
    counter.paints = 0;
    animation->setCurrentTime(250);
    EXPECT_NEAR(ring.phase(), 0.25, 1e-9);
    QCoreApplication::processEvents();
    EXPECT_GE(counter.paints, 1);

    // Hiding pauses the animation instead of stopping it, so the turn goes on from where it was
    // when the ring is shown again.
    ring.hide();
    EXPECT_EQ(animation->state(), QAbstractAnimation::Paused);
    ring.show();
    EXPECT_EQ(animation->state(), QAbstractAnimation::Running);
}

}  // namespace
}  // namespace orvo
