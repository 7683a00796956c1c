#include "app/shell/end_chevron.h"

#include "app/shell/screen_scale.h"

#include <QtGui/QPainter>

#include <algorithm>

namespace orvo {

EndChevron::EndChevron(qreal size, const QColor &colour, QWidget *parent) : QWidget(parent), colour_(colour) {
    const int side = int(ScreenScale::icon(size));
    setFixedSize(side, side);
}

void EndChevron::setColour(const QColor &colour) {
    colour_ = colour;
    update();
}

void EndChevron::paintEvent(QPaintEvent *) {
    // Drawn as strokes: the icon font mirrors directional glyphs on its own in a
    // right-to-left context, which made the direction depend on the shaping.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = width();
    QPen pen(colour_, std::max<qreal>(1.5, w / 10));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    const bool toLeft = layoutDirection() == Qt::RightToLeft;
    const qreal tip = toLeft ? w * 0.36 : w * 0.64;
    const qreal back = toLeft ? w * 0.60 : w * 0.40;
    const QPointF points[] = {{back, w * 0.26}, {tip, w * 0.5}, {back, w * 0.74}};
    p.drawPolyline(points, 3);
}

}  // namespace orvo
