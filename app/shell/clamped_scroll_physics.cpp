/*
 * Replaces the motion QScroller gives a released drag with one computed by a ScrollPhysics.
 * AppScrollBehavior::apply() watches the scroller's state; when a drag turns into scrolling it
 * packs position, velocity and limits into a FlingStart, asks the physics, and either stops the
 * scroller or sends it to the returned offset in the returned time.
 */
#include "app/shell/clamped_scroll_physics.h"

#include <QtGui/QScreen>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QScroller>
#include <QtWidgets/QScrollerProperties>

#include <algorithm>
#include <cmath>

namespace orvo {

ClampedScrollPhysics::ClampedScrollPhysics(std::shared_ptr<const ScrollPhysics> parent)
    : parent_(std::move(parent)) {}

std::shared_ptr<ClampedScrollPhysics> ClampedScrollPhysics::applyTo(
    std::shared_ptr<const ScrollPhysics> ancestor) const {
    return std::make_shared<ClampedScrollPhysics>(std::move(ancestor));
}

qreal ClampedScrollPhysics::velocityTolerance(qreal devicePixelRatio) {
    // At a ratio of 1 this is 20 logical pixels per second, at 2 it is 10. The floor of 0.01
    // prevents a division by zero.
    return 1.0 / (0.050 * std::max<qreal>(devicePixelRatio, 0.01));
}

Fling ClampedScrollPhysics::clampingFling(const FlingStart &start) {
    const qreal v = start.velocity;
    const qreal speed = std::abs(v);
    const qreal direction = v < 0 ? -1 : 1;
    // Distance to rest is v² / 2a: 1000 px/s gives 250 px in 0.5 s.
    const qreal reach = speed * speed / (2 * kDeceleration);
    qreal to = start.position + direction * reach;
    qreal seconds = speed / kDeceleration;
    const qreal edge = v < 0 ? start.minExtent : start.maxExtent;
    if ((v < 0 && to < edge) || (v > 0 && to > edge)) {
        // Stops at the edge, at the moment it gets there.
        const qreal distance = std::abs(edge - start.position);
        to = edge;
        // Solves the same motion for the time at the edge. With 1000 px/s and the edge 90 px away,
        // the root is 800, so it takes 0.1 s. The max() keeps rounding from putting a negative
        // number under the root.
        seconds = (speed - std::sqrt(std::max<qreal>(0, speed * speed - 2 * kDeceleration * distance))) / kDeceleration;
    }
    return Fling{start.position, v, to, std::chrono::milliseconds(std::llround(seconds * 1000))};
}

std::optional<Fling> ClampedScrollPhysics::fling(const FlingStart &start) const {
    // A parent's answer is final, even nullopt; the tests below are then not applied.
    if (parent_) return parent_->fling(start);
    const qreal v = start.velocity;
    if (std::abs(v) < velocityTolerance(start.devicePixelRatio)) return std::nullopt;
    if (v < 0 && start.position <= start.minExtent) return std::nullopt;
    if (v > 0 && start.position >= start.maxExtent) return std::nullopt;
    return clampingFling(start);
}

void ClampedScrollPhysics::install(QAbstractScrollArea *area, std::shared_ptr<const ScrollPhysics> physics) {
    AppScrollBehavior::apply(area, std::move(physics));
}

void AppScrollBehavior::apply(QAbstractScrollArea *area, std::shared_ptr<const ScrollPhysics> physics) {
    if (!area) return;
    if (!physics) physics = std::make_shared<ClampedScrollPhysics>();
    QWidget *viewport = area->viewport();
    QScroller::grabGesture(viewport, QScroller::TouchGesture);
    QScroller *scroller = QScroller::scroller(viewport);
    QScrollerProperties properties = scroller->scrollerProperties();
    const QVariant off = QVariant::fromValue(QScrollerProperties::OvershootAlwaysOff);
    properties.setScrollMetric(QScrollerProperties::HorizontalOvershootPolicy, off);
    properties.setScrollMetric(QScrollerProperties::VerticalOvershootPolicy, off);
    scroller->setScrollerProperties(properties);

    // A fling begins where the finger lets go of a drag: the rule replaces the scroller's
    // own motion then (other scrolling, such as scrollTo, is left alone).
    auto previous = std::make_shared<QScroller::State>(scroller->state());
    QObject::connect(scroller, &QScroller::stateChanged, area, [area, scroller, physics, previous](QScroller::State state) {
        const QScroller::State before = *previous;
        *previous = state;
        // Also keeps the handler from answering its own scrollTo(), which does not start from a
        // drag.
        if (state != QScroller::Scrolling || before != QScroller::Dragging) return;
        QScrollBar *bar = area->verticalScrollBar();
        FlingStart start;
        start.position = bar->value();
        // The scroller measures in metres, by the screen's physical resolution.
        const QScreen *screen = area->screen();
        const qreal pixelsPerMetre = (screen ? screen->physicalDotsPerInchY() : 96.0) / 0.0254;
        start.velocity = scroller->velocity().y() * pixelsPerMetre;
        start.minExtent = bar->minimum();
        start.maxExtent = bar->maximum();
        start.devicePixelRatio = area->devicePixelRatioF();
        const std::optional<Fling> fling = physics->fling(start);
        // The scroller is already in its Scrolling state, so no fling means stopping it.
        if (!fling) {
            scroller->stop();
            return;
        }
        // The rule covers the vertical axis only; the horizontal offset is passed on as it stands.
        const qreal x = area->horizontalScrollBar()->value();
        scroller->scrollTo(QPointF(x, fling->to), int(std::max<qint64>(1, fling->duration.count())));
    });
}

}  // namespace orvo
