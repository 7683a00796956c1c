/*
 * Fades a page's content in, with an optional rise, and fades and slides a side panel in. Each
 * part has a controller that runs evenly from 0 to 1; the static curve functions turn that
 * fraction into opacity and shift, and applyEntrance and applySide hand these to the part's
 * EntranceEffect, which draws the widget's picture. The content starts during set-up, while the
 * side panel waits for startSidePanel. Content is set up before the panel, since the panel's
 * set-up checks it against content_.
 */
#include "app/shell/entrance_animations.h"

#include "app/service/core/timings.h"

#include <QtCore/QDebug>
#include <QtCore/QEasingCurve>
#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>
#include <QtWidgets/QWidget>

#include <algorithm>

namespace orvo {
namespace {

QEasingCurve cubic(qreal x1, qreal y1, qreal x2, qreal y2) {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return curve;
}

const QEasingCurve &easeOutCurve() {
    static const QEasingCurve curve = cubic(0, 0, 0.58, 1);
    return curve;
}

const QEasingCurve &easeOutCubicCurve() {
    static const QEasingCurve curve = cubic(0.215, 0.61, 0.355, 1);
    return curve;
}

QVariantAnimation *controller(QObject *parent, std::chrono::milliseconds duration) {
    auto *animation = new QVariantAnimation(parent);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    // A duration of zero or less becomes 1 ms, so the controller still has a run from start to
    // end.
    animation->setDuration(static_cast<int>(std::max<qint64>(1, duration.count())));
    return animation;
}

}  // namespace

EntranceEffect::EntranceEffect(QObject *parent) : QGraphicsOpacityEffect(parent) {}

void EntranceEffect::setShift(const QPointF &fraction) {
    if (fraction == shift_) return;
    shift_ = fraction;
    // boundingRectFor depends on the shift, so Qt has to be told before the repaint; otherwise it
    // would go on using the old area.
    updateBoundingRect();
    update();
}

// Covers the widget's place and its shifted picture. A 100 by 50 rectangle with a shift of (0,
// 0.2) moves down 10 and gives 100 by 60.
QRectF EntranceEffect::boundingRectFor(const QRectF &rect) const {
    const QPointF by(shift_.x() * rect.width(), shift_.y() * rect.height());
    return rect.united(rect.translated(by));
}

void EntranceEffect::draw(QPainter *painter) {
    if (shift_.isNull()) {
        QGraphicsOpacityEffect::draw(painter);
        return;
    }
    if (opacity() <= 0) return;
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    if (pixmap.isNull()) return;
    const QRectF source = sourceBoundingRect(Qt::LogicalCoordinates);
    const QPointF by(shift_.x() * source.width(), shift_.y() * source.height());
    painter->save();
    painter->setOpacity(painter->opacity() * opacity());
    painter->drawPixmap(QPointF(offset) + by, pixmap);
    painter->restore();
}

// ---------------------------------------------------------------------------------------

EntranceAnimations::EntranceAnimations(QWidget *page) : QObject(page) {}

// An effect is removed only if it is still the one set here; one that other code has put on the
// widget since stays.
EntranceAnimations::~EntranceAnimations() {
    // Without the helper nothing would ever bring a half-faded widget fully in.
    if (content_ && contentEffect_ && content_->graphicsEffect() == contentEffect_) content_->setGraphicsEffect(nullptr);
    if (sidePanel_ && sideEffect_ && sidePanel_->graphicsEffect() == sideEffect_)
        sidePanel_->setGraphicsEffect(nullptr);
}

qreal EntranceAnimations::easeOut(qreal t) { return easeOutCurve().valueForProgress(std::clamp<qreal>(t, 0, 1)); }

qreal EntranceAnimations::easeOutCubic(qreal t) {
    return easeOutCubicCurve().valueForProgress(std::clamp<qreal>(t, 0, 1));
}

// With bounds 0.2 and 0.8, a t of 0.5 gives 0.3 / 0.6 = 0.5. Equal bounds never reach the
// division, as one of the two checks returns first.
qreal EntranceAnimations::interval(qreal t, qreal begin, qreal end) {
    if (t <= begin) return 0;
    if (t >= end) return 1;
    return (t - begin) / (end - begin);
}

// Full at 0.6 of the run, while the rise goes on until 0.8.
qreal EntranceAnimations::contentFadeAt(qreal fraction) { return easeOut(interval(fraction, 0, 0.6)); }

QPointF EntranceAnimations::contentRiseAt(qreal fraction) {
    return {0, 0.2 * (1 - easeOutCubic(interval(fraction, 0.2, 0.8)))};
}

qreal EntranceAnimations::fadeInAt(qreal fraction) { return easeOut(fraction); }

QPointF EntranceAnimations::sideSlideAt(qreal fraction) { return {1 - easeOutCubic(fraction), 0}; }

void EntranceAnimations::setUpLong(QWidget *content) { setUpEntrance(content, false); }

void EntranceAnimations::setUpShort(QWidget *content) { setUpEntrance(content, true); }

void EntranceAnimations::setUpLongWithSidePanel(QWidget *content, QWidget *sidePanel) {
    setUpLong(content);
    setUpSidePanel(sidePanel);
}

void EntranceAnimations::setUpShortWithSidePanel(QWidget *content, QWidget *sidePanel) {
    setUpShort(content);
    setUpSidePanel(sidePanel);
}

void EntranceAnimations::setUpEntrance(QWidget *content, bool rise) {
    // Deleting the old controller also ends its connections, so a second set-up leaves one
    // controller driving the content.
    delete entrance_;
    content_ = content;
    rise_ = rise;
    const Timings &t = Timings::current();
    entrance_ = controller(this, rise ? t.entranceShort : t.entranceLong);
    if (content_) {
        contentEffect_ = new EntranceEffect(content_);
        content_->setGraphicsEffect(contentEffect_);
    }
    connect(entrance_, &QVariantAnimation::valueChanged, this, &EntranceAnimations::applyEntrance);
    connect(entrance_, &QVariantAnimation::finished, this, [this] {
        // In place and opaque: the effect would only cost drawing from now on.
        if (content_ && contentEffect_ && content_->graphicsEffect() == contentEffect_)
            content_->setGraphicsEffect(nullptr);
    });
    // Sets the starting opacity of 0 at once, so the content is not painted in full before the
    // controller's first step.
    applyEntrance();
    entrance_->start();
}

void EntranceAnimations::setUpSidePanel(QWidget *sidePanel) {
    delete side_;
    sidePanel_ = sidePanel;
    if (content_ && sidePanel_ && content_->isAncestorOf(sidePanel_))
        qWarning() << "[EntranceAnimations] the side panel lies inside the content; its own fade will not show";
    side_ = controller(this, Timings::current().entranceSidePanel);
    if (sidePanel_) {
        sideEffect_ = new EntranceEffect(sidePanel_);
        sidePanel_->setGraphicsEffect(sideEffect_);
    }
    connect(side_, &QVariantAnimation::valueChanged, this, &EntranceAnimations::applySide);
    // Until startSidePanel runs, the panel is held at opacity 0 and one full width to the right of
    // its place.
    applySide();
}

void EntranceAnimations::startSidePanel() {
    if (side_) side_->start();
}

// Without a controller the fraction is 1, which reads as fully shown and in place.
qreal EntranceAnimations::entranceFraction() const {
    return entrance_ ? std::clamp<qreal>(entrance_->currentValue().toReal(), 0, 1) : 1;
}

qreal EntranceAnimations::sideFraction() const {
    return side_ ? std::clamp<qreal>(side_->currentValue().toReal(), 0, 1) : 1;
}

qreal EntranceAnimations::entranceFade() const { return contentFadeAt(entranceFraction()); }

QPointF EntranceAnimations::entranceRise() const { return rise_ ? contentRiseAt(entranceFraction()) : QPointF(); }

qreal EntranceAnimations::sideFade() const { return fadeInAt(sideFraction()); }

QPointF EntranceAnimations::sideSlide() const { return sideSlideAt(sideFraction()); }

void EntranceAnimations::applyEntrance() {
    // Once the entrance has finished and removed its effect, the QPointer is null and there is
    // nothing left to drive.
    if (!contentEffect_) return;
    contentEffect_->setOpacity(entranceFade());
    contentEffect_->setShift(entranceRise());
}

void EntranceAnimations::applySide() {
    if (!sideEffect_) return;
    sideEffect_->setOpacity(sideFade());
    sideEffect_->setShift(sideSlide());
}

}  // namespace orvo
