/*
 * Paints and runs the kit's main button and its back button, both drawn by hand over
 * QAbstractButton, which supplies the press and focus state. Fill and ink are read from the theme
 * while painting, so a theme change needs little more than a repaint. A press ends in clicked(),
 * where the handler connected in the constructor fires the haptic and then a copy of the stored
 * callback. The main button's loading flag blocks that path for mouse, keys and clicked() alike,
 * and swaps the label for a child spinner that is placed by hand.
 */
#include "app/shell/action_button.h"

#include "app/shell/haptics.h"
#include "app/shell/kit_support.h"
#include "app/shell/loading_spinner.h"
#include "app/shell/screen_scale.h"
#include "app/shell/text_label.h"
#include "app/shell/theme.h"

#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>

#include <cmath>

namespace orvo {

namespace {

const Glyph kArrowLeft{Glyph::fontAwesome, 0xF060};

QFont glyphFont(const Glyph &glyph, qreal size) {
    QFont font(glyph.family);
    font.setPixelSize(std::max(1, int(std::lround(size))));
    return font;
}

}  // namespace

ActionButton::ActionButton(const QString &label, qreal height, QWidget *parent)
    : QAbstractButton(parent), designHeight_(height) {
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(int(std::lround(ScreenScale::scale(designHeight_))));
    setFont(ScreenScale::pixelFont(ScreenScale::font(16), 600));
    const qreal spinnerSize = ScreenScale::scale(20);
    spinner_ = new LoadingSpinner(spinnerSize, 2, {}, this);
    spinner_->setObjectName(QStringLiteral("action-button-spinner"));
    // Hidden explicitly, so that showing the button does not show the spinner with it; setLoading
    // is what reveals it.
    spinner_->hide();
    connect(this, &QAbstractButton::clicked, this, [this] {
        // click() called from code reaches this handler without passing hitButton or the key
        // handlers, so loading is checked here as well.
        if (loading_ || !isEnabled()) return;
        selectionHaptic();
        // Copied: the action may take the button down.
        const auto run = onPressed_;
        // Turns null if the callback destroys the button; triggered() is then skipped instead of
        // being emitted on a dead object.
        QPointer<ActionButton> self(this);
        if (run) run();
        if (self) emit triggered();
    });
    // applyTheme dereferences spinner_, so the hooks are installed after the spinner exists.
    new KitHooks(this, [this] { applyTheme(); });
}

void ActionButton::setLoading(bool loading) {
    if (loading == loading_) return;
    loading_ = loading;
    // Lets go of a button held down as loading starts: the key release is ignored while loading,
    // so the button would otherwise stay down afterwards.
    setDown(false);
    spinner_->setVisible(loading_);
    setCursor(loading_ ? Qt::ArrowCursor : Qt::PointingHandCursor);
    placeSpinner();
    update();
}

void ActionButton::setGlyph(std::optional<Glyph> glyph) {
    glyph_ = std::move(glyph);
    // The glyph is part of sizeHint, so the layout has to ask for the width again.
    updateGeometry();
    update();
}

void ActionButton::setDesignHeight(qreal height) {
    designHeight_ = height;
    // The resize that follows centres the spinner again through resizeEvent.
    setFixedHeight(int(std::lround(ScreenScale::scale(designHeight_))));
}

QColor ActionButton::fill() const {
    const QColor primary = kitTheme(this).scheme.primary;
    return loading_ || !isEnabled() ? withOpacity(primary, 0.5) : primary;
}

// The spinner keeps its own colour and must be told; the rest is looked up at the next paint.
void ActionButton::applyTheme() {
    spinner_->setColour(kitTheme(this).scheme.onPrimary);
    update();
}

QSize ActionButton::sizeHint() const {
    const QFontMetricsF fm(font());
    // With text 100 wide and sizes left unscaled, this gives 100 + 48 = 148, and a glyph adds 15 +
    // 8 for 171. The gap of 8 is not scaled, here or in paintEvent.
    qreal w = fm.horizontalAdvance(text()) + 2 * ScreenScale::scale(24);
    if (glyph_) w += ScreenScale::icon(15) + 8;
    return {int(std::ceil(w)), height()};
}

// A layout may narrow the button to a square; paintEvent then elides the label.
QSize ActionButton::minimumSizeHint() const { return {height(), height()}; }

void ActionButton::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal radius = ScreenScale::radius(12);
    const QRectF r = rect();
    const ColorScheme &s = kitTheme(this).scheme;
    p.setPen(Qt::NoPen);
    p.setBrush(fill());
    p.drawRoundedRect(r, radius, radius);
    if (loading_) return;  // the spinner alone
    if (isEnabled() && (isDown() || underMouse() || hasFocus())) {
        p.setBrush(withOpacity(s.onPrimary, isDown() ? 0.12 : 0.08));
        p.drawRoundedRect(r, radius, radius);
    }
    const QFontMetricsF fm(font());
    const qreal glyphSize = glyph_ ? ScreenScale::icon(15) : 0;
    const qreal gap = glyph_ ? 8 : 0;
    // Padding is 16 a side here against 24 in sizeHint, so a button at its hinted width never
    // elides: 171 - 32 - 15 - 8 leaves 116 for a text of 100. The floor of 0 covers a button
    // narrower than its padding.
    const qreal room = std::max<qreal>(0, r.width() - 2 * ScreenScale::scale(16) - glyphSize - gap);
    const QString label = fm.elidedText(text(), Qt::ElideRight, room);
    const qreal textWidth = fm.horizontalAdvance(label);
    const qreal total = glyphSize + gap + textWidth;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // Glyph, gap and label are centred as one group. In a width of 300 with a glyph of 15 and text
    // of 77, the total is 100 and x is 100: left to right, the glyph sits at 100 and the text at
    // 123; right to left, the text sits at 100 and the glyph at 185.
    qreal x = (r.width() - total) / 2;
    p.setPen(s.onPrimary);
    if (glyph_) {
        const qreal gx = rtl ? x + textWidth + gap : x;
        p.setFont(glyphFont(*glyph_, glyphSize));
        p.drawText(QRectF(gx, 0, glyphSize, r.height()), Qt::AlignCenter, glyph_->text());
        if (!rtl) x += glyphSize + gap;
    }
    p.setFont(font());
    drawReadingText(p, QRectF(x, 0, textWidth + 1, r.height()), Qt::AlignCenter, label);
}

void ActionButton::resizeEvent(QResizeEvent *event) {
    QAbstractButton::resizeEvent(event);
    placeSpinner();
}

void ActionButton::placeSpinner() {
    const QSize size = spinner_->sizeHint();
    spinner_->setGeometry((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height());
}

void ActionButton::changeEvent(QEvent *event) {
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) update();
}

// Mouse presses are tested here, so while loading they miss the button.
bool ActionButton::hitButton(const QPoint &pos) const { return !loading_ && QAbstractButton::hitButton(pos); }

void ActionButton::keyPressEvent(QKeyEvent *event) {
    if (loading_) {
        // An ignored key event goes on to the parent widget, so dialog-level keys still work while
        // loading.
        event->ignore();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void ActionButton::keyReleaseEvent(QKeyEvent *event) {
    if (loading_) {
        event->ignore();
        return;
    }
    QAbstractButton::keyReleaseEvent(event);
}

// ---------------------------------------------------------------------------------------

RoundBackButton::RoundBackButton(std::function<void()> onTap, QWidget *parent)
    : QAbstractButton(parent), onTap_(std::move(onTap)) {
    setObjectName(QStringLiteral("round-back-button"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] {
        lightHaptic();
        // A copy, so the callback may replace onTap_ or delete the button while it runs; no member
        // is touched afterwards.
        const auto run = onTap_;
        if (run) run();
    });
    new KitHooks(this, [this] { update(); });
}

// The box, and room around it for its shadow.
QSize RoundBackButton::sizeHint() const {
    // Unscaled, the box is 15 + 2 * 12 = 39 and the shadow room adds 4 a side, for a side of 47.
    // paintEvent takes the same shadow room off again, so the two values must change together.
    const qreal box = ScreenScale::icon(15) + ScreenScale::all(12).left() * 2;
    const qreal shadow = ScreenScale::scale(4);
    const int side = int(std::ceil(box + 2 * shadow));
    return {side, side};
}

void RoundBackButton::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ColorScheme &s = kitTheme(this).scheme;
    const qreal shadow = ScreenScale::scale(4);
    const QRectF box = QRectF(rect()).adjusted(shadow, shadow, -shadow, -shadow);
    const qreal radius = ScreenScale::scale(12);
    paintSoftShadow(p, box, radius, QColor(0, 0, 0, 26), ScreenScale::scale(8), QPointF(0, ScreenScale::scale(2)));
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(s.surface, 0.8));
    p.drawRoundedRect(box, radius, radius);
    if (isDown() || underMouse() || hasFocus()) {
        p.setBrush(withOpacity(s.onSurface, isDown() ? 0.12 : 0.06));
        p.drawRoundedRect(box, radius, radius);
    }
    // The arrow points back: to the right in a right-to-left layout.
    p.setPen(s.onSurface);
    p.setFont(glyphFont(kArrowLeft, ScreenScale::icon(15)));
    if (layoutDirection() == Qt::RightToLeft) {
        // Mirrors about the box's centre, which keeps the arrow in place and only turns it round.
        // The transform is left on because nothing is drawn after the arrow.
        p.translate(box.center());
        p.scale(-1, 1);
        p.translate(-box.center());
    }
    p.drawText(box, Qt::AlignCenter, kArrowLeft.text());
}

}  // namespace orvo
