#include "app/shell/kit_support.h"

#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"
#include "app/shell/clamped_scroll_physics.h"
#include "app/shell/theme.h"

#include <QtCore/QEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <cmath>

namespace orvo {

const ThemeData &kitTheme(const QObject *context) {
    if (ThemeController *controller = ThemeController::find(context)) return controller->theme();
    static const ThemeData light = buildLightTheme();
    return light;
}

QString LocalizedText::resolve(const QObject *context) const {
    if (!lookup_) return fixed_;
    const auto strings = AppLocalizations::of(context);
    return strings ? lookup_(*strings) : QString();
}

KitHooks::KitHooks(QWidget *view, std::function<void()> applyTheme, std::function<void()> retranslate)
    : QObject(view), view_(view), applyTheme_(std::move(applyTheme)), retranslate_(std::move(retranslate)) {
    view->installEventFilter(this);
    // Applied once at once, found controllers or not; refresh applies again only on a change.
    theme_ = ThemeController::find(view_);
    scope_ = LocalizationScope::find(view_);
    if (theme_ && applyTheme_) connect(theme_, &ThemeController::changed, this, [this] { applyTheme_(); });
    if (scope_ && retranslate_) connect(scope_, &LocalizationScope::changed, this, [this] { retranslate_(); });
    if (applyTheme_) applyTheme_();
    if (retranslate_) retranslate_();
}

void KitHooks::refresh() {
    ThemeController *theme = ThemeController::find(view_);
    if (theme != theme_) {
        if (theme_) disconnect(theme_, nullptr, this, nullptr);
        theme_ = theme;
        if (theme && applyTheme_) connect(theme, &ThemeController::changed, this, [this] { applyTheme_(); });
        if (applyTheme_) applyTheme_();
    }
    LocalizationScope *scope = LocalizationScope::find(view_);
    if (scope != scope_) {
        if (scope_) disconnect(scope_, nullptr, this, nullptr);
        scope_ = scope;
        if (scope && retranslate_) {
            connect(scope, &LocalizationScope::changed, this, [this] { retranslate_(); });
            retranslate_();
        }
    }
}

bool KitHooks::eventFilter(QObject *watched, QEvent *event) {
    if (watched == view_ && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)) refresh();
    return QObject::eventFilter(watched, event);
}

namespace {

// Sizes a scroll view's content by its height for the view's width when its layout has
// one. The view keeps the content at least as tall as its least size, and a layout that
// wraps (cards side by side, wrapped texts) answers as least height that of its narrowest
// form, far taller than it is at the width it is shown at: the page scrolled over blank
// room, or showed a bar with nothing to scroll. The least height is left out for such a
// layout (its height for the width stands in); any other keeps it.
class FitContentHeight : public QObject {
public:
    explicit FitContentHeight(QWidget *content)
        : QObject(content), content_(content), own_(content->sizePolicy().verticalPolicy()) {
        content->installEventFilter(this);
        apply();
    }

    bool eventFilter(QObject *watched, QEvent *event) override {
        // Before the view's own look at the content: its filter was installed first.
        if (watched == content_ && event->type() == QEvent::LayoutRequest) apply();
        return QObject::eventFilter(watched, event);
    }

private:
    void apply() {
        const bool wraps = content_->layout() && content_->layout()->hasHeightForWidth();
        const QSizePolicy::Policy vertical = wraps ? QSizePolicy::Ignored : own_;
        QSizePolicy policy = content_->sizePolicy();
        if (policy.verticalPolicy() == vertical) return;
        policy.setVerticalPolicy(vertical);
        content_->setSizePolicy(policy);
    }

    QWidget *content_;
    QSizePolicy::Policy own_;
};

}  // namespace

QScrollArea *seeThroughScroll(QWidget *content, QWidget *parent) {
    auto *scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    AppScrollBehavior::apply(scroll);
    if (content) {
        scroll->setWidget(content);
        // setWidget fills the content's background; the view behind must show through.
        content->setAutoFillBackground(false);
        new FitContentHeight(content);
    }
    return scroll;
}

ScrollColumn transparentScrollColumn(QWidget *parent) {
    auto *column = new QWidget;
    // The layout goes on before setWidget: a column laid out only later stays unseen.
    auto *layout = new QVBoxLayout(column);
    return {seeThroughScroll(column, parent), column, layout};
}

int preferredHeight(const QWidget *widget, int width) {
    if (!widget) return 0;
    const int hint = widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
    return std::clamp(hint, widget->minimumHeight(), std::max(widget->minimumHeight(), widget->maximumHeight()));
}

void paintSoftShadow(QPainter &painter, const QRectF &box, qreal radius, const QColor &colour, qreal blur,
                     QPointF offset) {
    if (colour.alpha() == 0 || box.isEmpty()) return;
    painter.save();
    painter.setPen(Qt::NoPen);
    const int steps = std::clamp(int(std::ceil(blur / 2)), 1, 8);
    QColor ring = colour;
    ring.setAlphaF(colour.alphaF() / steps);
    painter.setBrush(ring);
    for (int i = steps; i >= 1; --i) {
        const qreal spread = blur * i / steps / 2;
        painter.drawRoundedRect(box.translated(offset).adjusted(-spread, -spread, spread, spread), radius + spread,
                                radius + spread);
    }
    painter.restore();
}

QPainterPath roundedCornersPath(const QRectF &box, qreal topLeft, qreal topRight, qreal bottomRight, qreal bottomLeft) {
    const qreal most = std::min(box.width(), box.height()) / 2;
    const qreal tl = std::min(topLeft, most), tr = std::min(topRight, most);
    const qreal br = std::min(bottomRight, most), bl = std::min(bottomLeft, most);
    // An arc over an empty box adds nothing, so a square corner is the plain line's end.
    QPainterPath path;
    path.moveTo(box.left() + tl, box.top());
    path.lineTo(box.right() - tr, box.top());
    path.arcTo(QRectF(box.right() - 2 * tr, box.top(), 2 * tr, 2 * tr), 90, -90);
    path.lineTo(box.right(), box.bottom() - br);
    path.arcTo(QRectF(box.right() - 2 * br, box.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
    path.lineTo(box.left() + bl, box.bottom());
    path.arcTo(QRectF(box.left(), box.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
    path.lineTo(box.left(), box.top() + tl);
    path.arcTo(QRectF(box.left(), box.top(), 2 * tl, 2 * tl), 180, -90);
    path.closeSubpath();
    return path;
}

QMarginsF softShadowReach(qreal blur, QPointF offset) {
    // One pixel more for the antialiased edge of the outer ring.
    const qreal spread = blur / 2 + 1;
    return {std::max<qreal>(0, spread - offset.x()), std::max<qreal>(0, spread - offset.y()),
            std::max<qreal>(0, spread + offset.x()), std::max<qreal>(0, spread + offset.y())};
}

namespace {

QMarginsF atLeastZero(QMarginsF m) {
    return {std::max<qreal>(0, m.left()), std::max<qreal>(0, m.top()), std::max<qreal>(0, m.right()),
            std::max<qreal>(0, m.bottom())};
}

// The shadow may not leave these: a scrolled column moves under its viewport, an effect
// draws its view alone, and nothing is drawn past the window.
bool isBoundary(const QWidget *widget) {
    if (widget->isWindow() || widget->graphicsEffect()) return true;
    const QWidget *parent = widget->parentWidget();
    const auto *scroll = parent ? qobject_cast<const QScrollArea *>(parent->parentWidget()) : nullptr;
    return scroll && scroll->viewport() == parent;
}

// Paints the shadows of the views below a widget after the widget's own painting, so
// they lie over its fill and under its children. One per widget, a plain object: a child
// view would lay the widget out again whenever it came or went.
class ShadowCanvas final : public QObject {
public:
    static ShadowCanvas *of(QWidget *widget) {
        for (QObject *child : widget->children())
            if (auto *canvas = dynamic_cast<ShadowCanvas *>(child)) return canvas;
        return new ShadowCanvas(widget);
    }
    void add(OuterShadow *shadow) {
        if (!shadows_.contains(shadow)) shadows_ << shadow;
    }
    void remove(OuterShadow *shadow) { shadows_.removeAll(shadow); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched != widget_ || event->type() != QEvent::Paint) return false;
        shadows_.removeAll(nullptr);
        if (shadows_.isEmpty()) return false;
        // The widget's own painting first (event() is public on QObject).
        static_cast<QObject *>(widget_)->event(event);
        QPainter p(widget_);
        p.setRenderHint(QPainter::Antialiasing);
        for (const QPointer<OuterShadow> &shadow : std::as_const(shadows_))
            if (shadow) shadow->paint(p);
        return true;
    }

private:
    explicit ShadowCanvas(QWidget *widget) : QObject(widget), widget_(widget) { widget->installEventFilter(this); }

    QWidget *widget_;
    QList<QPointer<OuterShadow>> shadows_;
};

}  // namespace

OuterShadow::OuterShadow(QWidget *view, QMarginsF reach, Painter paint)
    : QObject(view), view_(view), reach_(atLeastZero(reach)), paint_(std::move(paint)) {
    view_->installEventFilter(this);
    follow();
}

// The canvas forgets it by itself; its own teardown may be what takes the view down.
// Views are hidden before they go (retireWidget), which clears the shadow.
OuterShadow::~OuterShadow() = default;

void OuterShadow::setReach(QMarginsF reach) {
    reach_ = atLeastZero(reach);
    follow();
}

void OuterShadow::update() {
    if (canvas_) canvas_->update(painted_);
}

QRect OuterShadow::paintedRect() const { return painted_; }

void OuterShadow::paint(QPainter &painter) const {
    if (painted_.isEmpty() || !paint_) return;
    painter.save();
    paint_(painter, QRectF(viewRect_));
    painter.restore();
}

QWidget *OuterShadow::canvasFor() {
    QWidget *canvas = view_->parentWidget();
    if (!canvas) return nullptr;
    QRect wanted = QRectF(view_->geometry()).marginsAdded(reach_).toAlignedRect();
    int level = 0;
    // Only ever further up while the view keeps its parent: chosen afresh on every move,
    // the canvas could go back and forth.
    while (canvas->parentWidget() && !isBoundary(canvas) && (level < climbed_ || !canvas->rect().contains(wanted))) {
        wanted.translate(canvas->pos());
        canvas = canvas->parentWidget();
        ++level;
    }
    climbed_ = level;
    return canvas;
}

void OuterShadow::watchPath(QWidget *canvas) {
    for (const QPointer<QWidget> &w : std::as_const(path_))
        if (w) w->removeEventFilter(this);
    path_.clear();
    // The views between the canvas and the view move the view without moving it.
    for (QWidget *w = view_->parentWidget(); w && w != canvas; w = w->parentWidget()) {
        w->installEventFilter(this);
        path_ << w;
    }
}

void OuterShadow::follow() {
    QWidget *canvas = canvasFor();
    if (canvas != canvas_) {
        if (canvas_) {
            ShadowCanvas::of(canvas_)->remove(this);
            canvas_->update(painted_);
        }
        painted_ = {};
        canvas_ = canvas;
        watchPath(canvas);
        if (canvas) ShadowCanvas::of(canvas)->add(this);
    }
    if (!canvas) return;
    viewRect_ = QRect(view_->mapTo(canvas, QPoint(0, 0)), view_->size());
    const QRect painted =
        view_->isVisibleTo(canvas) ? QRectF(viewRect_).marginsAdded(reach_).toAlignedRect() : QRect();
    if (painted == painted_) return;
    canvas->update(painted_.united(painted));
    painted_ = painted;
}

bool OuterShadow::eventFilter(QObject *watched, QEvent *event) {
    switch (event->type()) {
    case QEvent::ParentChange:
        if (watched == view_) climbed_ = 0;
        follow();
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        follow();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void retireWidget(QWidget *widget) {
    if (!widget) return;
    widget->setObjectName({});
    for (QWidget *part : widget->findChildren<QWidget *>()) part->setObjectName({});
    widget->hide();
    widget->deleteLater();
}

}  // namespace orvo
