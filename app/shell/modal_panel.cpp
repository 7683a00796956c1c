/*
 * Lays dialogs and bottom panels over a page: a common layer that covers its parent, a centred
 * card that fades in, and a panel that slides up from the bottom edge. Resizes, direction changes
 * and the steps of a slide all lead to place(), which positions the content for the layer's
 * present size. Card and panel close once, guarded by a flag, hand their result to whoever waits
 * and then delete themselves, so a plain pointer to one must not be used long after its close.
 * PanelHandle turns mouse moves into dragTo() and endDrag() on the nearest panel above it.
 */
#include "app/shell/modal_panel.h"

#include "app/service/core/timings.h"
#include "app/shell/app_root.h"
#include "app/shell/app_router.h"
#include "app/shell/clamped_scroll_physics.h"
#include "app/shell/floating_messenger.h"
#include "app/shell/kit_support.h"
#include "app/shell/screen_scale.h"
#include "app/shell/theme.h"

#include <QtCore/QEasingCurve>
#include <QtCore/QVariantAnimation>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyle>

#include <algorithm>
#include <cmath>

namespace orvo {

// Searches the whole window, since a marked bar can stand anywhere in it. isVisibleTo() leaves out
// hidden bars and also gives the right answer before the window itself is shown.
QRect areaAboveBottomBar(const QWidget *layer) {
    QRect area = layer->rect();
    const QWidget *top = layer->window();
    for (QWidget *bar : top->findChildren<QWidget *>()) {
        if (!bar->property(FloatingMessenger::bottomBarProperty).toBool() || !bar->isVisibleTo(top)) continue;
        // The window is an ancestor of both widgets, so the bar's top goes through its coordinates
        // into the layer's.
        const int barTop = layer->mapFrom(top, bar->mapTo(top, QPoint(0, 0))).y();
        // A bar that starts outside the area changes nothing, and of several the highest wins, as
        // the bottom only moves up. A bar at 732 in a layer 800 high leaves the rows 0 to 731.
        if (barTop > area.top() && barTop <= area.bottom()) area.setBottom(barTop - 1);
    }
    return area;
}

// No layout places the layer: it takes its parent's size here and follows it through the event
// filter. Strong focus lets it receive keys, Escape among them.
DialogLayer::DialogLayer(QWidget *area) : QWidget(area) {
    setFocusPolicy(Qt::StrongFocus);
    if (area) {
        setGeometry(area->rect());
        area->installEventFilter(this);
    }
}

QColor DialogLayer::barrierColour() { return QColor(0, 0, 0, 138); }  // black at 54 %

void DialogLayer::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    place();
}

void DialogLayer::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    // What stands at the reading end moves across.
    if (event->type() == QEvent::LayoutDirectionChange) place();
}

// Presses the content leaves unhandled also arrive here, but fall inside contentGeometry() and do
// not dismiss. Accepting the event keeps it from the page below.
void DialogLayer::mousePressEvent(QMouseEvent *event) {
    event->accept();
    if (!contentGeometry().contains(event->position().toPoint())) dismiss();
}

void DialogLayer::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The layer is invisible from this call until the caller starts the animation. It is good for one
// run: clearing the effect at the end deletes it, and the lambda holds it by plain pointer.
QVariantAnimation *DialogLayer::makeFadeIn(int durationMs) {
    auto *effect = new QGraphicsOpacityEffect(this);
    effect->setOpacity(0);
    setGraphicsEffect(effect);
    auto *fade = new QVariantAnimation(this);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setDuration(durationMs);
    connect(fade, &QVariantAnimation::valueChanged, this, [effect](const QVariant &v) { effect->setOpacity(v.toReal()); });
    // A dialog paints its own frame and shadow, so no effect is left once it is in.
    connect(fade, &QVariantAnimation::finished, this, [this] { setGraphicsEffect(nullptr); });
    return fade;
}

bool DialogLayer::eventFilter(QObject *watched, QEvent *event) {
    // The new geometry brings a resize event of the layer's own, which calls place().
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------

CardDialog::CardDialog(QWidget *layer, qreal maxWidth) : DialogLayer(layer), maxWidth_(maxWidth) {
    ScreenScale::init(layer);
    frame_ = new QScrollArea(this);
    frame_->setObjectName(QStringLiteral("card-dialog-frame"));
    frame_->setFrameShape(QFrame::NoFrame);
    frame_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar beside the card would take a strip off its width and cut through its rounded
    // corners: the dialog's own bar lies over the card's edge instead.
    frame_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // place() sizes the card itself, at its full height even where the frame is shorter.
    frame_->setWidgetResizable(false);
    frame_->viewport()->setAutoFillBackground(false);
    AppScrollBehavior::apply(frame_);
    bar_ = new QScrollBar(Qt::Vertical, this);
    bar_->setObjectName(QStringLiteral("card-dialog-scroll-bar"));
    bar_->hide();
    QScrollBar *inner = frame_->verticalScrollBar();
    // The hidden inner bar still does the scrolling; this one copies its range and shows only when
    // there is something to scroll.
    connect(inner, &QScrollBar::rangeChanged, bar_, [this, inner](int min, int max) {
        bar_->setRange(min, max);
        bar_->setPageStep(inner->pageStep());
        bar_->setSingleStep(inner->singleStep());
        bar_->setVisible(max > min);
    });
    // Tied both ways without a loop, because a scroll bar signals only when its value really
    // changes.
    connect(inner, &QScrollBar::valueChanged, bar_, &QScrollBar::setValue);
    connect(bar_, &QScrollBar::valueChanged, inner, &QScrollBar::setValue);
    card_ = new QWidget;
    frame_->setWidget(card_);
    // The card's fill is painted by the dialog, under the frame.
    card_->setAutoFillBackground(false);
    fade_ = makeFadeIn(int(Timings::current().dialogFade.count()));
}

CardDialog::~CardDialog() {
    // Taken down with its window: whoever waits for the close goes on.
    closedResult_.set(true);
}

// The nearest AppRoot gives its overlay; outside one the dialog lies over the context's window. A
// null context gives null.
QWidget *CardDialog::layerFor(QWidget *context) {
    for (QWidget *w = context; w; w = w->parentWidget())
        if (auto *root = qobject_cast<AppRoot *>(w)) return root->overlay();
    return context ? context->window() : nullptr;
}

QRect CardDialog::contentGeometry() const { return frame_->geometry(); }



void CardDialog::followKit() {
    new KitHooks(this, [this] { applyTheme(); }, [this] { retranslate(); });
}

// Shown while the opacity is still 0, so the card does not flash up before the fade. The focus is
// needed for Escape to reach the layer.
void CardDialog::present() {
    show();
    raise();
    setFocus(Qt::OtherFocusReason);
    fade_->start();
}

// Later calls return at the flag, so the result and the signal go out once from here. Deletion
// waits for the event loop, which keeps the object alive while both are delivered.
void CardDialog::close() {
    if (closed_) return;
    closed_ = true;
    hide();
    deleteLater();
    closedResult_.set(true);
    emit closed();
}

void CardDialog::place() {
    const QRect area = availableArea();
    const int w = int(std::min<qreal>(maxWidth_, std::max<qreal>(0, width() - 2 * kWindowMargin)));
    // Asked for after the width is settled, because the card's height depends on it.
    const int h = cardHeight(w);
    // Too tall for the area: it shows what fits and scrolls, its buttons reachable.
    const int shown = std::min(h, std::max(0, area.height() - 2 * int(kWindowMargin)));
    // Centred across the whole layer but, vertically, within the available area. A card 700 high
    // with room for 500 gets a frame of 500 and keeps its own 700, which leaves 200 to scroll.
    const QRect frame((width() - w) / 2, area.top() + std::max(0, (area.height() - shown) / 2), w, shown);
    frame_->setGeometry(frame);
    card_->resize(w, h);
    // At the card's reading end, clear of its rounded corners.
    const int barWidth = bar_->sizeHint().width();
    const int inset = int(std::lround(kCardRadius));
    const QRect bar(frame.right() + 1 - barWidth, frame.top() + inset, barWidth, std::max(0, frame.height() - 2 * inset));
    // Worked out for left to right and mirrored here; raised afterwards, so the frame does not
    // cover it.
    bar_->setGeometry(QStyle::visualRect(layoutDirection(), rect(), bar));
    bar_->raise();
    update();
}

void CardDialog::paintCard(QPainter &painter, const QRectF &card) const {
    const ThemeData &theme = kitTheme(this);
    painter.setPen(QPen(theme.dialogOutline, theme.dialogOutlineWidth));
    painter.setBrush(theme.dialogBackground);
    // Half a pixel inwards, so that an outline 1 wide stays within the card's rectangle instead of
    // being cut at its edge.
    painter.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), kCardRadius, kCardRadius);
}

void CardDialog::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), barrier());
    paintCard(p, QRectF(frame_->geometry()));
}

// ---------------------------------------------------------------------------------------

QWidget *ModalPanel::pageAreaFor(QWidget *context) {
    if (!context) return nullptr;
    // Climbs to the page itself, so a panel covers the page and leaves the tabs around it free. A
    // ShellFrame directly under the router is passed over, so a context in the frame but outside
    // its page ends at the window.
    for (QWidget *w = context; w; w = w->parentWidget()) {
        QWidget *parent = w->parentWidget();
        if (!parent) break;
        if (auto *frame = qobject_cast<ShellFrame *>(parent); frame && frame->child() == w) return w;
        if (qobject_cast<AppRouter *>(parent) && !qobject_cast<ShellFrame *>(w)) return w;
    }
    return context->window();
}

ModalPanel *ModalPanel::of(const QObject *context) {
    // Follows QObject parents, starting with the context itself, so objects that are not widgets
    // work too and the innermost panel is found.
    for (const QObject *node = context; node; node = node->parent()) {
        if (auto *panel = qobject_cast<ModalPanel *>(const_cast<QObject *>(node))) return panel;
    }
    return nullptr;
}

// Takes over the content in either case: it is deleted when there is no area to open in, so the
// caller must not use it after a null answer.
ModalPanel *ModalPanel::open(QWidget *context, QWidget *content) {
    QWidget *area = pageAreaFor(context);
    if (!area || !content) {
        delete content;
        return nullptr;
    }
    auto *panel = new ModalPanel(content, area);
    panel->show();
    panel->raise();
    panel->setFocus(Qt::PopupFocusReason);
    panel->slideTo(1, int(Timings::current().panelOpen.count()), true);
    return panel;
}

ModalPanel::ModalPanel(QWidget *content, QWidget *area) : DialogLayer(area), content_(content) {
    setObjectName(QStringLiteral("modal-panel"));
    // Read before open() moves the focus to the panel, so close() can give it back.
    previousFocus_ = QApplication::focusWidget();
    content_->setParent(this);
    // setParent() hides a widget, so it has to be shown again.
    content_->show();
    content_->installEventFilter(this);
    place();
}

ModalPanel::~ModalPanel() {
    // Taken down with its page: whoever waits gets no value.
    result_.release();
}

int ModalPanel::contentHeight() const {
    const int w = std::min(width(), kMaxWidth);
    const int h = std::min(preferredHeight(content_, w), height());
    // Can be 0, which dragTo() checks before it divides by this height.
    return std::max(h, 0);
}

QRect ModalPanel::contentGeometry() const {
    const int w = std::min(width(), kMaxWidth);
    const int h = contentHeight();
    // position_ runs from 0, wholly below the edge, to 1, fully in. In a layer 800 high, content
    // of 300 at 0.5 has its top at 650; its lower half is cut off, not squeezed.
    const int y = height() - int(std::lround(position_ * h));
    return QRect((width() - w) / 2, y, w, h);
}

void ModalPanel::place() {
    content_->setGeometry(contentGeometry());
    update();
}

// Starts from the present position_, so a slide that interrupts another goes on without a jump.
// stop() does not emit finished, so the replaced slide's end handler does not run.
void ModalPanel::slideTo(qreal target, int durationMs, bool easeOut) {
    if (animation_) {
        animation_->stop();
        animation_->deleteLater();
    }
    auto *animation = new QVariantAnimation(this);
    animation->setStartValue(position_);
    animation->setEndValue(target);
    // Qt refuses a negative duration and ends one of 0 at once, so at least 1 ms is used.
    animation->setDuration(std::max(1, durationMs));
    animation->setEasingCurve(easeOut ? QEasingCurve::OutCubic : QEasingCurve::InCubic);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        position_ = value.toReal();
        place();
    });
    // Sets the exact target, then forgets the animation only if no newer one has taken its place.
    // With closing_ set, the slide that ends is the one going out, and the panel goes with it.
    connect(animation, &QVariantAnimation::finished, this, [this, animation, target] {
        position_ = target;
        place();
        if (animation_ == animation) animation_.clear();
        animation->deleteLater();
        if (closing_) {
            hide();
            deleteLater();
        }
    });
    animation_ = animation;
    animation->start();
}

QVariantAnimation *ModalPanel::animation() const { return animation_; }

void ModalPanel::finishAnimation() {
    if (!animation_) return;
    // Jumping to the end runs the same finished handler as a slide played out, so a closing panel
    // is hidden and due for deletion after this.
    animation_->setCurrentTime(animation_->duration());
}

void ModalPanel::close(const QVariant &result) {
    // Set before the signal goes out, so a handler of closed that calls close() again has no
    // effect and the first result stands.
    if (closing_) return;
    closing_ = true;
    // The page below takes clicks again while the panel slides out.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (previousFocus_ && previousFocus_->isVisible()) previousFocus_->setFocus(Qt::PopupFocusReason);
    else clearFocus();
    // The result is delivered at the start of the slide out, not at its end.
    result_.set(result);
    emit closed(result);
    slideTo(0, int(Timings::current().panelClose.count()), false);
}

void ModalPanel::setDismissible(bool dismissible) {
    dismissible_ = dismissible;
    // A drag under way when it stops being dismissible springs back.
    if (!dismissible_ && dragging_) {
        dragging_ = false;
        slideTo(1, int(Timings::current().panelClose.count()), true);
    }
}

void ModalPanel::dragTo(qreal distance) {
    if (closing_ || !dismissible_) return;
    const int h = contentHeight();
    if (h <= 0) return;
    // The first move of a drag stops a running slide, which would otherwise pull the panel away
    // from the pointer.
    if (!dragging_ && animation_) {
        animation_->stop();
        animation_->deleteLater();
        animation_.clear();
    }
    dragging_ = true;
    // With content 300 high, 75 down gives 0.75; an upward drag counts as 0 and leaves the panel
    // fully in.
    position_ = std::clamp(1 - std::max<qreal>(distance, 0) / h, 0.0, 1.0);
    place();
}

void ModalPanel::endDrag() {
    if (!dragging_ || closing_) return;
    dragging_ = false;
    // More than a third of the height closes: of 300, a drag of 120 closes and one of 90 springs
    // back. Both slides start where the drag ended.
    if (1 - position_ > 1.0 / 3) close();
    else slideTo(1, int(Timings::current().panelClose.count()), true);
}

void ModalPanel::paintEvent(QPaintEvent *) {
    QPainter p(this);
    QColor barrier = barrierColour();
    // The dimming follows the slide, at half its strength when the panel is half in.
    barrier.setAlphaF(barrier.alphaF() * std::clamp(position_, 0.0, 1.0));
    p.fillRect(rect(), barrier);
}

void ModalPanel::keyPressEvent(QKeyEvent *event) {
    // Keys stop here: the page under the panel takes none.
    if (event->key() == Qt::Key_Escape) return DialogLayer::keyPressEvent(event);
    event->accept();
}

void ModalPanel::wheelEvent(QWheelEvent *event) {
    // Nor does it scroll under the barrier.
    event->accept();
}

bool ModalPanel::eventFilter(QObject *watched, QEvent *event) {
    // The content's height follows its texts, which may arrive once it is placed.
    if (watched == content_ && event->type() == QEvent::LayoutRequest) place();
    // A view the page adds later must not cover the panel (another panel may).
    if (watched == parentWidget() && event->type() == QEvent::ChildAdded) {
        QObject *child = static_cast<QChildEvent *>(event)->child();
        if (child != this && !qobject_cast<ModalPanel *>(child) && child->isWidgetType()) raise();
    }
    return DialogLayer::eventFilter(watched, event);
}

// Takes the result by value, so the coroutine keeps its own copy across the wait. A panel that
// goes without a value gives an invalid QVariant.
QCoro::Task<QVariant> panelResult(SharedResult<QVariant> result) {
    const std::optional<QVariant> value = co_await result.wait();
    co_return value.value_or(QVariant());
}

// Also answers true for a panel already closing, where the new result is dropped.
bool closePanel(const QObject *context, const QVariant &result) {
    ModalPanel *panel = ModalPanel::of(context);
    if (!panel) return false;
    panel->close(result);
    return true;
}

// Not a coroutine itself: the builder, taken by reference, is used up before the return and need
// not outlive the call.
QCoro::Task<QVariant> showModalPanel(QWidget *context, const std::function<QWidget *()> &builder) {
    QWidget *view = builder ? builder() : nullptr;
    ModalPanel *panel = view ? ModalPanel::open(context, view) : nullptr;
    SharedResult<QVariant> result;
    if (panel) result = panel->result();
    else result.release();
    return panelResult(result);
}

void paintPanelSheet(QWidget *view) {
    QPainter p(view);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal r = ScreenScale::scale(24);
    // A pixel past the right and bottom edges, so the antialiased edge there falls outside the view.
    const QRectF box = QRectF(view->rect()).adjusted(0, 0, 1, 1);
    p.fillPath(roundedCornersPath(box, r, r, 0, 0), kitTheme(view).pageBackground);
}

// ---------------------------------------------------------------------------------------

PanelHandle::PanelHandle(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("panel-handle"));
    setCursor(Qt::OpenHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // 12 above the bar, the bar's 4 and 20 below it, the same 12 and 4 that paintEvent() uses.
    setFixedHeight(int(std::lround(ScreenScale::scale(12 + 4 + 20))));
}

void PanelHandle::setColour(const QColor &colour) {
    colour_ = colour;
    update();
}

QSize PanelHandle::sizeHint() const { return {int(std::lround(ScreenScale::scale(40))), height()}; }

void PanelHandle::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = ScreenScale::scale(40), h = ScreenScale::scale(4);
    const QRectF bar((width() - w) / 2, ScreenScale::scale(12), w, h);
    p.setPen(Qt::NoPen);
    p.setBrush(colour_);
    p.drawRoundedRect(bar, h / 2, h / 2);
}

void PanelHandle::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    pressed_ = true;
    // Kept in screen coordinates, because the handle moves with the panel and a local position
    // would shift under the pointer.
    pressY_ = event->globalPosition().y();
    setCursor(Qt::ClosedHandCursor);
    event->accept();
}

void PanelHandle::mouseMoveEvent(QMouseEvent *event) {
    if (!pressed_) return QWidget::mouseMoveEvent(event);
    if (ModalPanel *panel = ModalPanel::of(this)) panel->dragTo(event->globalPosition().y() - pressY_);
    event->accept();
}

void PanelHandle::mouseReleaseEvent(QMouseEvent *event) {
    if (!pressed_) return QWidget::mouseReleaseEvent(event);
    pressed_ = false;
    setCursor(Qt::OpenHandCursor);
    // A press without a move has started no drag, and endDrag() then does nothing.
    if (ModalPanel *panel = ModalPanel::of(this)) panel->endDrag();
    event->accept();
}

}  // namespace orvo
