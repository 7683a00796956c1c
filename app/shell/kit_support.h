#pragma once

#include <QtCore/QList>
#include <QtCore/QMarginsF>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtGui/QColor>

#include <functional>
#include <type_traits>

class QPainter;
class QPainterPath;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace orvo {

class AppLocalizations;
class LocalizationScope;
class ThemeController;
struct ThemeData;

// The theme in force at the context, or the light one when no controller is above it.
const ThemeData &kitTheme(const QObject *context);

// The colour, or the fallback when the colour is not set.
inline QColor orColour(const QColor &colour, const QColor &fallback) { return colour.isValid() ? colour : fallback; }

// A text a kit view shows: fixed (server or user text, or one the caller re-applies), or
// read from the catalogue, so the view re-reads it when the language changes.
class LocalizedText {
public:
    using Lookup = std::function<QString(const AppLocalizations &)>;

    LocalizedText() = default;
    LocalizedText(QString fixed) : fixed_(std::move(fixed)) {}  // NOLINT: implicit on purpose
    LocalizedText(const char *fixed) : fixed_(QString::fromUtf8(fixed)) {}  // NOLINT
    LocalizedText(Lookup lookup) : lookup_(std::move(lookup)) {}  // NOLINT
    // A catalogue member read through a lambda: [](const AppLocalizations &l) { return l.close(); }.
    template <typename F, typename = std::enable_if_t<std::is_invocable_r_v<QString, F, const AppLocalizations &>>>
    LocalizedText(F lookup) : lookup_(std::move(lookup)) {}  // NOLINT

    // The text for the language in force at the context (empty without a catalogue).
    QString resolve(const QObject *context) const;
    bool followsLanguage() const { return bool(lookup_); }

private:
    QString fixed_;
    Lookup lookup_;
};

// Keeps a kit view in step with the theme and the language above it. Views are often
// built before they are placed, so the controllers are looked up again whenever the view
// changes parent or is shown; each callback runs once at once and then on every change
// (leaving a theme for none is a change: the view takes the light one).
class KitHooks : public QObject {
public:
    KitHooks(QWidget *view, std::function<void()> applyTheme, std::function<void()> retranslate = {});

    // Looks the controllers up again now. A view that an ancestor's move can take under
    // another theme while it is drawn without being shown (grab) calls it before painting.
    void refresh();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:

    QWidget *view_;
    std::function<void()> applyTheme_;
    std::function<void()> retranslate_;
    QPointer<ThemeController> theme_;
    QPointer<LocalizationScope> scope_;
};

// A vertical scroll view over the content that lets the view behind it show: no frame, no
// horizontal bar, viewport and content unpainted, the kit's thin scroll bar and the
// application's scroll behaviour. Never a style sheet for this: a rule for the content's
// level (QScrollArea > QWidget > QWidget) also matches the scroll bars' container, and
// the bars then fall to the style sheet engine's native, bevelled look. Content whose
// layout wraps is as tall as it is at the view's width (at least the view's height), so
// the bar shows exactly when there is more to see.
QScrollArea *seeThroughScroll(QWidget *content, QWidget *parent = nullptr);

// A see-through scroll view (seeThroughScroll) over a new column whose layout is empty:
// the caller fills it.
struct ScrollColumn {
    QScrollArea *scroll;
    QWidget *column;
    QVBoxLayout *layout;
};
ScrollColumn transparentScrollColumn(QWidget *parent);

// The height a layout would give the widget at the width: its height for the width, or
// its size hint, within its minimum and maximum.
int preferredHeight(const QWidget *widget, int width);

// Takes a drawn view down: hidden and nameless at once, so no key lookup finds it, and
// deleted once the events already queued for it are through.
void retireWidget(QWidget *widget);

// A soft shadow under a rounded box, painted as rings that fade outwards (a graphics
// effect would be one per widget and none inside another one's).
void paintSoftShadow(QPainter &painter, const QRectF &box, qreal radius, const QColor &colour, qreal blur,
                     QPointF offset);

// A box with its own radius at each corner (each at most half the shorter side; 0 is a
// square corner).
QPainterPath roundedCornersPath(const QRectF &box, qreal topLeft, qreal topRight, qreal bottomRight, qreal bottomLeft);

// How far a soft shadow of the blur and offset reaches past its box on each side.
QMarginsF softShadowReach(qreal blur, QPointF offset);

// A view's shadow painted outside the view, so it is not cut square at the view's edges
// and the view's box stays where the layout puts it. It is painted by an ancestor, over
// the ancestor's own painting and under its children: the view's parent when the shadow
// fits there, else the nearest ancestor where it fits, never past a scrolled column, a
// view with a graphics effect (it fades with it) or the window. Painted views between
// that ancestor and the view cover it. The painter gets the view's rectangle in the
// ancestor's coordinates. It lives as long as the view.
class OuterShadow : public QObject {
public:
    using Painter = std::function<void(QPainter &painter, const QRectF &viewRect)>;

    OuterShadow(QWidget *view, QMarginsF reach, Painter paint);
    ~OuterShadow() override;

    void setReach(QMarginsF reach);
    // Paints again (the view's look changed).
    void update();
    // The ancestor that paints the shadow, or null while the view has no parent.
    QWidget *canvas() const { return canvas_; }
    // Where the shadow is painted, in the canvas's coordinates (empty while hidden).
    QRect paintedRect() const;
    // Paints it with the canvas's painter.
    void paint(QPainter &painter) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *canvasFor();
    void follow();
    void watchPath(QWidget *canvas);

    QWidget *view_;
    QMarginsF reach_;
    Painter paint_;
    QPointer<QWidget> canvas_;
    QList<QPointer<QWidget>> path_;
    QRect viewRect_;
    QRect painted_;
    int climbed_ = 0;
};

}  // namespace orvo
