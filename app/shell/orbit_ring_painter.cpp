/*
 * Works out the arcs from size and phase, then strokes them as round-capped paths. Nothing is kept
 * between frames, and phases 0 and 1 give matching pictures, so a looping animation wraps without
 * a visible jump.
 */
#include "app/shell/orbit_ring_painter.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <cmath>

namespace orvo {

namespace {

constexpr qreal kTurn = 2 * 3.14159;

qreal fraction(qreal x) { return x - std::floor(x); }

qreal degrees(qreal radians) { return radians * 180 / M_PI; }

}  // namespace

const std::array<QColor, 6> &OrbitRingPainter::palette() {
    static const std::array<QColor, 6> colours = {QColor(0x07, 0x5A, 0x4C), QColor(0x13, 0x79, 0x5B),
                                                  QColor(0x15, 0x9E, 0x9A), QColor(0x3B, 0xBF, 0xB2),
                                                  QColor(0x79, 0xD7, 0xCC), QColor(0xA7, 0xE8, 0xDE)};
    return colours;
}

OrbitRingPainter::Ring OrbitRingPainter::ring(QSizeF size, qreal t) {
    Ring r;
    r.centre = QPointF(size.width() / 2, size.height() / 2);
    // Only the width sets the radius: 48 gives 20, while 8 or less leaves nothing for paint() to
    // draw.
    r.radius = size.width() / 2 - 4;
    r.strokeWidth = 2.5;
    for (int j = 0; j < 16; ++j) {
        Arc &arc = r.arcs[j];
        arc.colour = palette()[j % 6];
        // Opacity climbs from 0.7 towards 1 around the ring and wraps: arc 8 at t = 0.75 has the
        // fraction 0.25, so 0.775.
        arc.colour.setAlphaF(static_cast<float>(0.7 + 0.3 * fraction(j / 16.0 + t)));
        // Sixteen steps of 0.39 make 6.24, just under a full turn; each sweep of 0.15 leaves a gap
        // of 0.24.
        arc.startAngle = j * 0.39 + t * kTurn;
        arc.sweep = 0.15;
    }
    return r;
}

void OrbitRingPainter::paint(QPainter &p, QSizeF size, qreal t) {
    const Ring r = ring(size, t);
    if (r.radius <= 0) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    const QRectF box(r.centre.x() - r.radius, r.centre.y() - r.radius, 2 * r.radius, 2 * r.radius);
    for (const Arc &arc : r.arcs) {
        // QPainterPath turns counter-clockwise for positive angles: the ring's clockwise
        // angles go in negated.
        QPainterPath path;
        // Starts the path on the arc itself; without this arcTo would first draw a line from the
        // origin.
        path.arcMoveTo(box, -degrees(arc.startAngle));
        path.arcTo(box, -degrees(arc.startAngle), -degrees(arc.sweep));
        p.setPen(QPen(arc.colour, r.strokeWidth, Qt::SolidLine, Qt::RoundCap));
        p.drawPath(path);
    }
    p.restore();
}

}  // namespace orvo
