#pragma once

#include <QtCore/QtGlobal>

#include <chrono>
#include <memory>
#include <optional>

class QAbstractScrollArea;

namespace orvo {

// A fling as the finger leaves: the scroll offset, its velocity in logical pixels per
// second (positive: towards the end) and the offsets the view can reach.
struct FlingStart {
    qreal position = 0;
    qreal velocity = 0;
    qreal minExtent = 0;
    qreal maxExtent = 0;
    qreal devicePixelRatio = 1;
};

// The motion a fling starts: from `from`, slowing steadily to rest at `to`.
struct Fling {
    qreal from = 0;
    qreal velocity = 0;
    qreal to = 0;
    std::chrono::milliseconds duration{0};
    bool operator==(const Fling &) const = default;
};

// How a scroll view answers a fling; nullopt is no motion at all.
class ScrollPhysics {
public:
    virtual ~ScrollPhysics() = default;
    virtual std::optional<Fling> fling(const FlingStart &start) const = 0;
};

// Flings that stop at the edges: no motion for a slow fling or one that pushes against
// the edge it is at; any other comes to rest no farther than the edge it heads for.
// With a parent, the parent decides instead.
class ClampedScrollPhysics final : public ScrollPhysics {
public:
    // The steady slow-down of a fling, in logical pixels per second squared.
    static constexpr qreal kDeceleration = 2000;

    explicit ClampedScrollPhysics(std::shared_ptr<const ScrollPhysics> parent = nullptr);

    const std::shared_ptr<const ScrollPhysics> &parent() const { return parent_; }
    // This physics over the ancestor: the ancestor becomes the parent.
    std::shared_ptr<ClampedScrollPhysics> applyTo(std::shared_ptr<const ScrollPhysics> ancestor) const;

    std::optional<Fling> fling(const FlingStart &start) const override;

    // Slower than one physical pixel per 50 ms counts as no velocity.
    static qreal velocityTolerance(qreal devicePixelRatio);
    // The fling from the position, stopped at the edge it would pass.
    static Fling clampingFling(const FlingStart &start);

    // The application's scroll behaviour on the area (AppScrollBehavior::apply).
    static void install(QAbstractScrollArea *area, std::shared_ptr<const ScrollPhysics> physics = nullptr);

private:
    std::shared_ptr<const ScrollPhysics> parent_;
};

// How every scroll view of the application scrolls: touch kinetic scrolling whose flings
// follow the clamping rule, and nothing drawn or moved past the edges.
class AppScrollBehavior {
public:
    // On the area's viewport; flings follow `physics` (ClampedScrollPhysics when null).
    static void apply(QAbstractScrollArea *area, std::shared_ptr<const ScrollPhysics> physics = nullptr);
};

}  // namespace orvo
