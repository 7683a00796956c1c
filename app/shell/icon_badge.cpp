/*
 * Paints a tinted rounded box and leaves the icon to a child GlyphIcon, which the layout centres
 * and which draws itself over the box.
 */
#include "app/shell/icon_badge.h"

#include "app/shell/screen_scale.h"

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>

#include <cmath>

namespace orvo {

IconBadge::IconBadge(const Glyph &icon, QWidget *parent) : QWidget(parent) {
    const int side = int(std::lround(ScreenScale::scale(34)));
    setFixedSize(side, side);
    auto *inBadge = new QVBoxLayout(this);
    inBadge->setContentsMargins(0, 0, 0, 0);
    icon_ = new GlyphIcon(icon, ScreenScale::icon(16));
    inBadge->addWidget(icon_, 0, Qt::AlignCenter);
}

void IconBadge::setColours(const QColor &fill, const QColor &border, const QColor &icon) {
    fill_ = fill;
    border_ = border;
    icon_->setColour(icon);
    update();
}

void IconBadge::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(fill_);
    p.setPen(QPen(border_, 1));
    const qreal r = ScreenScale::scale(10);
    // Half a pixel in on each side: the one-pixel pen is centred on the path, so the border fills
    // whole pixels and is not clipped at the widget's edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
}

}  // namespace orvo
