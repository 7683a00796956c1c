/*
 * Paints push buttons, chips, switches, line edits, progress bars, divider lines and scroll bars
 * from the theme in force at the widget, and hands everything else to the Fusion style beneath. A
 * paint or size call first sorts its widget, by class and by the AppStyle::kindProperty value,
 * then looks up the theme and draws mostly through one rounded-rectangle helper. Theme and kind
 * are looked up anew on each call, but the hover flag and the font weight are set in polish, so
 * the kind property has to be in place before the widget is polished. Sizes and painting depend on
 * each other: the padding added when measuring a field is taken off again for its contents, and
 * the scroll bar is painted from the same geometry that subControlRect reports.
 */
#include "app/shell/app_style.h"

#include "app/shell/screen_scale.h"
#include "app/shell/theme.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyleFactory>
#include <QtWidgets/QStyleOption>

#include <algorithm>

namespace orvo {

namespace {

// The none value means that the widget is not styled as a button or switch, and callers then leave
// the work to the base style. It does not cover line edits, progress bars or scroll bars, which
// are recognised by class or option type instead.
enum class Kind { filled, elevated, outlined, text, chip, switchToggle, none };

// Check boxes are tested first and only become a switch with the value "switch"; a plain check box
// gives none. A push button with no kind, or with an unknown one, counts as filled, so a misspelt
// value shows up as a filled button and not as an error.
Kind kindOf(const QWidget *widget) {
    if (!widget) return Kind::none;
    const QString kind = widget->property(AppStyle::kindProperty).toString();
    if (qobject_cast<const QCheckBox *>(widget)) return kind == QLatin1String("switch") ? Kind::switchToggle : Kind::none;
    if (!qobject_cast<const QPushButton *>(widget)) return Kind::none;
    if (kind == QLatin1String("elevated")) return Kind::elevated;
    if (kind == QLatin1String("outlined")) return Kind::outlined;
    if (kind == QLatin1String("text")) return Kind::text;
    if (kind == QLatin1String("chip")) return Kind::chip;
    return Kind::filled;
}

// The theme of the widget's root; a widget outside any root follows its palette.
const ThemeData &themeFor(const QWidget *widget) {
    if (const ThemeController *controller = ThemeController::find(widget)) return controller->theme();
    // Built the first time a widget without a controller needs them and kept until the program
    // ends, so the returned reference stays valid.
    static const ThemeData light = buildLightTheme();
    static const ThemeData dark = buildDarkTheme();
    const QPalette palette = widget ? widget->palette() : QApplication::palette();
    // The window colour decides: a lightness of 127 picks the dark theme, 128 the light one.
    return palette.color(QPalette::Window).lightness() < 128 ? dark : light;
}

// Keeps the fraction. Radii use it as it is, while sizes and metrics round it to whole pixels.
qreal scaled(qreal design) { return ScreenScale::scale(design); }

// Fills the rectangle and, when given a valid border colour and a width above zero, outlines it
// without painting outside the rectangle. The painter's state is saved and restored, so callers
// keep their own pen, brush and render hints.
void fillRounded(QPainter *painter, const QRectF &rect, qreal radius, const QBrush &fill, const QColor &border = {},
                 qreal borderWidth = 0) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Limits the radius to half the shorter side, so an oversized radius gives a pill: a chip of
    // 80 by 32 asks for 1e6 and gets 16.
    radius = std::min(radius, std::min(rect.width(), rect.height()) / 2);
    if (border.isValid() && borderWidth > 0) {
        // A pen paints half its width on each side of the path, so the path moves inwards by that
        // half. With a border of 1 and a radius of 16, the path is inset by 0.5 and has a radius
        // of 15.5, which leaves the outer edge on the rectangle with its radius of 16.
        const qreal half = borderWidth / 2;
        const QRectF inner = rect.adjusted(half, half, -half, -half);
        painter->setPen(QPen(border, borderWidth));
        painter->setBrush(fill);
        painter->drawRoundedRect(inner, std::max<qreal>(0, radius - half), std::max<qreal>(0, radius - half));
    } else {
        painter->setPen(Qt::NoPen);
        painter->setBrush(fill);
        painter->drawRoundedRect(rect, radius, radius);
    }
    painter->restore();
}

// The colours and corner radius of one button in its current state. An invalid border colour, the
// default, means no outline; the radius is already scaled.
struct ButtonLook {
    QColor background;
    QColor foreground;
    QColor border;
    qreal radius = 0;
};

// Picks the colours for the kind first and then overrides them for a disabled button, so the
// disabled rules apply to all kinds in one place. Both the bevel and the label call this, which
// keeps the text colour in step with the background.
ButtonLook buttonLook(Kind kind, const ThemeData &t, const QStyleOption *option) {
    const ColorScheme &s = t.scheme;
    const bool enabled = option->state & QStyle::State_Enabled;
    const bool checked = option->state & QStyle::State_On;
    ButtonLook look;
    look.radius = scaled(t.buttonRadius);
    switch (kind) {
    case Kind::elevated:
        look.background = s.surfaceContainerLow;
        look.foreground = s.primary;
        break;
    case Kind::outlined:
        look.background = Qt::transparent;
        look.foreground = s.primary;
        look.border = t.outlinedButtonBorder;
        break;
    case Kind::text:
        look.background = Qt::transparent;
        look.foreground = s.primary;
        look.radius = scaled(t.textButtonRadius);
        break;
    case Kind::chip:
        look.background = checked ? t.chipSelected : t.chipBackground;
        look.foreground = t.chipLabel;
        look.border = t.chipBorder;
        look.radius = 1e6;  // fully rounded
        break;
    default:
        look.background = s.primary;
        look.foreground = s.onPrimary;
        break;
    }
    if (!enabled) {
        // The alpha test keeps outlined and text buttons see-through when disabled, where they
        // would otherwise gain a grey fill. Chips keep their background, so a selected chip can
        // still be told from an unselected one.
        if (look.background.alpha() > 0 && kind != Kind::chip) look.background = withOpacity(s.onSurface, 0.12);
        look.foreground = withOpacity(s.onSurface, 0.38);
        if (look.border.isValid()) look.border = withOpacity(s.onSurface, 0.12);
    }
    return look;
}

// The state layer over a control: hovered 8 %, pressed or focused 12 % of its content colour.
void drawStateLayer(QPainter *painter, const QStyleOption *option, const QRectF &rect, qreal radius,
                    const QColor &content) {
    if (!(option->state & QStyle::State_Enabled)) return;
    qreal opacity = 0;
    // The first match wins, so the layers do not add up: a pressed button under the mouse gets
    // 0.12, not 0.20. Focus alone gives no tint; it also needs State_KeyboardFocusChange.
    if (option->state & QStyle::State_Sunken)
        opacity = 0.12;
    else if (option->state & QStyle::State_HasFocus && option->state & QStyle::State_KeyboardFocusChange)
        opacity = 0.12;
    else if (option->state & QStyle::State_MouseOver)
        opacity = 0.08;
    if (opacity > 0) fillRounded(painter, rect, radius, withOpacity(content, opacity));
}

}  // namespace

// The proxy style takes ownership of the Fusion instance, which serves as the base for every call
// passed on.
AppStyle::AppStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

// Calling this again while an AppStyle is already the application's style does nothing.
// QApplication takes ownership of the new style.
void AppStyle::installForApplication() {
    if (qobject_cast<AppStyle *>(QApplication::style())) return;
    QApplication::setStyle(new AppStyle);
}

// Hover tracking makes Qt repaint the widget as the mouse enters and leaves; without it the hover
// tint would not follow the mouse. The font weight is read from the theme here only, so a later
// change of theme or kind reaches the weight when the widget is polished again, while colours
// follow at the next repaint.
void AppStyle::polish(QWidget *widget) {
    QProxyStyle::polish(widget);
    const Kind kind = kindOf(widget);
    if (kind != Kind::none) widget->setAttribute(Qt::WA_Hover);
    if (kind == Kind::filled || kind == Kind::elevated || kind == Kind::outlined || kind == Kind::text ||
        kind == Kind::chip) {
        const ThemeData &t = themeFor(widget);
        QFont font = widget->font();
        font.setWeight(static_cast<QFont::Weight>(kind == Kind::chip ? t.chipWeight : t.buttonWeight));
        widget->setFont(font);
    }
}

// Goes in the reverse order of polish: the hover flag set on top is cleared before the base style
// undoes its own part.
void AppStyle::unpolish(QWidget *widget) {
    if (kindOf(widget) != Kind::none) widget->setAttribute(Qt::WA_Hover, false);
    QProxyStyle::unpolish(widget);
}

// A case that has drawn its element returns; one that finds another sort of widget breaks out to
// the base call at the end. That is how an ordinary check box keeps its Fusion indicator.
void AppStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                             const QWidget *widget) const {
    switch (element) {
    case PE_PanelLineEdit: {
        if (!qobject_cast<const QLineEdit *>(widget)) break;
        const ThemeData &t = themeFor(widget);
        const bool error = widget->property(errorProperty).toBool();
        const bool focused = option->state & State_HasFocus;
        // An error outranks focus, in width as well: a focused field with an error keeps the
        // normal border width. The disabled colour is applied last and replaces either.
        QColor border = error ? t.fieldErrorBorder : focused ? t.fieldFocusBorder : t.fieldBorder;
        qreal width = focused && !error ? t.fieldFocusWidth : t.fieldBorderWidth;
        if (!(option->state & State_Enabled)) border = withOpacity(t.scheme.onSurface, 0.12);
        fillRounded(painter, QRectF(option->rect), scaled(t.fieldRadius), t.fieldFill, border, width);
        return;
    }
    case PE_FrameLineEdit:
        if (qobject_cast<const QLineEdit *>(widget)) return;  // the panel draws the outline
        break;
    case PE_FrameFocusRect:
        if (kindOf(widget) != Kind::none) return;  // the state layer shows focus
        break;
    case PE_IndicatorCheckBox: {
        if (kindOf(widget) != Kind::switchToggle) break;
        const ThemeData &t = themeFor(widget);
        const bool on = option->state & State_On;
        // The half-pixel margin leaves room for the smoothed edge inside the given rectangle.
        const QRectF track = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
        QColor trackColour = on ? t.switchTrackOn : t.switchTrackOff;
        QColor thumbColour = on ? t.switchThumbOn : t.switchThumbOff;
        if (!(option->state & State_Enabled)) {
            trackColour = withOpacity(t.scheme.onSurface, 0.12);
            thumbColour = withOpacity(t.scheme.onSurface, 0.38);
        }
        fillRounded(painter, track, track.height() / 2, trackColour);
        // The thumb keeps an eighth of the track height free on each side. For an indicator of 52
        // by 32 the track is 51 by 31, the inset 3.875 and the thumb 23.25 across; its left edge
        // is at 4.375 when off and 24.375 when on.
        const qreal inset = track.height() * 0.125;
        const qreal d = track.height() - 2 * inset;
        const qreal x = on ? track.right() - inset - d : track.left() + inset;
        const QRectF thumb(x, track.top() + inset, d, d);
        // The invalid colour passed for the on state makes fillRounded skip the outline, so only
        // the off thumb has one.
        fillRounded(painter, thumb, d / 2, thumbColour, on ? QColor() : withOpacity(t.scheme.outline, 0.5), 1);
        return;
    }
    default:
        break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

// Follows the same scheme as drawPrimitive: return once drawn, break to reach the base style.
// Bevel and label are separate elements, so the state layer lies over the background but not over
// the text.
void AppStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                           const QWidget *widget) const {
    switch (element) {
    case CE_PushButtonBevel: {
        const Kind kind = kindOf(widget);
        if (kind == Kind::none || kind == Kind::switchToggle) break;
        const ThemeData &t = themeFor(widget);
        const ButtonLook look = buttonLook(kind, t, option);
        const QRectF rect(option->rect);
        fillRounded(painter, rect, look.radius, look.background, look.border, look.border.isValid() ? 1 : 0);
        drawStateLayer(painter, option, rect, look.radius, look.foreground);
        return;
    }
    case CE_PushButtonLabel: {
        const Kind kind = kindOf(widget);
        if (kind == Kind::none || kind == Kind::switchToggle) break;
        const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
        if (!button) break;
        // The option is const, so the text colour and state are changed on a copy. The colour goes
        // into all three palette groups because the base style picks the group by the widget's
        // state; the disabled colour is already part of the look.
        QStyleOptionButton copy = *button;
        const ButtonLook look = buttonLook(kind, themeFor(widget), option);
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            copy.palette.setColor(group, QPalette::ButtonText, look.foreground);
        // No shift of the label while pressed: the state layer shows it.
        copy.state &= ~(State_Sunken | State_On);
        QProxyStyle::drawControl(element, &copy, painter, widget);
        return;
    }
    case CE_ProgressBarGroove: {
        if (!qobject_cast<const QProgressBar *>(widget)) break;
        const ThemeData &t = themeFor(widget);
        const QRectF rect(option->rect);
        fillRounded(painter, rect, std::min(rect.width(), rect.height()) / 2, t.progressTrack);
        return;
    }
    case CE_ProgressBarContents: {
        const auto *bar = qstyleoption_cast<const QStyleOptionProgressBar *>(option);
        if (!bar || !qobject_cast<const QProgressBar *>(widget)) break;
        const ThemeData &t = themeFor(widget);
        const QRectF rect(option->rect);
        const bool horizontal = bar->state & State_Horizontal;
        // Equal limits, Qt's sign for a bar of unknown length, give a span of 0 and lead to the
        // busy piece, which also avoids a division by zero below.
        const qreal span = bar->maximum > bar->minimum ? qreal(bar->maximum - bar->minimum) : 0;
        if (span <= 0) {
            // Busy: a third of the track.
            const QRectF piece = horizontal ? QRectF(rect.left(), rect.top(), rect.width() / 3, rect.height())
                                            : QRectF(rect.left(), rect.top(), rect.width(), rect.height() / 3);
            fillRounded(painter, piece, std::min(piece.width(), piece.height()) / 2, t.progress);
            return;
        }
        // With limits 0 and 200 and a progress of 50 the fraction is 0.25, so a track 120 wide is
        // filled for 30. A progress below the minimum, as after QProgressBar::reset, is clamped to
        // 0 and draws nothing.
        const qreal fraction = std::clamp(qreal(bar->progress - bar->minimum) / span, qreal(0), qreal(1));
        QRectF done = rect;
        if (horizontal) {
            done.setWidth(rect.width() * fraction);
            if (bar->direction == Qt::RightToLeft) done.moveRight(rect.right());
        } else {
            // A vertical bar fills from the bottom up, so its top edge moves and its bottom stays.
            done.setTop(rect.bottom() - rect.height() * fraction);
        }
        if (fraction > 0) fillRounded(painter, done, std::min(rect.width(), rect.height()) / 2, t.progress);
        return;
    }
    case CE_ShapedFrame: {
        const auto *frame = qstyleoption_cast<const QStyleOptionFrame *>(option);
        // Only line-shaped frames are dividers here; boxes and panels go to the base style.
        if (!frame || (frame->frameShape != QFrame::HLine && frame->frameShape != QFrame::VLine)) break;
        const ThemeData &t = themeFor(widget);
        // Not scaled, unlike the paddings and radii. The line is centred across the frame: a
        // thickness of 1 in a height of 5 covers 2 to 3.
        const qreal thickness = t.dividerThickness;
        const QRectF rect(option->rect);
        const QRectF line = frame->frameShape == QFrame::HLine
                                ? QRectF(rect.left(), rect.center().y() - thickness / 2, rect.width(), thickness)
                                : QRectF(rect.center().x() - thickness / 2, rect.top(), thickness, rect.height());
        painter->fillRect(line, t.divider);
        return;
    }
    default:
        break;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

// Button and field sizes are built from the contents plus padding, without asking the base style,
// so its own margins do not add to them.
QSize AppStyle::sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                                 const QWidget *widget) const {
    switch (type) {
    case CT_PushButton: {
        const Kind kind = kindOf(widget);
        if (kind == Kind::none) break;
        const ThemeData &t = themeFor(widget);
        const qreal minimum = scaled(t.buttonMinimum);
        // Padding counts on both sides, and chips skip the minimum size. Where scaling changes
        // nothing, chip contents of 40 by 16 give 64 by 28; any other button is then raised to
        // buttonMinimum in both directions.
        const qreal padH = scaled(kind == Kind::chip ? 12 : t.buttonPaddingH);
        const qreal padV = scaled(kind == Kind::chip ? 6 : t.buttonPaddingV);
        const int w = qRound(size.width() + 2 * padH);
        const int h = qRound(size.height() + 2 * padV);
        if (kind == Kind::chip) return {w, h};
        return {std::max(w, qRound(minimum)), std::max(h, qRound(minimum))};
    }
    case CT_LineEdit: {
        if (!qobject_cast<const QLineEdit *>(widget)) break;
        const ThemeData &t = themeFor(widget);
        // The horizontal padding must match the inset in subElementRect, or the text area no
        // longer fits the size measured here.
        return {qRound(size.width() + 2 * scaled(t.fieldPaddingH)), qRound(size.height() + 2 * scaled(t.fieldPaddingV))};
    }
    default:
        break;
    }
    return QProxyStyle::sizeFromContents(type, option, size, widget);
}

int AppStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const {
    // Sets the rectangle that the switch is later drawn into; plain check boxes keep the base
    // style's indicator size.
    if (kindOf(widget) == Kind::switchToggle) {
        if (metric == PM_IndicatorWidth) return qRound(scaled(52));
        if (metric == PM_IndicatorHeight) return qRound(scaled(32));
    }
    // A field's leading icon and its visibility toggle show at the kit's icon size, not
    // the platform's small one.
    if (metric == PM_SmallIconSize && qobject_cast<const QLineEdit *>(widget)) return qRound(ScreenScale::icon(20));
    // The lower limits of 6 and 16 pixels keep the bar usable at small scales: if scaled(10) came
    // to 4.6, the extent would still be 6.
    if (metric == PM_ScrollBarExtent) return std::max(6, qRound(scaled(10)));
    if (metric == PM_ScrollBarSliderMin) return std::max(16, qRound(scaled(32)));
    if (metric == PM_ButtonShiftHorizontal || metric == PM_ButtonShiftVertical) {
        if (kindOf(widget) != Kind::none) return 0;
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
}

// Insets the text from the left and right edges only; the contents keep the field's full height.
QRect AppStyle::subElementRect(SubElement element, const QStyleOption *option, const QWidget *widget) const {
    if (element == SE_LineEditContents && qobject_cast<const QLineEdit *>(widget)) {
        const ThemeData &t = themeFor(widget);
        const int h = qRound(scaled(t.fieldPaddingH));
        return option->rect.adjusted(h, 0, -h, 0);
    }
    return QProxyStyle::subElementRect(element, option, widget);
}

// Paints the scroll bar's handle and nothing else, with no groove behind it. When there is nothing
// to scroll, it paints nothing at all.
void AppStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                                  const QWidget *widget) const {
    const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
    if (control != CC_ScrollBar || !bar) return QProxyStyle::drawComplexControl(control, option, painter, widget);
    const QRect slider = subControlRect(control, option, SC_ScrollBarSlider, widget);
    if (slider.isEmpty() || bar->maximum == bar->minimum) return;
    const ThemeData &t = themeFor(widget);
    // The stronger tint needs the handle itself to be the active part, so hovering over the rest
    // of the bar does not trigger it.
    const bool active = (bar->activeSubControls & SC_ScrollBarSlider) &&
                        (bar->state & (State_MouseOver | State_Sunken));
    // A handle narrower than the bar, centred across it, so it never touches the page edge.
    const bool horizontal = bar->orientation == Qt::Horizontal;
    // A quarter is taken off each side across the bar, plus 2 pixels at each end along it: a
    // handle 10 wide is painted 5 wide. Only the painting shrinks; subControlRect still reports
    // the full width, so the area that takes the mouse stays larger.
    const qreal inset = (horizontal ? slider.height() : slider.width()) * 0.25;
    const QRectF handle = QRectF(slider).adjusted(horizontal ? 2 : inset, horizontal ? inset : 2,
                                                  horizontal ? -2 : -inset, horizontal ? -inset : -2);
    fillRounded(painter, handle, std::min(handle.width(), handle.height()) / 2,
                withOpacity(t.scheme.onSurface, active ? 0.45 : 0.25));
}

// Works out the handle's length and start along the bar, then cuts the bar into the part before
// the handle, the handle and the part after it. These three meet without gaps or overlaps.
// Painting here and Qt's mouse handling both rely on this geometry.
QRect AppStyle::subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl sub,
                               const QWidget *widget) const {
    const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
    if (control != CC_ScrollBar || !bar) return QProxyStyle::subControlRect(control, option, sub, widget);
    // No arrow buttons: the whole bar is the groove the handle travels along.
    const QRect r = bar->rect;
    const bool horizontal = bar->orientation == Qt::Horizontal;
    const int length = horizontal ? r.width() : r.height();
    // Computed in 64 bits, since the distance between two int limits, or a page step times a
    // length, can exceed an int.
    const qint64 range = qint64(bar->maximum) - bar->minimum;
    // With an empty range the handle keeps the full length.
    int handle = length;
    if (range > 0) {
        // The handle takes the share of the bar that one page has of the whole content, which is
        // the range plus one page. With a range of 300, a page step of 100 and a length of 200 it
        // is 100 * 200 / 400 = 50.
        const qint64 proportional = qint64(bar->pageStep) * length / (range + std::max(1, bar->pageStep));
        handle = int(std::clamp<qint64>(proportional, pixelMetric(PM_ScrollBarSliderMin, bar, widget), length));
    }
    // The handle's start can only travel over the length it does not cover itself, so at the
    // maximum its far end meets the end of the bar. Continuing with length 200 and handle 50,
    // position 150 of 0 to 300 starts at 75, leaving 75 before and 75 after. With upsideDown set
    // the direction is reversed.
    const int start = sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition, length - handle,
                                              bar->upsideDown);
    // Turns a distance along the bar into a rectangle of full thickness, offset by the bar's own
    // origin.
    const auto span = [&](int from, int size) {
        return horizontal ? QRect(r.x() + from, r.y(), size, r.height()) : QRect(r.x(), r.y() + from, r.width(), size);
    };
    switch (sub) {
    case SC_ScrollBarGroove:
        return r;
    case SC_ScrollBarSlider:
        return span(start, handle);
    case SC_ScrollBarSubPage:
        return span(0, start);
    case SC_ScrollBarAddPage:
        return span(start + handle, length - start - handle);
    // Covers the arrow buttons too: an empty rectangle leaves them no area to be drawn in or
    // clicked.
    default:
        return {};
    }
}

}  // namespace orvo
