/*
 * Measures the contrast between two colours and picks a readable ink by it. readableInk() relies
 * on contrastRatio(), which relies on relativeLuminance(). All are pure functions with no shared
 * state.
 */
#include "app/shell/colour_contrast.h"

#include <algorithm>
#include <cmath>

namespace orvo {

namespace {

double linearChannel(double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

double relativeLuminance(const QColor &colour) {
    const QColor c = colour.toRgb();
    return 0.2126 * linearChannel(c.redF()) + 0.7152 * linearChannel(c.greenF()) + 0.0722 * linearChannel(c.blueF());
}

double contrastRatio(const QColor &a, const QColor &b) {
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

double requiredTextContrast(qreal pixelSize, bool bold) {
    const bool large = pixelSize >= 18 || (bold && pixelSize >= 14);
    return large ? kLargeTextContrast : kTextContrast;
}

// The order of the inks is a preference: the first to reach the minimum wins even if a later one
// reads better. An empty list gives an invalid colour.
QColor readableInk(const QColor &fill, std::initializer_list<QColor> inks, double minimum) {
    QColor best;
    double bestRatio = 0;
    for (const QColor &ink : inks) {
        const double ratio = contrastRatio(ink, fill);
        if (ratio >= minimum) return ink;
        if (ratio > bestRatio) best = ink, bestRatio = ratio;
    }
    return best;
}

QColor composedOver(const QColor &over, const QColor &under) {
    const QColor o = over.toRgb();
    const QColor u = under.toRgb();
    const double a = o.alphaF();
    // White at alpha 0.25 over black gives 0.25 in each channel; the result is opaque.
    const auto mix = [a](double x, double y) { return x * a + y * (1 - a); };
    return QColor::fromRgbF(static_cast<float>(mix(o.redF(), u.redF())), static_cast<float>(mix(o.greenF(), u.greenF())),
                            static_cast<float>(mix(o.blueF(), u.blueF())));
}

}  // namespace orvo
