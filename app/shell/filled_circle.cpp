/*
 * Paints an ellipse over the widget's whole area in one colour, which shows as a circle when the
 * sides are equal; setColour repaints it and setContent centres a child on it.
 */
#include "app/shell/filled_circle.h"

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>

namespace orvo {

FilledCircle::FilledCircle(int side, QWidget *parent) : QWidget(parent) {
    if (side > 0) setFixedSize(side, side);
}

void FilledCircle::setContent(QWidget *content) {
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(content, 0, Qt::AlignCenter);
}

void FilledCircle::setColour(const QColor &colour) {
    colour_ = colour;
    update();
}

void FilledCircle::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour_);
    p.drawEllipse(QRectF(rect()));
}

}  // namespace orvo
