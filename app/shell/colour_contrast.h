#pragma once

#include <QtGui/QColor>

#include <initializer_list>

namespace orvo {

// Readability of one colour on another as WCAG 2 measures it: relative luminance from
// the sRGB channels, and the ratio (L1 + 0.05) / (L2 + 0.05) of the lighter to the
// darker, from 1 (the same) to 21 (black on white). Alpha is ignored: blend a
// translucent colour over what lies behind it first (composedOver).

double relativeLuminance(const QColor &colour);
double contrastRatio(const QColor &a, const QColor &b);

// What a text must reach against what is behind it: 4.5, or 3 for large text (18 px and
// more, or bold from 14 px) and for icons.
inline constexpr double kTextContrast = 4.5;
inline constexpr double kLargeTextContrast = 3.0;
inline constexpr double kIconContrast = 3.0;
double requiredTextContrast(qreal pixelSize, bool bold);

// The first of the inks that reads at `minimum` on the opaque fill, or, when none does,
// the one that reads best (the first of equals). The inks are taken as opaque.
QColor readableInk(const QColor &fill, std::initializer_list<QColor> inks, double minimum = kTextContrast);

// The colour `over` (with its alpha) painted on the opaque colour `under`.
QColor composedOver(const QColor &over, const QColor &under);

}  // namespace orvo
