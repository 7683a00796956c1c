/*
 * Builds a layered backdrop from shapes sized as fractions of the canvas. The static functions
 * turn a canvas size into geometry, and paint() draws it from back to front: glow, clouds, rings,
 * skyline, waves and a closing fade. The dark flag changes only colours and opacities, never the
 * geometry. Each layer sets the pen and brush it needs, because the painter still carries those of
 * the layer before.
 */
#include "app/shell/connection_scene_painter.h"

#include <QtGui/QColor>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QRadialGradient>

#include <algorithm>

namespace orvo {

namespace {

// QColor::fromRgb() ignores the alpha byte, so six-digit literals will do and the opacity is set
// separately.
QColor rgba(QRgb rgb, qreal opacity) {
    QColor c = QColor::fromRgb(rgb);
    c.setAlphaF(static_cast<float>(opacity));
    return c;
}

// The skyline's bar heights, as fractions of the canvas height.
constexpr qreal kBarHeights[11] = {0.12, 0.2, 0.15, 0.25, 0.18, 0.31, 0.22, 0.16, 0.27, 0.19, 0.13};

}  // namespace

// Everything follows from r, so a cloud keeps its shape at any size. On a canvas 1000 wide r is
// 45, the circles have radii of 45, 56.25 and 42.75, and the base runs from x - 45 to x + 135,
// just past the right-hand circle.
ConnectionScenePainter::Cloud ConnectionScenePainter::cloud(qreal x, qreal y, qreal w) {
    const qreal r = 0.045 * w;
    Cloud c;
    c.circles = {Circle{{x, y}, r}, Circle{{x + 0.9 * r, y - 0.35 * r}, 1.25 * r}, Circle{{x + 2 * r, y}, 0.95 * r}};
    c.base = QRectF(QPointF(x - r, y), QPointF(x + 3 * r, y + 0.85 * r));
    c.baseRadius = r;
    return c;
}

std::array<ConnectionScenePainter::Cloud, 2> ConnectionScenePainter::clouds(QSizeF size) {
    const qreal w = size.width();
    const qreal h = size.height();
    return {cloud(0.2 * w, 0.2 * h, w), cloud(0.73 * w, 0.29 * h, w)};
}

// The radii depend on the width alone, so the rings stay round on any canvas. The largest spans
// 0.06 to 0.98 of the width; a low, wide canvas cuts it off at the top and bottom.
ConnectionScenePainter::Rings ConnectionScenePainter::rings(QSizeF size) {
    const qreal w = size.width();
    Rings r;
    r.centre = QPointF(0.52 * w, 0.46 * size.height());
    r.innerRadius = 0.29 * w;
    r.innerStroke = 0.006 * w;
    r.outerRadii = {0.38 * w, 0.46 * w};
    r.outerStroke = 0.003 * w;
    return r;
}

std::array<ConnectionScenePainter::Bar, 11> ConnectionScenePainter::skyline(QSizeF size) {
    const qreal w = size.width();
    const qreal h = size.height();
    const qreal ground = 0.62 * h;
    std::array<Bar, 11> bars;
    for (int j = 0; j < 11; ++j) {
        // Each bar takes 0.82 of an eleventh of the width, shifted left by 0.08 of one. At a width
        // of 1100 the first runs from -8 to 74, partly outside the canvas, and the last from 992
        // to 1074.
        const qreal left = (j - 0.08) * w / 11;
        bars[j].rect = QRectF(QPointF(left, ground - kBarHeights[j] * h), QPointF(left + 0.82 * w / 11, ground));
        bars[j].radius = 0.008 * w;
    }
    return bars;
}

std::array<ConnectionScenePainter::WaveLine, 4> ConnectionScenePainter::waves(QSizeF size) {
    const qreal w = size.width();
    const qreal h = size.height();
    std::array<WaveLine, 4> lines;
    for (int k = 0; k < 4; ++k) {
        const qreal y = (0.7 + 0.065 * k) * h;
        for (int s = 0; s < 4; ++s) {
            // The segments start at -0.08, 0.26, 0.6 and 0.94 of the width and the last ends at
            // 1.28, so both ends of a line lie outside the canvas. Each one ends where the next
            // starts, and the line is rising on both sides of the join, so no corner points back.
            const qreal start = s * 0.34 * w - 0.08 * w;
            lines[k][s] = Segment{{start, y},
                                  {start + 0.08 * w, y - 0.025 * h},
                                  {start + 0.17 * w, y + 0.025 * h},
                                  {start + 0.34 * w, y}};
        }
    }
    return lines;
}

// Saves and restores the painter, so the caller's pen, brush and hints survive. An empty canvas
// draws nothing.
void ConnectionScenePainter::paint(QPainter &p, QSizeF size) const {
    const qreal w = size.width();
    const qreal h = size.height();
    if (w <= 0 || h <= 0) return;
    const bool light = !isDark_;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF whole(QPointF(0, 0), size);

    // 1. The glow: centred up and left of the middle, reaching 1.08 of the shorter side.
    QRadialGradient glow(QPointF(w / 2 * (1 - 0.15), h / 2 * (1 - 0.28)), 1.08 * std::min(w, h));
    // Corners farther out than the radius take the last colour, so the glow covers the whole
    // canvas.
    glow.setSpread(QGradient::PadSpread);
    if (light) {
        glow.setColorAt(0, QColor(0xFF, 0xFF, 0xFF));
        glow.setColorAt(0.5, QColor(0xEA, 0xF7, 0xF6));
        glow.setColorAt(1, QColor(0xCF, 0xED, 0xEA));
    } else {
        glow.setColorAt(0, QColor(0x17, 0x4A, 0x46));
        glow.setColorAt(0.5, QColor(0x0B, 0x30, 0x2D));
        glow.setColorAt(1, QColor(0x06, 0x1D, 0x1B));
    }
    p.fillRect(whole, glow);

    // 2. Clouds: every shape filled on its own, so where they overlap the fill deepens.
    p.setPen(Qt::NoPen);
    p.setBrush(light ? rgba(0xFFFFFF, 0.72) : rgba(0x8EDFD8, 0.08));
    for (const Cloud &c : clouds(size)) {
        for (const Circle &circle : c.circles) p.drawEllipse(circle.centre, circle.radius, circle.radius);
        p.drawRoundedRect(c.base, c.baseRadius, c.baseRadius);
    }

    // 3. Rings: the bold one, then the two faint ones at 55 % of its colour.
    const Rings r = rings(size);
    const QColor ring = light ? rgba(0x0AA89D, 0.12) : rgba(0x54D2C6, 0.18);
    // Without this the rings would be filled with the cloud brush.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(ring, r.innerStroke));
    p.drawEllipse(r.centre, r.innerRadius, r.innerRadius);
    QColor faint = ring;
    faint.setAlphaF(ring.alphaF() * 0.55f);
    p.setPen(QPen(faint, r.outerStroke));
    for (qreal radius : r.outerRadii) p.drawEllipse(r.centre, radius, radius);

    // 4. Skyline.
    p.setPen(Qt::NoPen);
    p.setBrush(light ? rgba(0x075F59, 0.055) : rgba(0x54D2C6, 0.07));
    for (const Bar &bar : skyline(size)) p.drawRoundedRect(bar.rect, bar.radius, bar.radius);

    // 5. Waves.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(light ? rgba(0x0AA89D, 0.12) : rgba(0x54D2C6, 0.14), 0.008 * w, Qt::SolidLine, Qt::RoundCap));
    for (const WaveLine &line : waves(size)) {
        QPainterPath path(line.front().start);
        // The segment's start is not passed on: it equals the point the path has already reached.
        for (const Segment &s : line) path.cubicTo(s.control1, s.control2, s.end);
        p.drawPath(path);
    }

    // 6. The fade towards the bottom.
    QLinearGradient fade(QPointF(w / 2, 0), QPointF(w / 2, h));
    // Qt blends gradient stops premultiplied by default, so transparent black adds no grey to the
    // white fade.
    fade.setColorAt(0, Qt::transparent);
    fade.setColorAt(1, light ? rgba(0xFFFFFF, 0.38) : rgba(0x0A302D, 0.18));
    p.fillRect(whole, fade);
    p.restore();
}

}  // namespace orvo
