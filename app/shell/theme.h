#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtGui/QColor>

class QPalette;
#include <QtCore/QVariantAnimation>

namespace orvo {

// The colour roles of one scheme. Roles the design does not set follow from the others:
// tertiary is secondary, on surface variant is on surface, the surface containers not
// given are surface, shadow and scrim are black.
#define ORVO_SCHEME_COLOURS(X)                                                                      \
    X(primary) X(onPrimary) X(primaryContainer) X(onPrimaryContainer) X(secondary) X(onSecondary) \
    X(secondaryContainer) X(onSecondaryContainer) X(tertiary) X(onTertiary) X(tertiaryContainer)   \
    X(onTertiaryContainer) X(error) X(onError) X(surface) X(onSurface) X(onSurfaceVariant)         \
    X(surfaceContainerLowest) X(surfaceContainerLow) X(surfaceContainer) X(surfaceContainerHigh)   \
    X(surfaceContainerHighest) X(outline) X(outlineVariant) X(shadow) X(scrim)

struct ColorScheme {
    bool darkMode = false;
#define ORVO_DECLARE_COLOUR(name) QColor name;
    ORVO_SCHEME_COLOURS(ORVO_DECLARE_COLOUR)

    static ColorScheme light();
    static ColorScheme dark();
    bool operator==(const ColorScheme &) const = default;
};

// Everything a view needs to draw itself in one theme: the scheme and the colours and
// shapes of the components built over it.
#define ORVO_THEME_COLOURS(X)                                                                     \
    X(pageBackground) X(messageBackground) X(messageForeground) X(barBackground) X(barForeground)  \
    X(dialogBackground) X(dialogOutline) X(panelBackground) X(cardColour) X(cardShadow)           \
    X(cardBorder) X(fieldFill) X(fieldBorder) X(fieldFocusBorder) X(fieldErrorBorder)             \
    X(outlinedButtonBorder) X(switchThumbOn) X(switchThumbOff) X(switchTrackOn) X(switchTrackOff) \
    X(progress) X(progressTrack) X(chipBackground) X(chipSelected) X(chipBorder) X(chipLabel)      \
    X(divider) X(landingPanelFill) X(landingCheckAccent) X(landingCheckIdle) X(landingCheckIdleBorder) \
    X(mutedText)

struct ThemeData {
    ColorScheme scheme;
    ORVO_THEME_COLOURS(ORVO_DECLARE_COLOUR)
#undef ORVO_DECLARE_COLOUR

    // Shapes, in design sizes (the same in both themes).
    qreal cardRadius = 32;
    qreal dialogRadius = 24;
    qreal dialogOutlineWidth = 1;
    qreal fieldRadius = 16;
    qreal fieldPaddingH = 16;
    qreal fieldPaddingV = 15;
    qreal fieldBorderWidth = 1;
    qreal fieldFocusWidth = 1.5;
    qreal buttonRadius = 32;
    qreal buttonPaddingH = 20;
    qreal buttonPaddingV = 13;
    qreal buttonMinimum = 48;
    qreal textButtonRadius = 14;
    int buttonWeight = 700;
    int chipWeight = 600;
    qreal dividerThickness = 1;

    bool isDark() const { return scheme.darkMode; }

    // The palette the root sets on itself, so every widget below draws with the theme.
    QPalette palette() const;

    // Every colour moved the fraction t (0 to 1) of the way from a to b, straight in
    // RGBA; shapes and the dark flag are b's.
    static ThemeData lerp(const ThemeData &a, const ThemeData &b, qreal t);
    bool operator==(const ThemeData &) const = default;
};

QColor lerpColour(const QColor &a, const QColor &b, qreal t);
// The colour at the given opacity (0 to 1) of its own alpha.
QColor withOpacity(const QColor &colour, qreal opacity);

// A secondary text where the design names no colour (a hint, a time, a note): quieter
// than the text, yet 4.5:1 on every surface of the scheme. The theme's mutedText.
QColor mutedTextColour(const ColorScheme &scheme);

ThemeData buildTheme(const ColorScheme &scheme);
ThemeData buildLightTheme();
ThemeData buildDarkTheme();

// The theme in force below the root. A switch moves the colours over Timings::themeChange;
// every step emits changed(), so views re-apply their colours as they move. Views find
// it with find(), like the state holders.
class ThemeController : public QObject {
    Q_OBJECT

public:
    explicit ThemeController(QObject *parent = nullptr);  // starts light
    ~ThemeController() override;

    const ThemeData &theme() const { return current_; }
    // The theme being moved to (the current one when nothing moves).
    const ThemeData &target() const { return target_; }
    bool isDark() const { return target_.isDark(); }

    // Moves to the light or dark theme; the same one again changes nothing. Without
    // animation the new theme is in force at once.
    void setDark(bool dark, bool animate = true);
    bool isAnimating() const;
    // The running change's animation, or null.
    QVariantAnimation *animation() const { return animation_; }
    // Jumps a running change to its end.
    void finishAnimation();

    // The controller offered at or above the context (property "themeController"), or null.
    static ThemeController *find(const QObject *context);

signals:
    void changed();

private:
    ThemeData from_;
    ThemeData target_;
    ThemeData current_;
    QPointer<QVariantAnimation> animation_;
};

}  // namespace orvo
