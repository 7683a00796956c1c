/*
 * Two widgets that paint themselves and two helpers that build labels for a column. The setters
 * store state and ask for a repaint, and the paint handlers turn that state into shapes. The
 * button reads its colours from the theme each time it paints, so a theme change needs only a
 * repaint and a new spinner colour. Sizes go through ScreenScale, whereas the disc's border width
 * is used as given.
 */
#include "app/screens/account/account_parts.h"

#include "app/shell/elided_label.h"
#include "app/shell/kit_support.h"
#include "app/shell/loading_spinner.h"
#include "app/shell/screen_scale.h"
#include "app/shell/text_label.h"
#include "app/shell/theme.h"
#include "app/shell/text_label.h"

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>

#include <algorithm>

namespace orvo {

// --- the tinted disc ---------------------------------------------------------------------------

AccountIconDisc::AccountIconDisc(const Glyph &glyph, qreal side, qreal glyphSize, QWidget *parent) : QWidget(parent) {
    setFixedSize(qRound(ScreenScale::scale(side)), qRound(ScreenScale::scale(side)));
    icon_ = new GlyphIcon(glyph, ScreenScale::icon(glyphSize), Qt::black, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(icon_, 0, Qt::AlignCenter);
}

void AccountIconDisc::setColours(const QColor &fill, const QColor &border, qreal borderWidth) {
    fill_ = fill;
    border_ = border;
    // Used unscaled in paintEvent(), so a caller that wants a scaled border must scale the width
    // before passing it.
    borderWidth_ = borderWidth;
    update();
}

void AccountIconDisc::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A pen is drawn centred on its path. Moving the circle in by half the width keeps the whole
    // stroke inside the widget: a border of 2 moves each side in by 1.
    const qreal inset = borderWidth_ / 2;
    // The default arguments of setColours() end up here with no pen. A pen of width 0 would not
    // do, since Qt draws that as a one-pixel line.
    p.setPen(borderWidth_ > 0 && border_.isValid() ? QPen(border_, borderWidth_) : QPen(Qt::NoPen));
    p.setBrush(fill_);
    p.drawEllipse(QRectF(rect()).adjusted(inset, inset, -inset, -inset));
}

// --- the danger button ----------------------------------------------------------------------

DangerButton::DangerButton(QWidget *parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    spinner_ = new LoadingSpinner(ScreenScale::scale(24), ScreenScale::scale(2), Qt::white, this);
    spinner_->hide();
    // The button stays enabled while it loads or is not ready, so clicked() still arrives then.
    // Connect to triggered(), which this check holds back, rather than to clicked().
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (loading_ || !ready_) return;
        emit triggered();
    });
    new KitHooks(this, [this] {
        static_cast<LoadingSpinner *>(spinner_)->setColour(labelColour());
        update();
    });
}

QColor DangerButton::labelColour() const {
    // The dark theme's error colour is a pale red: white would hardly read on it.
    const ColorScheme &s = kitTheme(this).scheme;
    return s.darkMode ? s.onError : QColor(Qt::white);
}

void DangerButton::setLoading(bool loading) {
    if (loading == loading_) return;
    loading_ = loading;
    spinner_->setVisible(loading);
    // Both setters weigh both flags, so a load that ends while the button is not ready leaves the
    // arrow in place.
    setCursor(loading || !ready_ ? Qt::ArrowCursor : Qt::PointingHandCursor);
    update();
}

void DangerButton::setReady(bool ready) {
    if (ready == ready_) return;
    ready_ = ready;
    setCursor(loading_ || !ready ? Qt::ArrowCursor : Qt::PointingHandCursor);
    update();
}

// The width is only a preference, as the horizontal policy expands. The height is binding, as the
// vertical policy is fixed.
QSize DangerButton::sizeHint() const { return {qRound(ScreenScale::scale(320)), qRound(ScreenScale::scale(56))}; }

void DangerButton::resizeEvent(QResizeEvent *event) {
    QAbstractButton::resizeEvent(event);
    // The spinner is in no layout, so it is centred by hand, also while hidden, to be in place
    // when a load starts.
    spinner_->move((width() - spinner_->width()) / 2, (height() - spinner_->height()) / 2);
}

void DangerButton::paintEvent(QPaintEvent *) {
    const QColor error = kitTheme(this).scheme.error;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal radius = ScreenScale::scale(12);
    p.setPen(Qt::NoPen);
    QColor fill = ready_ ? error : withOpacity(error, 0.3);
    if (ready_ && !loading_ && isDown()) fill = fill.darker(110);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()), radius, radius);
    if (hasFocus() && ready_ && !loading_) {
        p.setPen(QPen(withOpacity(Qt::white, 0.6), 1.5));
        p.setBrush(Qt::NoBrush);
        // The radius shrinks by the same 3 as the inset, which keeps the ring's corners parallel
        // to the button's: 12 becomes 9 at scale 1.
        p.drawRoundedRect(QRectF(rect()).adjusted(3, 3, -3, -3), radius - 3, radius - 3);
    }
    if (loading_) return;
    p.setFont(ScreenScale::pixelFont(ScreenScale::font(16), 700));
    p.setPen(labelColour());
    const QFontMetricsF metrics(p.font());
    // At scale 1 a button 320 wide leaves 288 for the text. Below 32 the result would turn
    // negative, hence the floor of 0.
    const qreal room = std::max<qreal>(0, width() - 2 * ScreenScale::scale(16));
    drawReadingText(p, QRectF(rect()), Qt::AlignCenter, metrics.elidedText(text(), Qt::ElideRight, room));
}

// --- the deletion steps' labels and heads ------------------------------------------------------

QLabel *stepLabel(const QString &key, Qt::Alignment alignment) {
    TextLabel *label = wrappedLabel(key);
    label->setAlignment(alignment);
    return label;
}

DeletionStepHead addDeletionStepHead(QVBoxLayout *column, const Glyph &glyph, const QString &titleKey,
                                     const QString &leadKey) {
    const ScreenMetrics &m = ScreenScale::current();
    DeletionStepHead head{};
    head.disc = new AccountIconDisc(glyph, 80, 40);
    column->addWidget(head.disc, 0, Qt::AlignHCenter);
    // The column's own spacing, if it has any, is added to these gaps.
    column->addSpacing(qRound(m.scale(24)));
    head.title = stepLabel(titleKey);
    head.title->setFont(ScreenScale::pixelFont(m.font(24), 700));
    column->addWidget(head.title);
    column->addSpacing(qRound(m.scale(12)));
    head.lead = stepLabel(leadKey);
    head.lead->setFont(ScreenScale::pixelFont(m.font(15)));
    column->addWidget(head.lead);
    return head;
}

}  // namespace orvo
