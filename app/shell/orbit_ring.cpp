/*
 * Keeps one endless animation whose value is the ring's phase; each new value asks for a repaint,
 * which hands the phase to OrbitRingPainter. Showing and hiding the widget resume and pause that
 * animation.
 */
#include "app/shell/orbit_ring.h"

#include "app/shell/orbit_ring_painter.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>

namespace orvo {

OrbitRing::OrbitRing(std::chrono::milliseconds period, QWidget *parent)
    : QWidget(parent), animation_(new QVariantAnimation(this)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    // At least 1 ms, so a zero or negative period still gives the loop a length.
    animation_->setDuration(int(std::max<qint64>(1, period.count())));
    animation_->setLoopCount(-1);
    connect(animation_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

qreal OrbitRing::phase() const {
    const QVariant value = animation_->currentValue();
    return value.isValid() ? value.toReal() : 0.0;
}

void OrbitRing::paintEvent(QPaintEvent *) {
    QPainter p(this);
    OrbitRingPainter::paint(p, QSizeF(size()), phase());
}

void OrbitRing::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The first show starts the turn; a later one resumes where hiding paused it, so the ring does
    // not jump.
    if (animation_->state() == QAbstractAnimation::Paused) animation_->resume();
    else if (animation_->state() == QAbstractAnimation::Stopped) animation_->start();
}

void OrbitRing::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    if (animation_->state() == QAbstractAnimation::Running) animation_->pause();
}

}  // namespace orvo
