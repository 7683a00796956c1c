/*
 * Builds the light and dark colour sets and moves a controller between them, at once or by
 * animation. A ColorScheme feeds buildTheme, which derives the component colours; the light and
 * dark builders then override some of them, and palette() translates the result into Qt's roles.
 * The controller keeps the colours a change started from, those it leads to and those shown now,
 * and emits changed after the shown ones are updated. A controller is found by climbing an
 * object's parents.
 */
#include "app/shell/theme.h"

#include "app/service/core/timings.h"

#include <QtCore/QVariant>
#include <QtCore/QVariantAnimation>
#include <QtGui/QPalette>

#include <algorithm>
#include <cmath>

namespace orvo {

namespace {

QColor hex(QRgb rgb) { return QColor::fromRgb(rgb); }

// Fills the roles the design leaves open from the ones it gives.
void completeScheme(ColorScheme &s) {
    // These copies read colours the caller has already set, so a scheme calls this after its last
    // assignment.
    s.tertiary = s.secondary;
    s.onTertiary = s.onSecondary;
    s.tertiaryContainer = s.secondaryContainer;
    s.onTertiaryContainer = s.onSecondaryContainer;
    s.onSurfaceVariant = s.onSurface;
    s.surfaceContainerLowest = s.surface;
    s.surfaceContainerLow = s.surface;
    s.surfaceContainerHighest = s.surface;
    s.outlineVariant = withOpacity(s.outline, 0.25);
    s.shadow = Qt::black;
    s.scrim = Qt::black;
}

}  // namespace

QColor withOpacity(const QColor &colour, qreal opacity) {
    QColor c = colour;
    // The opacity multiplies the alpha already there: 0.5 applied to a half-transparent colour
    // gives 0.25. The clamp keeps the result in the range setAlphaF accepts.
    c.setAlphaF(std::clamp<float>(static_cast<float>(colour.alphaF() * opacity), 0.0f, 1.0f));
    return c;
}

QColor mutedTextColour(const ColorScheme &scheme) { return withOpacity(scheme.onSurface, scheme.darkMode ? 0.68 : 0.78); }

QColor lerpColour(const QColor &a, const QColor &b, qreal t) {
    // At the ends the input itself is returned, free of rounding, so the last step of a theme
    // change can compare equal to its target.
    if (t <= 0) return a;
    if (t >= 1) return b;
    const auto mix = [t](float x, float y) { return x + (y - x) * static_cast<float>(t); };
    return QColor::fromRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()), mix(a.blueF(), b.blueF()),
                            mix(a.alphaF(), b.alphaF()));
}

ColorScheme ColorScheme::light() {
    ColorScheme s;
    s.darkMode = false;
    s.primary = hex(0x075F59);
    s.onPrimary = hex(0xFFFFFF);
    s.primaryContainer = hex(0xC9F1ED);
    s.onPrimaryContainer = hex(0x075F59);
    s.secondary = hex(0x54D2C6);
    s.onSecondary = hex(0x064A46);
    s.secondaryContainer = hex(0xD9F5F2);
    s.onSecondaryContainer = hex(0x075F59);
    s.error = hex(0xB53B3B);
    s.onError = hex(0xFFFFFF);
    s.surface = hex(0xFAFDFD);
    s.onSurface = hex(0x143B39);
    s.surfaceContainer = hex(0xE7F4F3);
    s.surfaceContainerHigh = hex(0xD7EBE9);
    s.outline = hex(0x78A9A5);
    completeScheme(s);
    return s;
}

ColorScheme ColorScheme::dark() {
    ColorScheme s;
    s.darkMode = true;
    s.primary = hex(0x62D8CD);
    s.onPrimary = hex(0x003733);
    s.primaryContainer = hex(0x075F59);
    s.onPrimaryContainer = hex(0xCCF5F1);
    s.secondary = hex(0x8DE6DE);
    s.onSecondary = hex(0x003733);
    s.secondaryContainer = hex(0x164B47);
    s.onSecondaryContainer = hex(0xD6F8F5);
    s.error = hex(0xFFB4AB);
    s.onError = hex(0x000000);
    s.surface = hex(0x0A302D);
    s.onSurface = hex(0xE7F6F4);
    s.surfaceContainer = hex(0x103936);
    s.surfaceContainerHigh = hex(0x174642);
    s.outline = hex(0x759D99);
    completeScheme(s);
    return s;
}

ThemeData buildTheme(const ColorScheme &s) {
    ThemeData t;
    t.scheme = s;
    // Until the light or dark builder sets its own, the page is the surface and the
    // components follow the scheme.
    t.pageBackground = s.surface;
    t.messageBackground = s.onSurface;
    t.messageForeground = s.surface;
    t.barBackground = Qt::transparent;
    t.barForeground = s.onSurface;
    t.dialogBackground = s.surfaceContainerHigh;
    t.dialogOutline = Qt::transparent;
    t.panelBackground = s.surface;

    t.cardColour = s.surface;
    // This tint is a fixed colour, equal to the light scheme's primary, and neither builder
    // replaces it, so dark cards get the same shadow colour.
    t.cardShadow = withOpacity(hex(0x075F59), 0.09);
    t.cardBorder = withOpacity(s.primary, 0.12);
    t.fieldFill = withOpacity(s.surface, 0.94);
    t.fieldBorder = withOpacity(s.primary, 0.17);
    t.fieldFocusBorder = s.primary;
    t.fieldErrorBorder = s.error;
    t.outlinedButtonBorder = withOpacity(s.primary, 0.38);
    t.switchThumbOn = s.primary;
    t.switchThumbOff = s.surface;
    t.switchTrackOn = withOpacity(s.primary, 0.5);
    t.switchTrackOff = withOpacity(s.outline, 0.26);
    t.progress = s.primary;
    t.progressTrack = withOpacity(s.primary, 0.11);
    t.chipBackground = withOpacity(s.primary, 0.07);
    t.chipSelected = withOpacity(s.primary, 0.15);
    t.chipBorder = withOpacity(s.primary, 0.14);
    t.chipLabel = s.onSurface;
    t.divider = withOpacity(s.outline, 0.15);
    t.landingPanelFill = withOpacity(s.surface, 0.78);
    t.landingCheckAccent = hex(0x0AA89D);
    t.landingCheckIdle = withOpacity(s.onSurface, 0.3);
    t.landingCheckIdleBorder = withOpacity(s.onSurface, 0.36);
    t.mutedText = mutedTextColour(s);
    return t;
}

ThemeData buildLightTheme() {
    ThemeData t = buildTheme(ColorScheme::light());
    t.messageBackground = hex(0x064A46);
    t.messageForeground = Qt::white;
    t.barBackground = Qt::transparent;
    t.barForeground = t.scheme.onSurface;
    t.dialogBackground = hex(0xFAFDFD);
    t.dialogOutline = withOpacity(hex(0x0AA89D), 0.2);
    t.panelBackground = t.scheme.surface;
    t.pageBackground = hex(0xF0F6F6);
    // The landing's readiness panel: a white box, the accent for a ready check, grey for
    // one that waits.
    t.landingPanelFill = withOpacity(Qt::white, 0.78);
    t.landingCheckAccent = hex(0x0AA89D);
    t.landingCheckIdle = withOpacity(hex(0x52615E), 0.28);
    t.landingCheckIdleBorder = withOpacity(hex(0x52615E), 0.36);
    return t;
}

ThemeData buildDarkTheme() {
    ThemeData t = buildTheme(ColorScheme::dark());
    t.messageBackground = hex(0xE7F6F4);
    t.messageForeground = hex(0x061D1B);
    t.barBackground = Qt::transparent;
    t.barForeground = t.scheme.onSurface;
    t.dialogBackground = hex(0x0A302D);
    t.dialogOutline = withOpacity(hex(0x62D8CD), 0.2);
    t.panelBackground = t.scheme.surface;
    t.pageBackground = hex(0x061D1B);
    t.landingPanelFill = withOpacity(hex(0x0A302D), 0.78);
    t.landingCheckAccent = hex(0x0AA89D);
    t.landingCheckIdle = withOpacity(hex(0xB8BFBD), 0.34);
    t.landingCheckIdleBorder = withOpacity(hex(0xB8BFBD), 0.36);
    return t;
}

QPalette ThemeData::palette() const {
    const ColorScheme &s = scheme;
    QPalette p;
    // Disabled is filled as well, so the fainter disabled colours at the end have to be set after
    // these calls, or they would be overwritten.
    const auto both = [&p](QPalette::ColorRole role, const QColor &colour) {
        p.setColor(QPalette::Active, role, colour);
        p.setColor(QPalette::Inactive, role, colour);
        p.setColor(QPalette::Disabled, role, colour);
    };
    both(QPalette::Window, pageBackground);
    both(QPalette::WindowText, s.onSurface);
    both(QPalette::Base, s.surface);
    both(QPalette::AlternateBase, s.surfaceContainer);
    both(QPalette::Text, s.onSurface);
    both(QPalette::PlaceholderText, mutedText);
    both(QPalette::Button, s.primary);
    both(QPalette::ButtonText, s.onPrimary);
    both(QPalette::BrightText, s.onError);
    both(QPalette::Highlight, s.primary);
    both(QPalette::HighlightedText, s.onPrimary);
    both(QPalette::Link, s.primary);
    both(QPalette::LinkVisited, s.primary);
    both(QPalette::ToolTipBase, messageBackground);
    both(QPalette::ToolTipText, messageForeground);
    both(QPalette::Light, s.surfaceContainer);
    both(QPalette::Midlight, s.surfaceContainerHigh);
    both(QPalette::Mid, s.outline);
    both(QPalette::Dark, s.outline);
    both(QPalette::Shadow, s.shadow);
    // Disabled content at 38 %, disabled containers at 12 % of on surface.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, withOpacity(s.onSurface, 0.38));
    p.setColor(QPalette::Disabled, QPalette::Button, withOpacity(s.onSurface, 0.12));
    return p;
}

ThemeData ThemeData::lerp(const ThemeData &a, const ThemeData &b, qreal t) {
    // What the colour lists do not name, such as darkMode, comes from b at once, so the blend
    // counts as the target theme from its first step.
    ThemeData r = b;
// The list macro applies this to each colour it names. A scheme colour left out of the list would
// jump to b's value at the first step instead of blending.
#define ORVO_LERP_SCHEME(name) r.scheme.name = lerpColour(a.scheme.name, b.scheme.name, t);
    ORVO_SCHEME_COLOURS(ORVO_LERP_SCHEME)
#undef ORVO_LERP_SCHEME
#define ORVO_LERP_THEME(name) r.name = lerpColour(a.name, b.name, t);
    ORVO_THEME_COLOURS(ORVO_LERP_THEME)
#undef ORVO_LERP_THEME
    return r;
}

// All three start as the light theme. target_ and current_ copy from_, so it has to be declared
// before them in the class.
ThemeController::ThemeController(QObject *parent)
    : QObject(parent), from_(buildLightTheme()), target_(from_), current_(from_) {}

ThemeController::~ThemeController() = default;

void ThemeController::setDark(bool dark, bool animate) {
    // Compared with the target, not the colours on screen: asking again for the theme under way
    // lets the animation go on, unless animate is false, which jumps to its end.
    if (dark == target_.isDark()) {
        if (!animate) finishAnimation();
        return;
    }
    // A switch in the middle of a change starts from the colours on screen.
    if (animation_) {
        // Stopping short of the end emits no finished, so the old handler does not set its colours
        // later.
        animation_->stop();
        animation_->deleteLater();  // a listener of its step may be the one switching
        animation_.clear();
    }
    from_ = current_;
    target_ = dark ? buildDarkTheme() : buildLightTheme();
    const auto duration = Timings::current().themeChange;
    // A duration of zero also means no animation: one jump and one signal.
    if (!animate || duration.count() <= 0) {
        current_ = target_;
        emit changed();
        return;
    }
    auto *animation = new QVariantAnimation(this);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(static_cast<int>(duration.count()));
    animation->setEasingCurve(QEasingCurve::Linear);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        // Updated before the signal, so listeners read the new colours. At 0.25 a colour stands a
        // quarter of the way from from_ to target_.
        current_ = ThemeData::lerp(from_, target_, value.toReal());
        emit changed();
    });
    connect(animation, &QVariantAnimation::finished, this, [this, animation] {
        animation->deleteLater();
        // A step at 1.0 already lands on the target, so changed is sent again just when the last
        // step fell short of it.
        if (current_ != target_) {
            current_ = target_;
            emit changed();
        }
    });
    // Stored before start, which can emit the first step at once: a listener that switches themes
    // then finds this animation and stops it.
    animation_ = animation;
    animation->start();
}

bool ThemeController::isAnimating() const {
    // A finished animation lingers until its deferred deletion, so the pointer alone does not mean
    // a change is running.
    return animation_ && animation_->state() == QAbstractAnimation::Running;
}

void ThemeController::finishAnimation() {
    if (!animation_) return;
    QVariantAnimation *animation = animation_;
    // Cleared before anything is emitted, so a listener that asks isAnimating or calls setDark
    // finds no change under way. The local pointer keeps hold of the object to stop it.
    animation_.clear();
    animation->stop();
    animation->deleteLater();
    if (current_ != target_) {
        current_ = target_;
        emit changed();
    }
}

ThemeController *ThemeController::find(const QObject *context) {
    // Starts with the context itself and lets the nearest offer win, so a subtree can show another
    // theme than the page around it. A null context ends in null.
    for (const QObject *node = context; node; node = node->parent()) {
        if (auto *self = qobject_cast<ThemeController *>(const_cast<QObject *>(node))) return self;
        const QVariant offered = node->property("themeController");
        if (!offered.isValid()) continue;
        // A themeController property that holds some other object, or null, is passed over and the
        // climb goes on.
        if (auto *controller = qobject_cast<ThemeController *>(offered.value<QObject *>())) return controller;
    }
    return nullptr;
}

}  // namespace orvo
