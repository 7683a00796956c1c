/*
 * Draws a round connect button whose disc pulses in transitional states and eases to a new size
 * when its room changes. Inputs arrive through setInputs, which derives the visual state that the
 * pose, the pulse, the label and the painting follow. The shown diameter times the pulse scale
 * gives discRect, and layoutLayers places the pose, the label and the ink from it on each tick of
 * either animation. The label runs an animation of its own that cross-fades its texts and carries
 * the pill's height and border from the shown values to the new ones.
 */
#include "app/screens/connect/connect_button.h"

#include "app/screens/connect/connection_pose_view.h"
#include "app/screens/screen_environment.h"
#include "app/service/core/timings.h"
#include "app/shell/kit_support.h"
#include "app/shell/screen_scale.h"
#include "app/shell/text_label.h"
#include "app/shell/theme.h"

#include <QtCore/QEasingCurve>
#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QRegion>
#include <QtGui/QTextLayout>

#include <algorithm>
#include <cmath>

namespace orvo {

namespace {

using State = OrvoConnectionVisualState;

const QColor kShadowColour(0x07, 0x5F, 0x59);
const QColor kGlowColour(0x54, 0xD2, 0xC6);
const QColor kHighlightColour(0x54, 0xD2, 0xC6);

bool finite(qreal x) { return std::isfinite(x); }

QEasingCurve cubic(qreal x1, qreal y1, qreal x2, qreal y2) {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // One segment from (0,0) to (1,1), so the two given points are the control points of an
    // ordinary cubic timing curve.
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return curve;
}

const QEasingCurve &pulseCurve() {
    static const QEasingCurve curve = cubic(0.42, 0, 0.58, 1);
    return curve;
}

// A round shadow: the colour at `opacity` over the disc, fading out `blur` beyond it.
void paintRoundShadow(QPainter &p, QPointF centre, qreal radius, qreal blur, QColor colour, qreal opacity) {
    if (radius <= 0 || blur <= 0) return;
    const qreal outer = radius + blur;
    QRadialGradient g(centre, outer);
    QColor inner = colour;
    inner.setAlphaF(opacity);
    QColor clear = colour;
    clear.setAlphaF(0);
    g.setColorAt(0, inner);
    // The fade begins half a blur inside the edge. With radius 100 and blur 16 the gradient
    // reaches 116, holds full opacity up to 92 (stop 0.793) and is clear at 116.
    g.setColorAt(std::clamp((radius - blur * 0.5) / outer, 0.0, 1.0), inner);
    g.setColorAt(1, clear);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(centre, outer, outer);
}

QLinearGradient discGradient(const QRectF &disc, State state) {
    const auto &look = connect_button::lookOf(state);
    QLinearGradient g(disc.topLeft(), disc.bottomRight());
    g.setColorAt(0, look.gradient[0]);
    g.setColorAt(0.5, look.gradient[1]);
    g.setColorAt(1, look.gradient[2]);
    return g;
}

// At most two lines of `text` in `width`, the second one ending in an ellipsis when
// the text goes on.
QStringList twoLines(const QString &text, const QFont &font, qreal width) {
    QStringList lines;
    if (text.isEmpty() || width <= 0) return lines;
    QTextLayout layout(text, font);
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    // Counts the characters placed so far; if it stays short of the text's length after two lines,
    // the rest did not fit.
    int consumed = 0;
    while (lines.size() < 2) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
        consumed = line.textStart() + line.textLength();
    }
    layout.endLayout();
    if (consumed < text.size() && !lines.isEmpty()) {
        // The whole remainder is joined to the last line and elidedText cuts it to the width. The
        // space replaces the one that trimming took off at the line break.
        lines.last() = QFontMetricsF(font).elidedText(lines.last() + u' ' + text.mid(consumed), Qt::ElideRight, width);
    }
    return lines;
}

// Both the measuring and the painting take their font from here, so the pill's height agrees with
// the lines drawn in it.
QFont labelFont() {
    QFont font = ScreenScale::pixelFont(ScreenScale::font(18), 800);
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.2);
    return font;
}

}  // namespace

namespace connect_button {

qreal diameter(qreal maxWidth, qreal maxHeight, QSizeF window, bool outsideHarness, qreal harnessInset) {
    if (!outsideHarness)
        return std::clamp(std::min(window.width() - harnessInset, kHarnessDiameter), kMinDiameter, kHarnessDiameter);
    const qreal width = finite(maxWidth) ? maxWidth : window.width();
    const qreal height =
        finite(maxHeight) ? maxHeight : std::clamp(window.height() - kHeightReserve, kMinDiameter, kMaxDiameter);
    return std::max<qreal>(0, std::min({width, height, kMaxDiameter}));
}

// Progress is clamped and eased before it is mapped, so 0 gives the low scale and 1 the high one.
// The curve is symmetric, so 0.5 gives the point midway between them.
qreal pulseScale(qreal t) {
    const qreal eased = pulseCurve().valueForProgress(std::clamp(t, 0.0, 1.0));
    return kPulseLow + (kPulseHigh - kPulseLow) * eased;
}

}  // namespace connect_button

// --- label ---------------------------------------------------------------------------

// One text of the label; it fades while the label cross-fades to another.
class ConnectButtonLabelText : public QWidget {
public:
    // The key becomes the object name, which setContent compares to tell whether the text has to
    // be replaced.
    ConnectButtonLabelText(const QString &key, const QString &text, QWidget *parent)
        : QWidget(parent), text_(text) {
        setObjectName(key);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    const QString &text() const { return text_; }
    qreal opacity = 1;
    QColor colour;

protected:
    void paintEvent(QPaintEvent *) override {
        if (opacity <= 0) return;
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setOpacity(std::clamp(opacity, 0.0, 1.0));
        const QFont font = labelFont();
        p.setFont(font);
        p.setPen(colour);
        const QStringList lines = twoLines(text_, font, width());
        const QFontMetricsF metrics(font);
        const qreal lineHeight = metrics.height();
        // Centres the block of one or two lines vertically.
        qreal y = (height() - lineHeight * lines.size()) / 2;
        for (const QString &line : lines) {
            drawReadingText(p, QRectF(0, y, width(), lineHeight), Qt::AlignCenter, line);
            y += lineHeight;
        }
    }

private:
    QString text_;
};

// The pill near the disc's bottom edge. It takes the room the button gives it and draws
// the pill, anchored at the bottom, at the height its text needs; the height and the
// border follow a change over the label time, and the text cross-fades.
class ConnectButtonLabel : public QWidget {
public:
    explicit ConnectButtonLabel(QWidget *parent) : QWidget(parent) {
        setObjectName(QStringLiteral("connect-button-label"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Runs a plain progress from 0 to 1; step() derives the colour, the height and the
        // opacities from it.
        change_ = new QVariantAnimation(this);
        change_->setStartValue(0.0);
        change_->setEndValue(1.0);
        connect(change_, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { step(v.toReal()); });
    }

    QWidget *currentText() const { return current_; }

    // The diameter sets the paddings; the key decides whether the text cross-fades.
    void setContent(const QString &key, const QString &title, const QColor &accent, qreal diameter,
                    const QColor &fill, const QColor &textColour) {
        diameter_ = diameter;
        title_ = title;
        fill_ = fill;
        textColour_ = textColour;
        const bool first = !current_;
        if (first || current_->objectName() != key) {
            // Texts still fading from an earlier change are dropped at once, so only the text just
            // replaced fades out.
            for (const auto &old : leaving_)
                if (old) old->deleteLater();
            leaving_.clear();
            if (current_) leaving_ << current_;
            current_ = new ConnectButtonLabelText(key, title, this);
            current_->colour = textColour;
            current_->show();
        }
        const qreal height = pillHeightFor(title);
        // With nothing to fade from, the first content goes straight to its end state.
        if (first) {
            accentFrom_ = accentTo_ = accent;
            heightFrom_ = heightTo_ = height;
            current_->opacity = 1;
            step(1);
            return;
        }
        // Starts from what is on screen rather than from the old target, so a change that
        // interrupts another one does not jump.
        accentFrom_ = shownAccent_;
        heightFrom_ = shownHeight_;
        accentTo_ = accent;
        heightTo_ = height;
        change_->stop();
        // The duration is at least one millisecond, even for a timing of zero.
        change_->setDuration(int(std::max<qint64>(1, Timings::current().connectLabelFade.count())));
        if (!leaving_.isEmpty()) current_->opacity = 0;
        change_->start();
        // Puts the starting values in place now, including the geometry of a newly made text.
        step(0);
    }

    // The button moved or resized the room: the paddings and the text's height follow.
    void relayout(qreal diameter) {
        diameter_ = diameter;
        heightTo_ = pillHeightFor(title_);
        // At rest the height snaps to the new value. During a change only the target moves, and
        // the following steps carry the shown height to it. The button's pulse calls this for each
        // frame, so the snap keeps the pill in step with the disc.
        if (change_->state() != QAbstractAnimation::Running) shownHeight_ = heightFrom_ = heightTo_;
        layoutTexts();
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        if (shownHeight_ <= 0) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF pill = pillRect();
        const qreal radius = pill.height() / 2;
        // The border is 0.4 percent of the diameter but at least one pixel: 1.6 at 400, and 1 at
        // 200, where the share would be 0.8.
        p.setPen(QPen(shownAccent_, std::max<qreal>(1, diameter_ * 0.004)));
        p.setBrush(fill_);
        p.drawRoundedRect(pill.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }

private:
    qreal padX() const { return 0.045 * diameter_; }
    qreal padY() const { return 0.021 * diameter_; }
    qreal pillHeightFor(const QString &title) const {
        const QFont font = labelFont();
        // An empty title yields no lines, yet the pill keeps the height of one.
        const int lines = std::max<int>(1, int(twoLines(title, font, width() - 2 * padX()).size()));
        return lines * QFontMetricsF(font).height() + 2 * padY();
    }
    QRectF pillRect() const {
        // The pill sits at the bottom of its room and is never taller than it; a shorter pill
        // leaves the space above it empty.
        const qreal h = std::min<qreal>(shownHeight_, height());
        return QRectF(0, height() - h, width(), h);
    }
    void step(qreal t) {
        shownAccent_ = lerpColour(accentFrom_, accentTo_, t);
        shownHeight_ = heightFrom_ + (heightTo_ - heightFrom_) * t;
        // Without a text on its way out the current one stays fully opaque, so a change of colour
        // or height alone does not make it blink.
        if (current_) current_->opacity = leaving_.isEmpty() ? 1 : t;
        for (const auto &old : leaving_)
            if (old) old->opacity = 1 - t;
        // At the end the old texts are let go. The list holds guarded pointers, which turn null if
        // a text is deleted elsewhere, hence the checks in each loop.
        if (t >= 1) {
            for (const auto &old : leaving_)
                if (old) old->deleteLater();
            leaving_.clear();
        }
        layoutTexts();
        update();
        if (current_) current_->update();
    }
    void layoutTexts() {
        const QRectF inner = pillRect().adjusted(padX(), padY(), -padX(), -padY());
        // The old and new texts share one rectangle, so they fade over each other in place.
        const QRect r = inner.toAlignedRect();
        if (current_) {
            current_->colour = textColour_;
            current_->setGeometry(r);
        }
        for (const auto &old : leaving_)
            if (old) old->setGeometry(r);
    }

    QVariantAnimation *change_;
    QPointer<ConnectButtonLabelText> current_;
    QList<QPointer<ConnectButtonLabelText>> leaving_;
    qreal diameter_ = 0;
    QString title_;
    QColor fill_;
    QColor textColour_;
    QColor accentFrom_, accentTo_, shownAccent_;
    qreal heightFrom_ = 0, heightTo_ = 0, shownHeight_ = 0;
};

// The top layer over the disc: the press and hover tints and a rim in the state's
// gradient, which also gives the round clip of the pose a smooth edge.
class ConnectButtonInk : public QWidget {
public:
    explicit ConnectButtonInk(ConnectButton *button) : QWidget(button), button_(button) {
        setObjectName(QStringLiteral("connect-button-ink"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF disc = QRectF(rect());
        const bool enabled = button_->inputs().enabled;
        // Hover gives a faint tint. Pressing gives a stronger one with a thin white layer on top,
        // and a disabled button shows neither.
        if (enabled && (button_->isDown() || button_->underMouse())) {
            QColor highlight = kHighlightColour;
            highlight.setAlphaF(button_->isDown() ? 0.22 : 0.10);
            p.setPen(Qt::NoPen);
            p.setBrush(highlight);
            p.drawEllipse(disc);
            if (button_->isDown()) {
                p.setBrush(QColor(255, 255, 255, int(std::lround(0.08 * 255))));
                p.drawEllipse(disc);
            }
        }
        const qreal rim = std::max<qreal>(2, disc.width() * 0.012);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QBrush(discGradient(disc, button_->visualState())), rim));
        // The pen is centred on its path, so an inset of half its width puts the rim's outer edge
        // on the disc's edge. A disc 300 wide has a rim of 3.6; the floor of 2 holds below about
        // 167.
        p.drawEllipse(disc.adjusted(rim / 2, rim / 2, -rim / 2, -rim / 2));
    }

private:
    ConnectButton *button_;
};

// --- button --------------------------------------------------------------------------

ConnectButton::ConnectButton(QWidget *parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("connect-button"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    pulse_ = new QVariantAnimation(this);
    // Forward and back without end: 0 -> 1 -> 0 in two controller lengths.
    pulse_->setStartValue(0.0);
    pulse_->setKeyValueAt(0.5, 1.0);
    pulse_->setEndValue(0.0);
    pulse_->setLoopCount(-1);
    connect(pulse_, &QVariantAnimation::valueChanged, this, [this] { layoutLayers(); });

    resize_ = new QVariantAnimation(this);
    resize_->setEasingCurve(QEasingCurve::Linear);
    connect(resize_, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        shown_ = v.toReal();
        layoutLayers();
    });

    // Siblings stack in the order they are created: the pose lowest, then the label, then the ink.
    // All three let the mouse through, so hover and clicks reach the button.
    pose_ = new ConnectionPoseView(this);
    pose_->setAttribute(Qt::WA_TransparentForMouseEvents);
    label_ = new ConnectButtonLabel(this);
    ink_ = new ConnectButtonInk(this);

    connect(this, &QAbstractButton::clicked, this, [this] {
        if (!inputs_.enabled || !onTap_) return;
        // The action may hand this button new inputs (and a new action) while it runs.
        const std::function<void()> action = onTap_;
        action();
    });

    // Has to follow the creation of the layers and both animations, because a resting pulse calls
    // layoutLayers, which uses the pose, the label and the ink.
    synchronisePulse();
    new KitHooks(this, [this] { applyTheme(); });
}

ConnectButton::~ConnectButton() = default;

// Stores the inputs and the state before anything reads them: the pulse, the theme pass and the
// accessible name all work from these members. The pulse is looked at again only on the first call
// or when the status or the busy flag changes, so a new title alone leaves it alone.
void ConnectButton::setInputs(const ConnectButtonInputs &inputs, std::function<void()> onTap) {
    const bool resync = !inputsSet_ || inputs.status != inputs_.status || inputs.busy != inputs_.busy;
    inputsSet_ = true;
    inputs_ = inputs;
    // A disabled button keeps no action at all, so the one from earlier inputs is released here.
    onTap_ = inputs.enabled ? std::move(onTap) : std::function<void()>();
    state_ = connect_button::visualStateOf(inputs.status, inputs.busy);
    setEnabled(inputs.enabled);
    pose_->setVisualState(state_);
    if (resync) synchronisePulse();
    applyTheme();
    updateAccessibility();
}

bool ConnectButton::isPulsing() const { return pulse_->state() == QAbstractAnimation::Running; }

qreal ConnectButton::currentScale() const {
    return connect_button::pulseScale(isPulsing() ? pulse_->currentValue().toReal() : 0.0);
}

QWidget *ConnectButton::labelText() const { return label_->currentText(); }

QSize ConnectButton::sizeHint() const {
    const int side = int(connect_button::kHarnessDiameter);
    return {side, side};
}

// Allows a layout to shrink the button freely; the disc's size then follows from the room in
// updateTarget.
QSize ConnectButton::minimumSizeHint() const { return {0, 0}; }

void ConnectButton::synchronisePulse() {
    if (connect_button::isTransitional(state_)) {
        // Going from one transitional state to another keeps the running pulse, without a jump
        // back to its start.
        if (pulse_->state() == QAbstractAnimation::Running) return;
        // One loop covers the way out and back, so a pulse timing of 1000 ms makes a loop of 2000
        // ms.
        pulse_->setDuration(int(std::max<qint64>(1, 2 * Timings::current().connectPulse.count())));
        pulse_->start();
    } else {
        pulse_->stop();
        // Rest at the controller's start: the smallest scale.
        pulse_->setCurrentTime(0);
        layoutLayers();
    }
}

void ConnectButton::updateTarget() {
    const QWidget *top = window();
    const QSizeF windowSize = top ? QSizeF(top->size()) : QSizeF(size());
    const qreal target = connect_button::diameter(width(), height(), windowSize, isOutsideTestHarness(),
                                                  ScreenScale::scale(connect_button::kHarnessInset));
    // qFuzzyCompare is unreliable near zero, so both sides are shifted by one. An unchanged target
    // returns here and leaves a running resize undisturbed.
    if (qFuzzyCompare(target + 1, target_ + 1) && shown_ > 0) return;
    target_ = target;
    // A button that has no size yet, or is not on screen, takes the target at once; only a visible
    // one eases to it.
    if (shown_ <= 0 || !isVisible()) {
        resize_->stop();
        shown_ = target_;
        layoutLayers();
        return;
    }
    resize_->stop();
    resize_->setDuration(int(std::max<qint64>(1, Timings::current().connectButtonResize.count())));
    // Starts from the diameter on screen, so a target that changes halfway through a resize
    // continues smoothly.
    resize_->setStartValue(shown_);
    resize_->setEndValue(target_);
    resize_->start();
}

// The one source for the disc's place: painting, hit testing and the layers all use it, so they
// agree at each moment of the pulse.
QRectF ConnectButton::discRect() const {
    const qreal d = shown_ * currentScale();
    return QRectF((width() - d) / 2, (height() - d) / 2, d, d);
}

void ConnectButton::layoutLayers() {
    const QRectF disc = discRect();
    const QRect box = disc.toAlignedRect();
    pose_->setGeometry(box);
    // A mask is in the widget's own coordinates, so the ellipse starts at (0,0) and not at the
    // box's position.
    if (!box.isEmpty()) pose_->setMask(QRegion(QRect(QPoint(0, 0), box.size()), QRegion::Ellipse));
    ink_->setGeometry(box);

    const qreal d = disc.width();
    const QFont font = labelFont();
    // Room for two lines and the pill's vertical padding. The factor 0.021 matches the label's
    // padY(); if it were smaller here, a two-line pill would be cut to the room.
    const qreal maxHeight = 2 * QFontMetricsF(font).height() + 2 * 0.021 * d;
    // On a disc 300 wide the label is inset 51 on each side, leaving 198, and ends 16.5 above the
    // disc's bottom.
    const qreal left = disc.left() + 0.17 * d;
    const qreal right = disc.right() - 0.17 * d;
    const qreal bottom = disc.bottom() - 0.055 * d;
    const QRect labelBox = QRectF(left, bottom - maxHeight, std::max<qreal>(0, right - left), maxHeight).toAlignedRect();
    label_->setGeometry(labelBox);
    // The pill's ends run past the disc near its bottom: it is cut by the circle like the
    // pose, and the ink's rim smooths both cuts.
    if (!box.isEmpty()) label_->setMask(QRegion(box.translated(-labelBox.topLeft()), QRegion::Ellipse));
    // Comes after the geometry, since the wrapping that decides the pill's height uses the label's
    // new width.
    label_->relayout(d);
    update();
}

// Serves both theme changes and new inputs: setInputs ends up here to hand the label its title.
void ConnectButton::applyTheme() {
    const ThemeData &theme = kitTheme(this);
    dark_ = theme.isDark();
    const QColor fill = withOpacity(theme.scheme.surface, 0.9);
    const QColor text = theme.scheme.onSurface;
    // The key joins state and title, so the text cross-fades when either changes, even if the new
    // state has the same title.
    const QString key = stateName(state_) + u'-' + inputs_.title;
    label_->setContent(key, inputs_.title, connect_button::lookOf(state_).accent, shown_ * currentScale(), fill, text);
    update();
    ink_->update();
}

void ConnectButton::updateAccessibility() {
    // paintEvent does not draw this text; the visible title is the label's.
    setText(inputs_.title);
    setAccessibleName(inputs_.title + QStringLiteral(". ") + inputs_.subtitle);
}

void ConnectButton::paintEvent(QPaintEvent *) {
    const QRectF disc = discRect();
    if (disc.width() <= 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = disc.center();
    const qreal r = disc.width() / 2;
    // The shadows go under the disc, which covers their inner part. With a radius of 150 the glow
    // reaches 24 beyond the edge, and the dark shadow sits 9 lower with a blur of 18.
    if (state_ == State::connected) paintRoundShadow(p, centre, r, r * 0.16, kGlowColour, 0.35);
    paintRoundShadow(p, centre + QPointF(0, r * 0.06), r, r * 0.12, kShadowColour, dark_ ? 0.42 : 0.16);
    p.setPen(Qt::NoPen);
    p.setBrush(discGradient(disc, state_));
    p.drawEllipse(disc);
}

void ConnectButton::resizeEvent(QResizeEvent *event) {
    QAbstractButton::resizeEvent(event);
    updateTarget();
    // Needed even when the target is unchanged: the disc is centred in the widget, so a new size
    // moves it.
    layoutLayers();
}

// Compares squared distances from the centre, so the corners around the disc do not react. The
// radius includes the pulse.
bool ConnectButton::hitButton(const QPoint &pos) const {
    const QRectF disc = discRect();
    const QPointF d = QPointF(pos) - disc.center();
    const qreal r = disc.width() / 2;
    return d.x() * d.x() + d.y() * d.y() <= r * r;
}

bool ConnectButton::event(QEvent *event) {
    const bool handled = QAbstractButton::event(event);
    switch (event->type()) {
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::EnabledChange:
        // The ink's tint depends on hover, press and the enabled flag, so it is repainted whenever
        // one of them may have changed.
        ink_->update();
        break;
    case QEvent::Show:
        // The window's size also feeds the target and may have changed while the button was
        // hidden, without resizing it.
        updateTarget();
        break;
    default:
        break;
    }
    return handled;
}

}  // namespace orvo
