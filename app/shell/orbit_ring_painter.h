#pragma once

#include <QtCore/QPointF>
#include <QtCore/QSizeF>
#include <QtGui/QColor>

#include <array>

class QPainter;

namespace orvo {

// A ring of sixteen short arcs that turns once per cycle of t (0 to 1). The arcs are a
// pure function of the size and t; paint() only draws them.
class OrbitRingPainter {
public:
    // Angles in radians, clockwise from the positive x axis (y points down).
    struct Arc {
        QColor colour;
        qreal startAngle = 0;
        qreal sweep = 0;
    };
    struct Ring {
        QPointF centre;
        qreal radius = 0;
        qreal strokeWidth = 0;
        std::array<Arc, 16> arcs;
    };

    static const std::array<QColor, 6> &palette();
    static Ring ring(QSizeF size, qreal t);
    static void paint(QPainter &painter, QSizeF size, qreal t);
};

}  // namespace orvo
