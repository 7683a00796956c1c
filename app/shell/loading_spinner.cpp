/*
 * Draws a turning arc whose position and length both come from one endlessly repeating animation
 * value between 0 and 1. Each new value asks for a repaint, and paintEvent() works out the arc
 * from it; showing starts the animation and hiding stops it, so a hidden spinner causes no
 * repaints.
 */
#include "app/shell/loading_spinner.h"

#include "app/service/core/timings.h"
#include "app/shell/kit_support.h"
#include "app/shell/theme.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>

#include <cmath>

namespace orvo {

LoadingSpinner::LoadingSpinner(qreal size, qreal strokeWidth, QColor colour, QWidget *parent)
    : QWidget(parent), size_(size), stroke_(strokeWidth), colour_(colour) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    animation_ = new QVariantAnimation(this);
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    animation_->setLoopCount(-1);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    new KitHooks(this, [this] { update(); });
}

void LoadingSpinner::setColour(const QColor &colour) {
    colour_ = colour;
    update();
}

QColor LoadingSpinner::colour() const { return colour_.isValid() ? colour_ : kitTheme(this).scheme.primary; }

QSize LoadingSpinner::sizeHint() const {
    const int side = int(std::ceil(size_));
    return {side, side};
}

void LoadingSpinner::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal t = animation_->currentValue().toReal();
    QPen pen(colour(), stroke_);
    pen.setCapStyle(Qt::SquareCap);
    p.setPen(pen);
    // Inset by half the stroke so that the outer edge meets the diameter: size 24 and stroke 3 in
    // a widget 40 wide give a box 21 wide at 9.5.
    const QRectF box((width() - size_) / 2 + stroke_ / 2, (height() - size_) / 2 + stroke_ / 2, size_ - stroke_,
                     size_ - stroke_);
    // The arc grows and shrinks while the whole turns: three quarters at its longest.
    const qreal sweep = 30 + 240 * (0.5 - 0.5 * std::cos(t * 2 * M_PI));
    // Starts at the top and makes two full clockwise turns per run. The sweep is 30 degrees at
    // both ends, so the loop has no visible jump; drawArc() takes sixteenths of a degree.
    const qreal start = 90 - t * 720;
    p.drawArc(box, int(start * 16), int(-sweep * 16));
}

void LoadingSpinner::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    animation_->setDuration(int(std::max<qint64>(1, Timings::current().spinnerTurn.count())));
    if (animation_->state() != QAbstractAnimation::Running) animation_->start();
}

void LoadingSpinner::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    animation_->stop();
}

}  // namespace orvo
