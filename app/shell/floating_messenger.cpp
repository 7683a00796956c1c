/*
 * Shows short messages as cards at the bottom of a host widget, one at a time per messenger. show
 * finds the host, picks colours, glyph and haptic for the type, dismisses the card it showed
 * before and creates a FloatingMessage. The card builds its row, places itself and fades in; its
 * time starts to count when the fade ends, and a pointer resting on a card with an action holds
 * that time. The timer, the action button and the next message all end in dismiss, which hides the
 * card at once and leaves its deletion to the event loop.
 */
#include "app/shell/floating_messenger.h"

#include "app/service/core/timings.h"
#include "app/shell/elided_label.h"
#include "app/shell/haptics.h"
#include "app/shell/screen_scale.h"
#include "app/shell/text_label.h"

#include <QtCore/QDebug>
#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtCore/QVariantAnimation>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QGraphicsDropShadowEffect>

#include <algorithm>
#include <climits>
#include <cmath>
#include <exception>

namespace orvo {

// The card's elevation shadow, faded in together with the card. One effect does both:
// Qt draws only one effect per widget.
class FadingShadowEffect : public QGraphicsDropShadowEffect {
public:
    explicit FadingShadowEffect(QObject *parent) : QGraphicsDropShadowEffect(parent) {}

    qreal opacity() const { return opacity_; }
    void setOpacity(qreal opacity) {
        opacity_ = std::clamp<qreal>(opacity, 0, 1);
        update();
    }

protected:
    void draw(QPainter *painter) override {
        if (opacity_ <= 0) return;
        painter->save();
        painter->setOpacity(painter->opacity() * opacity_);
        // The base class draws the shadow and the card, so the painter's opacity set here fades
        // both alike.
        QGraphicsDropShadowEffect::draw(painter);
        painter->restore();
    }

private:
    qreal opacity_ = 0;
};

namespace {

// A compact text button: no minimum size, the label's own size plus padding.
class MessageActionButton final : public QAbstractButton {
public:
    MessageActionButton(const QString &label, const QColor &colour, QWidget *parent)
        : QAbstractButton(parent), colour_(colour) {
        setText(label);
        setFont(ScreenScale::pixelFont(ScreenScale::smallFont(), 600));
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // Repaints the button when the pointer enters or leaves, which the underMouse check in
        // paintEvent relies on.
        setAttribute(Qt::WA_Hover);
        padding_ = ScreenScale::symmetric(12, 8);
        setAccessibleName(label);
    }

    QSize sizeHint() const override {
        const QFontMetricsF metrics(font());
        return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text()) + padding_.left() + padding_.right())),
                static_cast<int>(std::ceil(metrics.height() + padding_.top() + padding_.bottom()))};
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Focus shows only when it came from the keyboard: a message must not look pressed
        // because its button was the first thing in the window to take focus.
        const bool keyboardFocus = hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange);
        if (underMouse() || isDown() || keyboardFocus) {
            QColor overlay = colour_;
            overlay.setAlphaF(isDown() ? 0.16 : 0.1);
            painter.setPen(Qt::NoPen);
            painter.setBrush(overlay);
            const qreal r = std::min<qreal>(height() / 2.0, ScreenScale::scale(8));
            painter.drawRoundedRect(QRectF(rect()), r, r);
        }
        painter.setPen(colour_);
        painter.setFont(font());
        drawReadingText(painter, QRectF(rect()), Qt::AlignCenter | Qt::TextSingleLine, text());
    }

private:
    QColor colour_;
    QMarginsF padding_;
};

QColor withAlpha(QColor colour, qreal alpha) {
    // Scales the alpha the colour already has: 0.5 with a factor of 0.9 gives 0.45.
    colour.setAlphaF(colour.alphaF() * alpha);
    return colour;
}

}  // namespace

MessengerScheme MessengerScheme::light() {
    return {QColor(0x07, 0x5F, 0x59), QColor(Qt::white), QColor(0xB5, 0x3B, 0x3B), QColor(Qt::white)};
}

// Info and error follow the scheme, while success and warning have fixed colours. The return after
// the switch serves a value outside the enumerators and treats it as an error.
MessageStyle messageStyleFor(DornMessengerType type, const MessengerScheme &scheme) {
    switch (type) {
    case DornMessengerType::info: return {scheme.primary, scheme.onPrimary, Glyph::circleInfo, &lightHaptic};
    case DornMessengerType::success:
        return {QColor(0x4C, 0xAF, 0x50), QColor(Qt::white), Glyph::circleCheckOutline, &successHaptic};
    case DornMessengerType::warning:
        return {QColor(0xFF, 0x98, 0x00), QColor(Qt::white), Glyph::triangleExclamation, &warningHaptic};
    case DornMessengerType::error: return {scheme.error, scheme.onError, Glyph::circleExclamation, &errorHaptic};
    }
    return {scheme.error, scheme.onError, Glyph::circleExclamation, &errorHaptic};
}

// ---------------------------------------------------------------------------------------

FloatingMessage::FloatingMessage(QWidget *host, const QString &message, const MessageStyle &style,
                                 std::chrono::milliseconds duration, std::optional<MessengerAction> action)
    : QWidget(host),
      message_(message),
      style_(style),
      duration_(std::max(duration, std::chrono::milliseconds(0))),
      action_(std::move(action)),
      radius_(ScreenScale::scale(12)) {
    setObjectName(QStringLiteral("floating-message"));
    setAccessibleName(message);

    auto *row = new QHBoxLayout(this);
    row->setSpacing(0);
    const QMarginsF padding = ScreenScale::symmetric(16, 14);
    row->setContentsMargins(qRound(padding.left()), qRound(padding.top()), qRound(padding.right()),
                            qRound(padding.bottom()));

    auto *glyph = new GlyphIcon(style_.glyph, ScreenScale::icon(20), style_.foreground, this);
    glyph->setObjectName(QStringLiteral("floating-message-glyph"));
    row->addWidget(glyph, 0, Qt::AlignVCenter);
    row->addSpacing(qRound(ScreenScale::scale(12)));

    auto *text = new ElidedLabel(message, 2, this);
    text->setObjectName(QStringLiteral("floating-message-text"));
    text->setFont(ScreenScale::pixelFont(ScreenScale::bodyFont(), 500));
    text->setColour(style_.foreground);
    text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(text, 1, Qt::AlignVCenter);

    if (action_) {
        row->addSpacing(qRound(ScreenScale::scale(8)));
        auto *button = new MessageActionButton(action_->label, withAlpha(style_.foreground, 0.9), this);
        button->setObjectName(QStringLiteral("floating-message-action"));
        connect(button, &QAbstractButton::clicked, this, &FloatingMessage::runAction);
        row->addWidget(button, 0, Qt::AlignVCenter);
    }

    // Elevation 6 of the toolkit's floating messages.
    effect_ = new FadingShadowEffect(this);
    effect_->setColor(QColor(0, 0, 0, qRound(255 * 0.24)));
    effect_->setBlurRadius(10);
    effect_->setOffset(0, 3);
    setGraphicsEffect(effect_);

    hideTimer_ = new QTimer(this);
    hideTimer_->setSingleShot(true);
    hideTimer_->setTimerType(Qt::PreciseTimer);
    connect(hideTimer_, &QTimer::timeout, this, &FloatingMessage::dismiss);

    fade_ = new QVariantAnimation(this);
    fade_->setStartValue(0.0);
    fade_->setEndValue(1.0);
    fade_->setDuration(static_cast<int>(std::max<qint64>(1, Timings::current().messengerFade.count())));
    connect(fade_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { effect_->setOpacity(value.toReal()); });
    // The message's time runs from full opacity. Stopping the fade midway emits no finished, so a
    // card dismissed during the fade does not start counting.
    connect(fade_, &QVariantAnimation::finished, this, &FloatingMessage::startCounting);

    host->installEventFilter(this);
    // Needs the finished row, since sizeHint asks the layout for its height; done before showing,
    // so the card first appears in its place.
    place();
    QWidget::show();
    raise();
    fade_->start();
}

FloatingMessage::~FloatingMessage() = default;

qreal FloatingMessage::opacity() const { return effect_->opacity(); }

bool FloatingMessage::isCounting() const { return hideTimer_->isActive(); }

void FloatingMessage::startCounting() {
    effect_->setOpacity(1);
    faded_ = true;
    // QTimer takes an int, so a longer duration is capped at INT_MAX milliseconds instead of
    // overflowing. Set before the hover check, because leaveEvent starts the timer from this
    // value.
    remainingMs_ = static_cast<int>(std::min<qint64>(duration_.count(), INT_MAX));
    // A pointer already resting on a message with an action holds it from the start.
    if (hovered_ && hasAction()) return;
    hideTimer_->start(remainingMs_);
}

// Saves the time left, so hovering pauses the count: with 4000 ms and a pointer arriving after
// 1500, about 2500 remain for leaveEvent to run. A card without an action keeps counting under the
// pointer.
void FloatingMessage::enterEvent(QEnterEvent *event) {
    hovered_ = true;
    if (hasAction() && hideTimer_->isActive()) {
        remainingMs_ = std::max(0, hideTimer_->remainingTime());
        hideTimer_->stop();
    }
    QWidget::enterEvent(event);
}

void FloatingMessage::leaveEvent(QEvent *event) {
    hovered_ = false;
    // faded_ keeps a pointer that leaves during the fade from starting the count early;
    // startCounting does that when the fade ends.
    if (hasAction() && faded_ && !hideTimer_->isActive()) hideTimer_->start(remainingMs_);
    QWidget::leaveEvent(event);
}

void FloatingMessage::runAction() {
    // The action's own work may show the next message; this one is done either way.
    std::function<void()> callback = action_ ? action_->callback : nullptr;
    dismiss();
    if (!callback) return;
    // An exception must not pass into Qt's signal delivery, so both handlers log it and stop it
    // here.
    try {
        callback();
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[DornMessenger] message action failed: ") + QString::fromUtf8(e.what());
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[DornMessenger] message action failed");
    }
}

// The timer, the button and the next message can each get here. The flag is set before the signal,
// so a second call, even from a handler of dismissed, does nothing. Deletion is deferred because
// the button's own click may still be running, and hide takes the card away without waiting for
// it.
void FloatingMessage::dismiss() {
    if (dismissed_) return;
    dismissed_ = true;
    hideTimer_->stop();
    fade_->stop();
    hide();
    emit dismissed();
    deleteLater();
}

// Takes the host's width less the side margins and lets the layout give the height. A host 360
// wide with margins of 16 gives 328; one narrower than the margins gives 0.
QSize FloatingMessage::sizeHint() const {
    const QWidget *host = parentWidget();
    const QMarginsF margin = ScreenScale::symmetric(16, 8);
    const int width = std::max(0, host ? host->width() - qRound(margin.left() + margin.right()) : 0);
    return {width, layout()->totalHeightForWidth(width)};
}

void FloatingMessage::place() {
    QWidget *host = parentWidget();
    if (!host) return;
    // The highest visible bottom bar of the host holds the message above it.
    int bottomInset = 0;
    for (QWidget *bar : host->findChildren<QWidget *>()) {
        if (!bar->property(FloatingMessenger::bottomBarProperty).toBool() || !bar->isVisibleTo(host)) continue;
        const int top = bar->mapTo(host, QPoint(0, 0)).y();
        // In a host 800 high, a bar whose top is at 740 gives 60; with several bars the largest
        // inset wins.
        bottomInset = std::max(bottomInset, host->height() - top);
    }
    const QMarginsF margin = ScreenScale::symmetric(16, 8);
    const QSize size = sizeHint();
    // With a host 800 high, an inset of 60, a bottom margin of 8 and a card 48 high, the top lands
    // at 800 - 60 - 8 - 48 = 684.
    setGeometry(qRound(margin.left()), host->height() - bottomInset - qRound(margin.bottom()) - size.height(),
                size.width(), size.height());
}

// A layout request counts too, since a bar that appears or changes height can move the card
// without resizing the host. The event is passed on, so the host still handles it.
bool FloatingMessage::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parentWidget() &&
        (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show))
        place();
    return QWidget::eventFilter(watched, event);
}

void FloatingMessage::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(style_.background);
    painter.drawRoundedRect(QRectF(rect()), radius_, radius_);
}

// ---------------------------------------------------------------------------------------

FloatingMessenger::FloatingMessenger() = default;

FloatingMessenger::~FloatingMessenger() {
    // Uninstalls only itself: a messenger installed later stays in use.
    if (&DornMessenger::current() == this) DornMessenger::install(nullptr);
}

void FloatingMessenger::setRootView(QWidget *root) { root_ = root; }

void FloatingMessenger::setSchemeLookup(SchemeLookup lookup) { schemeLookup_ = std::move(lookup); }

// Climbs from the context to the nearest widget, then to the nearest ancestor marked with
// hostProperty. A marked widget wins over the root, which serves widgets inside it and contexts
// with no widget, null included.
QWidget *FloatingMessenger::hostFor(QObject *context) const {
    QWidget *widget = nullptr;
    for (QObject *o = context; o && !widget; o = o->parent()) widget = qobject_cast<QWidget *>(o);
    if (!widget) return root_;
    for (QWidget *w = widget; w; w = w->parentWidget())
        if (w->property(hostProperty).toBool()) return w;
    if (root_ && (root_ == widget || root_->isAncestorOf(widget))) return root_;
    // A widget outside the root, such as one in a separate dialog, gets the message in its own
    // window.
    return widget->window();
}

void FloatingMessenger::show(QObject *context, const QString &message, DornMessengerType type,
                             std::chrono::milliseconds duration, std::optional<MessengerAction> action) {
    QWidget *host = hostFor(context);
    // Without a host nothing else happens: there is no haptic, and a message already showing
    // stays.
    if (!host) {
        qInfo().noquote() << QStringLiteral("[DornMessenger] No context available to show message: ") + message;
        return;
    }
    const MessengerScheme scheme = schemeLookup_ ? schemeLookup_(host) : MessengerScheme::light();
    const MessageStyle style = messageStyleFor(type, scheme);
    if (style.haptic) style.haptic();
    if (current_) current_->dismiss();
    current_ = new FloatingMessage(host, message, style, duration, std::move(action));
}

}  // namespace orvo
