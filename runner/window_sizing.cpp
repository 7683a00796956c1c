/*
 * Computes window content sizes from a screen's geometry, in the golden ratio and without touching
 * a window. The launch size takes its floor from the minimum-size function, so the two agree for
 * the same screen.
 */
#include "runner/window_sizing.h"

#include <algorithm>
#include <cmath>

namespace orvo::runner {

int roundHalfAway(double value) { return static_cast<int>(std::round(value)); }

QSize quarterScreenContentMinSize(const std::optional<ScreenGeometry> &screen) {
    if (!screen || screen->visibleFrame.width() <= 0 || screen->visibleFrame.height() <= 0)
        return {roundHalfAway(kMinContentWidth), roundHalfAway(kMinContentHeight)};
    const QRectF &v = screen->visibleFrame;
    const double a = v.width() / 2.0;
    const double b = v.height() / 2.0 * kGoldenRatio;
    double w = a > b ? a : b;
    w = std::max(kMinContentWidth, w);
    if (w > v.width()) w = v.width();
    double h = w / kGoldenRatio;
    // The visible frame wins over the 720 floor: 800 × 400 gives 720 × 445 first, then 647 × 400.
    if (h > v.height()) {
        h = v.height();
        w = v.height() * kGoldenRatio;
    }
    return {roundHalfAway(w), roundHalfAway(h)};
}

InitialSizing initialContentSizing(const std::optional<ScreenGeometry> &screen) {
    if (!screen) return {kNoScreenContentSize, std::nullopt};
    const double W = screen->frame.width();
    const double H = screen->frame.height();
    // From w * h = W * H / 3 with w = h * ratio: 1920 × 1080 gives 1058 × 654.
    double h = std::sqrt(W * H / 3.0 / kGoldenRatio);
    double w = h * kGoldenRatio;
    if (w < kMinContentWidth) {
        w = kMinContentWidth;
        h = kMinContentHeight;
    }
    const QSize min = quarterScreenContentMinSize(screen);
    if (min.width() > w) {
        w = min.width();
        h = min.width() / kGoldenRatio;
    }
    return {QSize(roundHalfAway(w), roundHalfAway(h)), min};
}

}  // namespace orvo::runner
