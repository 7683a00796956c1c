#pragma once

#include <QtCore/QList>
#include <QtCore/QPointF>
#include <QtCore/QRectF>
#include <QtCore/QSizeF>

#include <array>

class QPainter;

namespace orvo {

// The illustrated backdrop behind the connection state: a soft radial glow, two clouds,
// three rings, a skyline and four waves under a vertical fade. The shapes are pure
// functions of the canvas size, so they can be checked without drawing; paint() only
// hands them to QPainter.
class ConnectionScenePainter {
public:
    struct Circle {
        QPointF centre;
        qreal radius = 0;
        bool operator==(const Circle &) const = default;
    };
    struct Cloud {
        std::array<Circle, 3> circles;
        QRectF base;  // a rounded rectangle under the circles
        qreal baseRadius = 0;
    };
    struct Bar {
        QRectF rect;
        qreal radius = 0;
    };
    struct Rings {
        QPointF centre;
        qreal innerRadius = 0;  // the bold ring
        qreal innerStroke = 0;
        std::array<qreal, 2> outerRadii{};  // the two faint rings
        qreal outerStroke = 0;
    };
    // One cubic segment of a wave line.
    struct Segment {
        QPointF start;
        QPointF control1;
        QPointF control2;
        QPointF end;
    };
    using WaveLine = std::array<Segment, 4>;

    explicit ConnectionScenePainter(bool isDark) : isDark_(isDark) {}
    bool isDark() const { return isDark_; }

    // The cloud around (x, y) on a canvas w wide.
    static Cloud cloud(qreal x, qreal y, qreal w);
    static std::array<Cloud, 2> clouds(QSizeF size);
    static Rings rings(QSizeF size);
    static std::array<Bar, 11> skyline(QSizeF size);
    static std::array<WaveLine, 4> waves(QSizeF size);

    void paint(QPainter &painter, QSizeF size) const;

private:
    bool isDark_;
};

}  // namespace orvo
