/*
 * Turns a downward drag at the top of the child's scroll range into a pull that moves the child
 * down and bares an indicator above it. The event filter feeds mouse and touch events to the
 * pointer methods, which change pull_; letting go at or past the trigger starts the refresh
 * coroutine, while a smaller pull springs back. The return animation writes pull_ too, so a drag
 * that begins stops it first. The indicator holds no pull state of its own and asks look() at each
 * paint. Waiters on the animation are released when it ends, is taken over or the widget goes.
 */
#include "app/shell/pull_to_refresh.h"

#include "app/l10n/app_localizations.h"
#include "app/service/core/detached.h"
#include "app/service/core/timings.h"
#include "app/shell/kit_support.h"
#include "app/shell/loading_scene.h"
#include "app/shell/screen_scale.h"
#include "app/shell/text_label.h"
#include "app/shell/theme.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QImageReader>
#include <QtGui/QLinearGradient>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPointingDevice>
#include <QtGui/QRadialGradient>
#include <QtGui/QTouchEvent>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvo {

namespace pull_to_refresh {

QString hintText(Hint hint, const AppLocalizations &strings) {
    switch (hint) {
    case Hint::none: return {};
    case Hint::pull: return strings.pullToRefresh();
    case Hint::release: return strings.releaseToRefresh();
    case Hint::refreshing: return strings.refreshingHint();
    }
    return {};
}

qreal pullForTravel(qreal travel) { return std::clamp(travel * kTravelFactor, 0.0, kMaxPull); }

// Works from its arguments alone, in stages as the pull grows: nothing below kHidden, then the
// accent, the circle once the pull is as tall as it, and the hint from textThreshold on. Progress
// is the pull over kTrigger, held to 1. At progress 0.5 without a refresh the circle has opacity
// 0.6 * 0.5 + 0.4 = 0.7, scale 0.75 and a turn of 0.25 radians.
IndicatorLook indicatorLook(qreal pull, bool refreshing, qreal spin, const ColorScheme &scheme, qreal circleSize,
                            qreal textThreshold) {
    IndicatorLook look;
    if (pull < kHidden) return look;
    look.visible = true;
    const qreal p = std::clamp(pull / kTrigger, 0.0, 1.0);
    look.progress = p;
    const QColor tertiary = scheme.tertiary.isValid() ? scheme.tertiary : scheme.secondary;
    look.accent = refreshing ? lerpColour(scheme.primary, scheme.secondary, spin) : lerpColour(scheme.primary, tertiary, p);
    if (pull >= circleSize) {
        look.circle = true;
        look.circleOpacity = refreshing ? 1.0 : std::clamp(0.6 * p + 0.4, 0.0, 1.0);
        look.logoScale = refreshing ? 1.0 : 0.5 * p + 0.5;
        look.logoRotation = refreshing ? spin * 2 * std::numbers::pi : 0.5 * p;
    }
    if (pull >= textThreshold) {
        if (refreshing) {
            look.hint = Hint::refreshing;
            look.hintColour = look.accent;
        } else if (p >= 1) {
            look.hint = Hint::release;
            look.hintColour = look.accent;
            look.hintOpacity = std::clamp(0.9 * p, 0.0, 0.9);
        } else {
            look.hint = Hint::pull;
            look.hintColour = scheme.darkMode ? withOpacity(Qt::white, 0.7) : withOpacity(Qt::black, 0.54);
            look.hintOpacity = std::clamp(0.9 * p, 0.0, 0.9);
        }
    }
    return look;
}

std::pair<QColor, QColor> backdropColours(bool dark) {
    return dark ? std::pair{QColor(0x0D, 0x0D, 0x0D), QColor(0x1A, 0x1A, 0x1A)}
                : std::pair{QColor(0xF5, 0xF7, 0xFA), QColor(0xFF, 0xFF, 0xFF)};
}

}  // namespace pull_to_refresh

namespace {

// A box shadow of a circle: solid out to the spread, fading over the blur.
void paintGlow(QPainter &p, QPointF centre, qreal radius, const QColor &colour, qreal blur, qreal spread,
               QPointF offset = {}) {
    if (colour.alpha() == 0) return;
    const qreal outer = radius + spread + blur;
    // A radius of 20 with blur 20 and spread 2 holds full colour to 32 and fades to nothing at 42.
    // The max keeps the gradient stop from going negative when the blur is large against the
    // radius.
    const qreal inner = std::max<qreal>(0, radius + spread - blur / 2);
    QRadialGradient gradient(centre + offset, outer);
    QColor clear = colour;
    clear.setAlpha(0);
    gradient.setColorAt(0, colour);
    gradient.setColorAt(inner / outer, colour);
    gradient.setColorAt(1, clear);
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawEllipse(centre + offset, outer, outer);
}

}  // namespace

// The area above the child: the backdrop, the logo in its circle and the hint.
class PullIndicator : public QWidget {
public:
    PullIndicator(PullToRefresh *owner, const QString &image) : QWidget(owner), owner_(owner), image_(image) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(QStringLiteral("pull-to-refresh-indicator"));
    }

protected:
    void paintEvent(QPaintEvent *) override {
        using namespace pull_to_refresh;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const ThemeData &theme = kitTheme(owner_);
        const auto [top, bottom] = backdropColours(theme.isDark());
        QLinearGradient backdrop(0, 0, 0, height());
        backdrop.setColorAt(0, top);
        backdrop.setColorAt(1, bottom);
        p.fillRect(rect(), backdrop);

        const IndicatorLook look = owner_->look();
        if (!look.visible) return;
        const qreal circle = ScreenScale::scale(kCircle);
        const QFont font = ScreenScale::pixelFont(12, 600);
        const qreal textHeight = look.hintText.isEmpty() ? 0 : QFontMetricsF(font).height();
        const qreal column = (look.circle ? circle : 0) + (look.hintText.isEmpty() ? 0 : kTextGap + textHeight);
        qreal y = (height() - column) / 2;
        const qreal pv = look.progress;
        const bool refreshing = owner_->isRefreshing();
        if (look.circle) {
            const QPointF centre(width() / 2.0, y + circle / 2);
            const qreal r = circle / 2;
            p.save();
            p.setOpacity(look.circleOpacity);
            // The glows are drawn before the painter is turned, so their offsets stay put while
            // the logo spins. At full progress this one has blur 32 and spread 8.
            paintGlow(p, centre, r, withOpacity(look.accent, 0.5 * pv), 12 * pv + 20, 6 * pv + 2);
            const ColorScheme &s = theme.scheme;
            if (pv > 0.5 || refreshing)
                paintGlow(p, centre, r, withOpacity(s.secondary, 0.35 * pv), 28, 2, QPointF(-6, 3));
            if (pv > 0.7 || refreshing) {
                const QColor tertiary = s.tertiary.isValid() ? s.tertiary : s.secondary;
                paintGlow(p, centre, r, withOpacity(tertiary, 0.3 * pv), 24, 2, QPointF(6, -3));
            }
            const qreal logo = ScreenScale::scale(kLogo);
            // Moving the origin to the centre first makes the rotation and scale act about the
            // middle of the circle; the box and the clip are then laid out around (0, 0).
            p.translate(centre);
            p.rotate(look.logoRotation * 180 / std::numbers::pi);
            p.scale(look.logoScale, look.logoScale);
            const QRectF box(-logo / 2, -logo / 2, logo, logo);
            QPainterPath oval;
            oval.addEllipse(box);
            p.setClipPath(oval);
            const QImage &image = logoImage(int(std::ceil(logo * devicePixelRatioF())));
            if (!image.isNull()) {
                // Contained: the whole picture inside the square, centred.
                const QSizeF fitted = QSizeF(image.size()).scaled(box.size(), Qt::KeepAspectRatio);
                p.drawImage(QRectF(box.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted), image);
            }
            p.restore();
            y += circle;
        }
        if (!look.hintText.isEmpty()) {
            y += kTextGap;
            p.setOpacity(look.hintOpacity);
            p.setFont(font);
            p.setPen(look.hintColour);
            drawReadingText(p, QRectF(0, y, width(), textHeight), Qt::AlignHCenter | Qt::AlignTop, look.hintText);
        }
    }

private:
    // Keeps the picture decoded for one size until another is asked, as on a screen of a different
    // density. The size is noted even when reading fails, so a broken picture is read and reported
    // once per size change, not at every paint.
    const QImage &logoImage(int px) {
        if (px != decodedPx_) {
            QImageReader reader(image_);
            pinPictureFormat(reader);
            // Scales down while reading, never up: for 80 pixels a picture of 512 by 256 becomes
            // 80 by 40, while one no wider than 80 is read as stored.
            const QSize stored = reader.size();
            if (stored.isValid() && stored.width() > px)
                reader.setScaledSize(stored.scaled(QSize(px, px), Qt::KeepAspectRatio));
            decoded_ = reader.read();
            if (decoded_.isNull()) qWarning().noquote() << "[PullToRefresh] cannot decode" << image_;
            decodedPx_ = px;
        }
        return decoded_;
    }

    PullToRefresh *owner_;
    QString image_;
    QImage decoded_;
    int decodedPx_ = -1;
};

PullToRefresh::PullToRefresh(QWidget *child, RefreshAction onRefresh, const QString &image, QWidget *parent)
    : QWidget(parent), child_(child), onRefresh_(std::move(onRefresh)) {
    setObjectName(QStringLiteral("pull-to-refresh"));
    child->setParent(this);
    indicator_ = new PullIndicator(this, image);
    indicator_->hide();

    scrollArea_ = qobject_cast<QAbstractScrollArea *>(child);
    // A child that merely contains a scroll area is watched through the one found inside it; with
    // none, the child itself is watched. Pointer events arrive at the viewport, not at the scroll
    // area around it.
    if (!scrollArea_) scrollArea_ = child->findChild<QAbstractScrollArea *>();
    watched_ = scrollArea_ ? scrollArea_->viewport() : child;
    // So that a finger's touch reaches the filter; left unhandled, it goes on as the mouse
    // events Qt makes of it, and children still get their taps.
    watched_->setAttribute(Qt::WA_AcceptTouchEvents);
    watched_->installEventFilter(this);
    if (scrollArea_) {
        QScrollBar *bar = scrollArea_->verticalScrollBar();
        // Content that grows or shrinks can change the answer without a scroll, hence both
        // signals. The direct call sets the first value.
        const auto update = [this, bar] { atTop_ = bar->value() <= bar->minimum(); };
        connect(bar, &QScrollBar::valueChanged, this, update);
        connect(bar, &QScrollBar::rangeChanged, this, update);
        update();
    }

    // Ease out cubic, as the curve (0.215, 0.61) (0.355, 1).
    QEasingCurve easeOutCubic(QEasingCurve::BezierSpline);
    easeOutCubic.addCubicBezierSegment(QPointF(0.215, 0.61), QPointF(0.355, 1.0), QPointF(1.0, 1.0));
    return_ = new QVariantAnimation(this);
    return_->setStartValue(0.0);
    return_->setEndValue(1.0);
    return_->setEasingCurve(easeOutCubic);
    connect(return_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        if (return_->state() != QAbstractAnimation::Running) return;
        // The eased value places the pull between start and target: from 80 to 0, a value of 0.25
        // gives 80 - 20 = 60.
        setPull(returnFrom_ + value.toReal() * (returnTarget_ - returnFrom_));
    });
    // Reached when a move runs to its end, not when stop() cuts it short, so code that stops a
    // move releases its waiters itself. The exact target is set before the waiters are told.
    connect(return_, &QVariantAnimation::finished, this, [this] {
        setPull(returnTarget_);
        returnDone_.set(true);
    });

    spinner_ = new QVariantAnimation(this);
    spinner_->setStartValue(0.0);
    spinner_->setEndValue(1.0);
    spinner_->setLoopCount(-1);
    connect(spinner_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        if (spinner_->state() != QAbstractAnimation::Running) return;
        spin_ = value.toReal();
        indicator_->update();
    });

    // The backdrop follows the theme and the hint the language.
    new KitHooks(this, [this] { indicator_->update(); }, [this] { indicator_->update(); });
    placeChildren();
}

PullToRefresh::~PullToRefresh() {
    // Disconnected before stopping, so that neither animation calls back into a view being
    // destroyed.
    return_->disconnect(this);
    spinner_->disconnect(this);
    return_->stop();
    spinner_->stop();
    if (watched_) watched_->removeEventFilter(this);
    // A refresh waiting for the pull to come back resumes and sees the view gone.
    returnDone_.release();
}

bool PullToRefresh::isSpinning() const { return spinner_->state() == QAbstractAnimation::Running; }

pull_to_refresh::IndicatorLook PullToRefresh::look() const {
    const qreal circle = ScreenScale::scale(pull_to_refresh::kCircle);
    // The circle's size doubles as the pull at which it appears. Without strings the hint text
    // stays empty, and the painter then leaves out both the text and its space.
    auto look = pull_to_refresh::indicatorLook(pull_, refreshing_, spin_, kitTheme(this).scheme, circle,
                                               circle + pull_to_refresh::kTextBelowCircle);
    if (const auto strings = AppLocalizations::of(this)) look.hintText = hintText(look.hint, *strings);
    return look;
}

QSize PullToRefresh::sizeHint() const { return child_ ? child_->sizeHint() : QWidget::sizeHint(); }
QSize PullToRefresh::minimumSizeHint() const { return child_ ? child_->minimumSizeHint() : QWidget::minimumSizeHint(); }

void PullToRefresh::setPull(qreal pull) {
    if (pull == pull_) return;
    pull_ = pull;
    placeChildren();
}

void PullToRefresh::placeChildren() {
    // The child keeps its size and moves down; what passes the bottom is cut off.
    if (child_) child_->setGeometry(0, int(std::lround(pull_)), width(), height());
    // Rounded up where the child's offset goes to the nearest pixel: at 10.4 the child stands at
    // 10 and the indicator is 11 tall, so they overlap instead of leaving a gap. Raising the
    // indicator puts it on top there.
    const int area = int(std::ceil(pull_));
    indicator_->setGeometry(0, 0, width(), area);
    indicator_->setVisible(area > 0);
    indicator_->raise();
    indicator_->update();
}

void PullToRefresh::resizeEvent(QResizeEvent *) { placeChildren(); }

// Starts from wherever the pull is now, so a move can be redirected midway without a jump. The
// fresh result has to be in place before start(), as a move of zero duration can finish inside it.
SharedResult<bool> PullToRefresh::movePullTo(qreal target) {
    return_->stop();
    // A move that another one takes over ends for its waiter where it stopped.
    returnDone_.release();
    returnDone_ = SharedResult<bool>();
    returnFrom_ = pull_;
    returnTarget_ = target;
    return_->setDuration(int(Timings::current().pullReturn.count()));
    return_->start();
    return returnDone_;
}

QCoro::Task<void> PullToRefresh::animatePullTo(qreal target) {
    auto done = movePullTo(target);
    // Also resumes when a later move or a drag takes over, so the pull need not be at the target
    // afterwards.
    co_await done.wait();
}

QCoro::Task<void> PullToRefresh::refresh() {
    const QPointer<PullToRefresh> self(this);
    // A copy in this frame: a capturing coroutine lambda must outlive its coroutine, and
    // the view may go while the refresh runs.
    const RefreshAction action = onRefresh_;
    // Set first, because it makes pointerDown() and pointerMove() leave the pull alone while the
    // refresh holds it.
    refreshing_ = true;
    indicator_->update();
    // Not awaited: the pull settles at the hold height while the action already runs.
    movePullTo(pull_to_refresh::kHold);
    spin_ = 0;
    spinner_->setDuration(int(Timings::current().pullSpin.count()));
    spinner_->start();

    // A failure is kept until the view has closed, then thrown to whoever awaits this. The closing
    // move cannot be awaited inside the handler, since C++ forbids co_await there.
    std::exception_ptr failure;
    try {
        if (action) co_await action();
    } catch (...) {
        failure = std::current_exception();
    }

    if (self) {
        spinner_->stop();
        spin_ = 0;
        auto back = movePullTo(0);
        co_await back.wait();
    }
    if (self) {
        // Cleared after the closing move, so no new drag can start while the view is still
        // springing back.
        refreshing_ = false;
        indicator_->update();
    }
    if (failure) std::rethrow_exception(failure);
}

// --- pointers ------------------------------------------------------------------------

void PullToRefresh::pointerDown(Pointer pointer, qreal y) {
    // One pointer owns the gesture; a second finger is ignored until the first is lifted or
    // cancelled. Nothing moves yet, as the press may be a tap or a plain scroll.
    if (refreshing_ || activePointer_) return;
    activePointer_ = pointer;
    dragStartY_ = y;
    dragging_ = false;
}

void PullToRefresh::pointerMove(Pointer pointer, qreal y) {
    if (!activePointer_ || *activePointer_ != pointer || refreshing_) return;
    // atTop_ is checked at each move, so a press that first scrolls the content to its top can
    // turn into a pull. Resetting the start keeps the child from jumping: if the threshold were
    // 10, a press at 100 would start pulling at 112, and a move to 132 would count as 20.
    if (!dragging_ && atTop_ && y - dragStartY_ > pull_to_refresh::kStartThreshold) {
        dragging_ = true;
        dragStartY_ = y;  // the pull counts from here
        // A pull still springing back from an earlier drag is taken over by this one.
        if (return_->state() == QAbstractAnimation::Running) {
            return_->stop();
            returnDone_.release();
        }
    }
    if (!dragging_) return;
    const qreal travel = y - dragStartY_;
    if (travel > 0) setPull(pull_to_refresh::pullForTravel(travel));
}

void PullToRefresh::pointerUp(Pointer pointer) {
    if (!activePointer_ || *activePointer_ != pointer) return;
    activePointer_.reset();
    if (!dragging_) return;
    dragging_ = false;
    // A refresh that began during the drag already controls the pull.
    if (refreshing_) return;
    // The coroutine runs detached, as an event handler cannot await it.
    if (pull_ >= pull_to_refresh::kTrigger)
        detached(QStringLiteral("PullToRefresh"), refresh());
    else if (pull_ > 0)
        movePullTo(0);
}

void PullToRefresh::pointerCancel(Pointer pointer) {
    if (!activePointer_ || *activePointer_ != pointer) return;
    activePointer_.reset();
    dragging_ = false;
    // A cancelled gesture springs back however far it got and does not refresh.
    if (pull_ > 0 && !refreshing_) movePullTo(0);
}

void PullToRefresh::handleMouse(QEvent *event) {
    auto *mouse = static_cast<QMouseEvent *>(event);
    const Pointer pointer{mouse->pointingDevice(), mouse->points().isEmpty() ? 0 : mouse->point(0).id()};
    // Global, because the watched widget moves down with the pull: a local position would shrink
    // as the child follows the pointer.
    const qreal y = mouse->globalPosition().y();
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (mouse->button() != Qt::LeftButton) return;
        // A finger whose touch events nobody took goes on as mouse events: the same pointer.
        if (activePointer_ && mouse->source() != Qt::MouseEventNotSynthesized &&
            activePointer_->device == pointer.device && pointer.device &&
            pointer.device->type() == QInputDevice::DeviceType::TouchScreen) {
            // Takes over the identity alone and keeps the drag's start and state. pointerDown()
            // would refuse this press while a pointer is active, and mouse moves under another id
            // would then match nothing.
            activePointer_ = pointer;
            return;
        }
        pointerDown(pointer, y);
        return;
    case QEvent::MouseMove:
        if (mouse->buttons() & Qt::LeftButton) pointerMove(pointer, y);
        return;
    case QEvent::MouseButtonRelease:
        if (mouse->button() == Qt::LeftButton) pointerUp(pointer);
        return;
    default:
        return;
    }
}

void PullToRefresh::handleTouch(QEvent *event) {
    auto *touch = static_cast<QTouchEvent *>(event);
    if (event->type() == QEvent::TouchCancel) {
        // A cancel is matched by device, not by point, so it ends the gesture whichever finger of
        // that device holds it.
        if (activePointer_ && activePointer_->device == touch->pointingDevice()) pointerCancel(*activePointer_);
        return;
    }
    // Each point is passed on, and the checks in the pointer methods pick out the one that owns
    // the gesture.
    for (const QEventPoint &point : touch->points()) {
        const Pointer pointer{touch->pointingDevice(), point.id()};
        switch (point.state()) {
        case QEventPoint::State::Pressed: pointerDown(pointer, point.globalPosition().y()); break;
        case QEventPoint::State::Updated: pointerMove(pointer, point.globalPosition().y()); break;
        case QEventPoint::State::Released: pointerUp(pointer); break;
        default: break;
        }
    }
}

bool PullToRefresh::eventFilter(QObject *watched, QEvent *event) {
    if (watched == watched_) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease: handleMouse(event); break;
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel: handleTouch(event); break;
        default: break;
        }
    }
    // Watching only: the child handles every event as before.
    return QWidget::eventFilter(watched, event);
}

}  // namespace orvo
