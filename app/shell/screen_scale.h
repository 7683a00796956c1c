#pragma once

#include <QtCore/QMarginsF>
#include <QtCore/QString>

#include <optional>

class QDebug;
class QFont;
class QWidget;

namespace orvo {

enum class DeviceType { mobile, tablet, desktop };
enum class ScreenSize { compact, small, medium, large, xlarge, xxlarge };
enum class ScreenOrientation { portrait, landscape };

// "DeviceType.mobile", "ScreenSize.xlarge", as the values print in logs and tests.
QString toString(DeviceType type);
QString toString(ScreenSize size);
QDebug operator<<(QDebug debug, DeviceType type);
QDebug operator<<(QDebug debug, ScreenSize size);

// The sizes of one window. The screens were designed for a 390 x 844 phone, an
// 834 x 1194 tablet and a 1440 x 900 desktop; every length, font, icon and inset a
// screen asks for is a design size turned into a size for this window. Everything
// here is a pure function of the width, the height and the text scale.
class ScreenMetrics {
public:
    ScreenMetrics(qreal width, qreal height, qreal textScale = 1.0);

    qreal width() const { return width_; }
    qreal height() const { return height_; }
    qreal textScale() const { return textScale_; }
    ScreenOrientation orientation() const { return orientation_; }
    DeviceType deviceType() const { return deviceType_; }
    ScreenSize screenSize() const { return screenSize_; }
    bool isMobile() const { return deviceType_ == DeviceType::mobile; }
    bool isTablet() const { return deviceType_ == DeviceType::tablet; }
    bool isDesktop() const { return deviceType_ == DeviceType::desktop; }
    qreal widthRatio() const { return widthRatio_; }
    qreal heightRatio() const { return heightRatio_; }
    // The clamped scale factor.
    qreal factor() const { return factor_; }
    // A hundredth of the shorter side.
    qreal vmin() const { return vmin_; }
    // A desktop window has no safe-area insets.
    qreal horizontalSafePadding() const { return 0; }
    qreal verticalSafePadding() const { return 0; }

    qreal scale(qreal x) const;
    qreal font(qreal x) const;
    qreal icon(qreal x) const;
    QMarginsF symmetric(qreal horizontal = 0, qreal vertical = 0) const;
    QMarginsF all(qreal x) const;
    QMarginsF only(qreal left = 0, qreal top = 0, qreal right = 0, qreal bottom = 0) const;
    qreal fontScaled(qreal x, qreal max) const;
    qreal pageGutter(std::optional<qreal> x = std::nullopt) const;
    qreal smallFont() const { return font(12); }
    qreal bodyFont() const { return font(14); }
    qreal titleFont() const { return font(28); }
    // A circular corner radius, the same on all four corners.
    qreal radius(qreal x) const { return scale(x); }

    static DeviceType deviceTypeOf(qreal width);
    static ScreenSize screenSizeOf(qreal width);
    static ScreenOrientation orientationOf(qreal width, qreal height);

private:
    bool isLandscapePhone() const;

    qreal width_;
    qreal height_;
    qreal textScale_;
    ScreenOrientation orientation_;
    DeviceType deviceType_;
    ScreenSize screenSize_;
    qreal widthRatio_;
    qreal heightRatio_;
    qreal factor_;
    qreal vmin_;
};

// The process-wide metrics: those of the window of the most recent init. Every screen
// calls init at the top of its build; a view that does not gets the values of whatever
// was built last (a desktop window of the design size before anything was built).
class ScreenScale {
public:
    // From the logical size of the context's top-level window; null changes nothing.
    static void init(const QWidget *context);
    static const ScreenMetrics &current();

    // Qt applies the desktop's text scaling through the device pixel ratio, so the text
    // scale the formulas see is 1.0; tests set another (nullopt puts 1.0 back).
    static void setTextScaleForTesting(std::optional<qreal> textScale);

    static qreal scale(qreal x) { return current().scale(x); }
    static qreal font(qreal x) { return current().font(x); }
    static qreal icon(qreal x) { return current().icon(x); }
    static QMarginsF symmetric(qreal horizontal = 0, qreal vertical = 0) {
        return current().symmetric(horizontal, vertical);
    }
    static QMarginsF all(qreal x) { return current().all(x); }
    static QMarginsF only(qreal left = 0, qreal top = 0, qreal right = 0, qreal bottom = 0) {
        return current().only(left, top, right, bottom);
    }
    static qreal fontScaled(qreal x, qreal max) { return current().fontScaled(x, max); }
    static qreal pageGutter(std::optional<qreal> x = std::nullopt) { return current().pageGutter(x); }
    static qreal smallFont() { return current().smallFont(); }
    static qreal bodyFont() { return current().bodyFont(); }
    static qreal titleFont() { return current().titleFont(); }
    static qreal radius(qreal x) { return current().radius(x); }

    // A font of px logical pixels, kept fractional (Qt's pixel sizes are whole numbers,
    // point sizes are not: 0.75 pt per pixel at the 96 dpi logical resolution), with a
    // weight on the 100-900 scale (400 regular, 500 medium, 600 semi-bold, 700 bold).
    static QFont pixelFont(qreal px, int weight = 400);
    static QFont pixelFont(const QFont &base, qreal px, int weight = 400);
};

}  // namespace orvo
