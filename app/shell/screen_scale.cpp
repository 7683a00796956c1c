/*
 * Turns design sizes into sizes for a window. A ScreenMetrics is worked out once in its
 * constructor: the width picks the device class, the class and orientation pick the design size,
 * and the ratios to it give a clamped factor. ScreenScale keeps one process-wide instance, which
 * init() replaces from a widget's window and current() hands out, so init() must run again before
 * sizes are read for a resized window.
 */
#include "app/shell/screen_scale.h"

#include <QtCore/QDebug>
#include <QtGui/QFont>
#include <QtWidgets/QWidget>

#include <algorithm>

namespace orvo {

QString toString(DeviceType type) {
    switch (type) {
    case DeviceType::mobile: return QStringLiteral("DeviceType.mobile");
    case DeviceType::tablet: return QStringLiteral("DeviceType.tablet");
    case DeviceType::desktop: return QStringLiteral("DeviceType.desktop");
    }
    return QStringLiteral("DeviceType.desktop");
}

QString toString(ScreenSize size) {
    switch (size) {
    case ScreenSize::compact: return QStringLiteral("ScreenSize.compact");
    case ScreenSize::small: return QStringLiteral("ScreenSize.small");
    case ScreenSize::medium: return QStringLiteral("ScreenSize.medium");
    case ScreenSize::large: return QStringLiteral("ScreenSize.large");
    case ScreenSize::xlarge: return QStringLiteral("ScreenSize.xlarge");
    case ScreenSize::xxlarge: return QStringLiteral("ScreenSize.xxlarge");
    }
    return QStringLiteral("ScreenSize.xxlarge");
}

QDebug operator<<(QDebug debug, DeviceType type) {
    // Puts the stream's quoting back on return, so noquote() doesn't leak into what the caller
    // logs next.
    QDebugStateSaver saver(debug);
    debug.noquote() << toString(type);
    return debug;
}

QDebug operator<<(QDebug debug, ScreenSize size) {
    QDebugStateSaver saver(debug);
    debug.noquote() << toString(size);
    return debug;
}

DeviceType ScreenMetrics::deviceTypeOf(qreal width) {
    if (width < 600) return DeviceType::mobile;
    if (width < 1200) return DeviceType::tablet;
    return DeviceType::desktop;
}

ScreenSize ScreenMetrics::screenSizeOf(qreal width) {
    if (width < 360) return ScreenSize::compact;
    if (width < 412) return ScreenSize::small;
    if (width < 600) return ScreenSize::medium;
    if (width < 840) return ScreenSize::large;
    if (width >= 1200) return ScreenSize::xxlarge;
    return ScreenSize::xlarge;
}

ScreenOrientation ScreenMetrics::orientationOf(qreal width, qreal height) {
    return width > height ? ScreenOrientation::landscape : ScreenOrientation::portrait;
}

ScreenMetrics::ScreenMetrics(qreal width, qreal height, qreal textScale)
    : width_(width),
      height_(height),
      textScale_(textScale),
      orientation_(orientationOf(width, height)),
      deviceType_(deviceTypeOf(width)),
      screenSize_(screenSizeOf(width)) {
    const bool landscape = orientation_ == ScreenOrientation::landscape;
    qreal designWidth = 1440, designHeight = 900;
    if (deviceType_ == DeviceType::tablet) {
        designWidth = landscape ? 1194 : 834;
        designHeight = landscape ? 834 : 1194;
    } else if (deviceType_ == DeviceType::mobile) {
        designWidth = landscape ? 844 : 390;
        designHeight = landscape ? 390 : 844;
    }
    widthRatio_ = width_ / designWidth;
    heightRatio_ = height_ / designHeight;
    switch (deviceType_) {
    // Desktop follows width alone, while the others take the tighter ratio of the two: a 390 x 700
    // phone has ratios 1 and 0.83, and the clamp lifts 0.83 to 0.85.
    case DeviceType::desktop: factor_ = std::clamp(widthRatio_, 0.8, 2.0); break;
    case DeviceType::tablet: factor_ = std::clamp(std::min(widthRatio_, heightRatio_), 0.9, 1.5); break;
    case DeviceType::mobile: factor_ = std::clamp(std::min(widthRatio_, heightRatio_), 0.85, 1.3); break;
    }
    vmin_ = std::min(width_, height_) / 100;
}

bool ScreenMetrics::isLandscapePhone() const {
    return isMobile() && orientation_ == ScreenOrientation::landscape;
}

qreal ScreenMetrics::scale(qreal x) const {
    if (isDesktop()) return x * width_ / 1440;  // the unclamped width ratio
    if (isLandscapePhone()) return x * factor_ * 0.9;
    return x * factor_;
}

qreal ScreenMetrics::font(qreal x) const {
    qreal base = factor_;
    if (isDesktop()) base = factor_ * 1.1;
    else if (isMobile()) base = std::clamp(width_ / 390, 0.85, 1.0);
    // x must not be negative, or the clamp's bounds would swap. A desktop 1920 wide gives 1.33 *
    // 1.1 = 1.47, held to 1.2, so 14 becomes 16.8.
    const qreal v = std::clamp(base * x, 0.8 * x, 1.2 * x);
    // Text scaled up further by the system is held at 1.2 of the design size overall.
    if (textScale_ > 1.2) return v * 1.2 / textScale_;
    return v;
}

qreal ScreenMetrics::icon(qreal x) const {
    qreal a = factor_;
    if (screenSize_ == ScreenSize::compact) a = factor_ * 0.85;
    else if (screenSize_ == ScreenSize::small) a = factor_ * 0.9;
    // The reductions multiply: a compact phone on its side may reach 0.85 * 0.85 * 0.85 = 0.61,
    // which the 0.7 floor below catches.
    if (isLandscapePhone()) a *= 0.85;
    if (isDesktop()) return std::clamp(a * x, 0.8 * x, 1.5 * x);
    return std::clamp(a * x, 0.7 * x, 1.2 * x);
}

QMarginsF ScreenMetrics::symmetric(qreal horizontal, qreal vertical) const {
    qreal h = scale(horizontal), v = scale(vertical);
    if (isLandscapePhone()) {
        // Comes on top of the 0.9 already in scale(): the vertical inset ends at 0.63 of x *
        // factor_, the horizontal at 0.81.
        v *= 0.7;
        h *= 0.9;
    }
    if (isDesktop()) {  // never below the design value
        h = std::max(h, horizontal);
        v = std::max(v, vertical);
    }
    return {h, v, h, v};
}

QMarginsF ScreenMetrics::all(qreal x) const {
    qreal a = scale(x);
    if (isDesktop()) a = std::max(a, x);
    if (isLandscapePhone()) a *= 0.8;
    return {a, a, a, a};
}

QMarginsF ScreenMetrics::only(qreal left, qreal top, qreal right, qreal bottom) const {
    // Unlike symmetric() and all(), this applies no desktop floor and no extra phone reduction.
    return {scale(left), scale(top), scale(right), scale(bottom)};
}

qreal ScreenMetrics::fontScaled(qreal x, qreal max) const {
    const qreal f = font(x);
    if (isDesktop()) return f;
    // font() has already divided a large text scale out: at scale 1.5 a size of 10 comes back as
    // 8, and with max 1.3 this gives 10.4. A max below 1 counts as 1, so the size doesn't shrink
    // here.
    return f * std::clamp(textScale_, 1.0, std::max(1.0, max));
}

qreal ScreenMetrics::pageGutter(std::optional<qreal> x) const {
    // A given value wins even when it is 0; without one, a 390 x 844 phone gets 3.9 * 4 = 15.6.
    if (x) return scale(*x);
    if (isDesktop()) return 24;
    if (isTablet()) return vmin_ * 5;
    return vmin_ * 4;
}

namespace {

ScreenMetrics &processMetrics() {
    static ScreenMetrics metrics(1440, 900);
    return metrics;
}

std::optional<qreal> &textScaleOverride() {
    static std::optional<qreal> value;
    return value;
}

}  // namespace

void ScreenScale::init(const QWidget *context) {
    if (!context) return;
    const QWidget *window = context->window();
    // The override is read only here, so a changed text scale shows after the next init(). The
    // instance is assigned in place, so references from current() see the new values.
    processMetrics() = ScreenMetrics(window->width(), window->height(), textScaleOverride().value_or(1.0));
}

const ScreenMetrics &ScreenScale::current() { return processMetrics(); }

void ScreenScale::setTextScaleForTesting(std::optional<qreal> textScale) { textScaleOverride() = textScale; }

QFont ScreenScale::pixelFont(qreal px, int weight) { return pixelFont(QFont(), px, weight); }

QFont ScreenScale::pixelFont(const QFont &base, qreal px, int weight) {
    QFont f(base);
    // At least 1 px, since Qt rejects point sizes of zero or less; 16 px becomes 12 pt.
    f.setPointSizeF(std::max<qreal>(px, 1) * 0.75);
    f.setWeight(static_cast<QFont::Weight>(std::clamp(weight, 100, 900)));
    return f;
}

}  // namespace orvo
