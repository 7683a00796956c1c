#pragma once

#include <QtCore/QRectF>
#include <QtCore/QSize>

#include <optional>

namespace orvo::runner {

inline constexpr double kGoldenRatio = 1.61803398875;
inline constexpr double kMinContentWidth = 720.0;
inline constexpr double kMinContentHeight = kMinContentWidth / kGoldenRatio;  // 444.98…, 445 once rounded
inline constexpr QSize kNoScreenContentSize{460, 830};

// What the sizing needs of a screen: its full frame and the part windows may use.
struct ScreenGeometry {
    QRectF frame;
    QRectF visibleFrame;
};

// Halves away from zero, as the window sizes are rounded.
int roundHalfAway(double value);

// The minimum content size that follows the screen: half the visible frame, in the
// golden ratio, never below 720 × 445 and never beyond the visible frame.
QSize quarterScreenContentMinSize(const std::optional<ScreenGeometry> &screen);

struct InitialSizing {
    QSize contentSize;
    std::optional<QSize> minimumSize;  // set only when a screen was known
};

// The launch size: a third of the screen area in the golden ratio, at least the minimum.
InitialSizing initialContentSizing(const std::optional<ScreenGeometry> &screen);

}  // namespace orvo::runner
