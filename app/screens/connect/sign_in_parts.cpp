#include "app/screens/connect/sign_in_parts.h"

#include "app/shell/app_style.h"
#include "app/shell/haptics.h"
#include "app/shell/kit_support.h"
#include "app/shell/loading_scene.h"
#include "app/shell/loading_spinner.h"
#include "app/shell/screen_scale.h"
#include "app/shell/theme.h"
#include "app/shell/text_label.h"

#include <QtGui/QAction>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>

#include <algorithm>
#include <cmath>

namespace orvo {

namespace {

const Glyph kVisibility{Glyph::materialIcons, 0xE8F4};     // visibility
const Glyph kVisibilityOff{Glyph::materialIcons, 0xE8F5};  // visibility_off

}  // namespace

QIcon glyphToIcon(const Glyph &glyph, const QColor &colour, qreal px, qreal devicePixelRatio) {
    const int side = std::max(1, qRound(px * devicePixelRatio));
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    {
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::TextAntialiasing);
        drawGlyph(p, glyph, QRectF(0, 0, side, side), side, colour);
    }
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return QIcon(pixmap);
}

QLabel *signInLabel(QWidget *parent, Qt::Alignment alignment) {
    TextLabel *label = wrappedLabel({}, parent);
    label->setAlignment(alignment);
    return label;
}

void drawGlyph(QPainter &p, const Glyph &glyph, const QRectF &box, qreal px, const QColor &colour) {
    if (!glyph.codePoint) return;
    QFont font(glyph.family);
    font.setPixelSize(std::max(1, qRound(px)));
    p.setFont(font);
    p.setPen(colour);
    p.drawText(box, Qt::AlignCenter, glyph.text());
}

void setLabelColour(QWidget *label, const QColor &colour) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
}

void SignInHeading::build(QWidget *form, QVBoxLayout *layout) {
    logo = pictureLabel(form);
    layout->addWidget(logo, 0, Qt::AlignHCenter);
    layout->addSpacing(qRound(ScreenScale::scale(24)));
    title = signInLabel(form);
    layout->addWidget(title);
    layout->addSpacing(qRound(ScreenScale::scale(8)));
    subtitle = signInLabel(form);
    layout->addWidget(subtitle);
}

void SignInHeading::applyMetrics(qreal devicePixelRatio) const {
    const qreal side = ScreenScale::scale(120);
    logo->setFixedSize(qRound(side), qRound(side));
    logo->setPixmap(roundedLogo(side, ScreenScale::scale(12), devicePixelRatio));
    title->setFont(ScreenScale::pixelFont(ScreenScale::font(28), 700));
    subtitle->setFont(ScreenScale::pixelFont(ScreenScale::font(16)));
}

void SignInHeading::applyTheme(const ColorScheme &scheme) const {
    setLabelColour(title, scheme.onSurface);
    setLabelColour(subtitle, withOpacity(scheme.onSurface, 0.7));
}

QFont deliveryHintFont() {
    QFont hint = ScreenScale::pixelFont(ScreenScale::font(13));
    hint.setItalic(true);
    return hint;
}

void placeSignInPage(QWidget *page, QScrollArea *scroll, QWidget *column, QWidget *back) {
    constexpr qreal kColumnMaxWidth = 480;
    const qreal inset = std::max(ScreenScale::scale(24), (page->width() - kColumnMaxWidth) / 2);
    const int top = qRound(ScreenScale::scale(72));
    column->layout()->setContentsMargins(qRound(inset), top, qRound(inset), qRound(ScreenScale::scale(32)));
    scroll->setGeometry(page->rect());
    const int edge = qRound(ScreenScale::scale(16));
    const int x = page->layoutDirection() == Qt::RightToLeft ? page->width() - edge - back->width() : edge;
    back->move(x, edge);
    back->raise();
}

void paintSignInBackdrop(QWidget *page) {
    const ThemeData &theme = kitTheme(page);
    const ColorScheme &s = theme.scheme;
    QPainter p(page);
    QLinearGradient backdrop(page->rect().topLeft(), page->rect().bottomRight());
    backdrop.setColorAt(0, lerpColour(theme.pageBackground, s.primaryContainer, 0.6));
    backdrop.setColorAt(0.5, theme.pageBackground);
    backdrop.setColorAt(1, lerpColour(theme.pageBackground, s.secondaryContainer, 0.6));
    p.fillRect(page->rect(), backdrop);
}

// --- FormTextField -------------------------------------------------------------------

FormTextField::FormTextField(const Glyph &leading, bool secret, QWidget *parent)
    : QWidget(parent), leading_(leading) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(qRound(ScreenScale::scale(6)));
    caption_ = textLabel({}, this);
    caption_->setFont(ScreenScale::pixelFont(ScreenScale::font(13), 600));
    layout->addWidget(caption_);
    input_ = new QLineEdit(this);
    input_->setFont(ScreenScale::pixelFont(ScreenScale::font(15)));
    followReadingStart(input_);
    leadingAction_ = input_->addAction(QIcon(), QLineEdit::LeadingPosition);
    if (secret) {
        input_->setEchoMode(QLineEdit::Password);
        toggle_ = input_->addAction(QIcon(), QLineEdit::TrailingPosition);
        connect(toggle_, &QAction::triggered, this, &FormTextField::toggleVisibility);
    }
    layout->addWidget(input_);
    error_ = wrappedLabel({}, this);
    error_->setFont(ScreenScale::pixelFont(ScreenScale::font(12)));
    error_->hide();
    layout->addWidget(error_);
    caption_->setBuddy(input_);
}

QString FormTextField::text() const { return input_->text(); }

void FormTextField::setText(const QString &text) { input_->setText(text); }

void FormTextField::setLabel(const QString &label) {
    caption_->setText(label);
    // One height for captions of any script mix, so fields side by side line up on their
    // inputs even when one caption mixes in Latin letters (with a taller line).
    caption_->setFixedHeight(steadyLineHeight(caption_->font(), label));
    input_->setAccessibleName(label);
}

void FormTextField::setError(const QString &error) {
    error_->setText(error);
    error_->setVisible(!error.isEmpty());
    input_->setProperty(AppStyle::errorProperty, !error.isEmpty());
    input_->update();
}

QString FormTextField::error() const { return error_->text(); }

void FormTextField::setToggleKey(const QString &key) {
    if (!toggle_) return;
    toggle_->setObjectName(key);
    // The line edit shows the action through a tool button of its own; the key goes on
    // that button too, so the eye is found and clicked like any other control.
    for (QToolButton *button : input_->findChildren<QToolButton *>()) {
        if (button->defaultAction() == toggle_) button->setObjectName(key);
    }
}

bool FormTextField::isObscured() const { return input_->echoMode() == QLineEdit::Password; }

void FormTextField::toggleVisibility() {
    lightHaptic();
    input_->setEchoMode(isObscured() ? QLineEdit::Normal : QLineEdit::Password);
    refreshIcons();
}

void FormTextField::applyTheme(const ThemeData &theme) {
    const ColorScheme &s = theme.scheme;
    iconColour_ = withOpacity(s.onSurface, 0.6);
    setLabelColour(caption_, withOpacity(s.onSurface, 0.8));
    setLabelColour(error_, s.error);
    refreshIcons();
}

void FormTextField::refreshIcons() {
    const qreal dpr = devicePixelRatioF();
    const qreal px = ScreenScale::icon(20);
    leadingAction_->setIcon(glyphToIcon(leading_, iconColour_, px, dpr));
    if (toggle_) {
        const Glyph &eye = isObscured() ? kVisibilityOff : kVisibility;
        toggle_->setIcon(glyphToIcon(eye, iconColour_, px, dpr));
    }
}

// --- GradientDisc ----------------------------------------------------------------------

GradientDisc::GradientDisc(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }

void GradientDisc::setGlyph(const Glyph &glyph) {
    glyph_ = glyph;
    update();
}

void GradientDisc::setColours(const QColor &from, const QColor &to, const QColor &glyphColour) {
    from_ = from;
    to_ = to;
    glyphColour_ = glyphColour;
    update();
}

void GradientDisc::setDiameter(qreal diameter) { setFixedSize(qRound(diameter), qRound(diameter)); }

void GradientDisc::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    QLinearGradient fill(r.topLeft(), r.bottomRight());
    fill.setColorAt(0, from_);
    fill.setColorAt(1, to_);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(r);
    drawGlyph(p, glyph_, r, r.width() * 0.45, glyphColour_);
}

// --- StepBars ------------------------------------------------------------------------

StepBars::StepBars(int count, QWidget *parent) : QWidget(parent), count_(count) {}

void StepBars::setCurrent(int step) {
    current_ = step;
    update();
}

void StepBars::setColour(const QColor &colour) {
    colour_ = colour;
    update();
}

QSize StepBars::sizeHint() const {
    const qreal gap = ScreenScale::scale(6);
    const qreal width = ScreenScale::scale(24) + (count_ - 1) * (ScreenScale::scale(8) + gap);
    return {qRound(width), qRound(ScreenScale::scale(4))};
}

void StepBars::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const qreal h = height();
    const qreal gap = ScreenScale::scale(6);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    qreal x = 0;
    for (int i = 0; i < count_; ++i) {
        const qreal w = ScreenScale::scale(i == current_ ? 24 : 8);
        const qreal left = rtl ? width() - x - w : x;
        p.setBrush(i > current_ ? withOpacity(colour_, 0.3) : colour_);
        p.drawRoundedRect(QRectF(left, 0, w, h), h / 2, h / 2);
        x += w + gap;
    }
}

// --- GradientButton ------------------------------------------------------------------

GradientButton::GradientButton(QWidget *parent)
    : QAbstractButton(parent), spinner_(new LoadingSpinner(ScreenScale::scale(20), ScreenScale::scale(2), {}, this)) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setFixedHeight(qRound(ScreenScale::scale(56)));
    setFont(ScreenScale::pixelFont(ScreenScale::font(16), 700));
    spinner_->setAttribute(Qt::WA_TransparentForMouseEvents);
    spinner_->hide();
}

void GradientButton::setLoading(bool loading) {
    if (loading_ == loading) return;
    loading_ = loading;
    setEnabled(!loading);
    spinner_->setVisible(loading);
    update();
}

void GradientButton::resizeEvent(QResizeEvent *event) {
    QAbstractButton::resizeEvent(event);
    const QSize hint = spinner_->sizeHint();
    spinner_->setGeometry(QRect(QPoint((width() - hint.width()) / 2, (height() - hint.height()) / 2), hint));
}

void GradientButton::setColours(const QColor &from, const QColor &to, const QColor &foreground,
                                const QColor &disabled) {
    from_ = from;
    to_ = to;
    foreground_ = foreground;
    disabled_ = disabled;
    spinner_->setColour(foreground);
    update();
}

QSize GradientButton::sizeHint() const {
    const QFontMetricsF fm(font());
    return {qRound(fm.horizontalAdvance(text()) + ScreenScale::scale(48)), height()};
}

void GradientButton::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    const qreal radius = ScreenScale::scale(16);
    p.setPen(Qt::NoPen);
    if (isEnabled() || loading_) {
        QLinearGradient fill(r.topLeft(), r.bottomRight());
        fill.setColorAt(0, from_);
        fill.setColorAt(1, to_);
        p.setBrush(fill);
    } else {
        p.setBrush(disabled_);
    }
    p.drawRoundedRect(r, radius, radius);
    if (isEnabled() && (isDown() || underMouse() || hasFocus())) {
        p.setBrush(withOpacity(foreground_, isDown() ? 0.16 : 0.08));
        p.drawRoundedRect(r, radius, radius);
    }
    if (loading_) return;  // the spinner alone
    p.setPen(isEnabled() ? foreground_ : withOpacity(foreground_, 0.6));
    p.setFont(font());
    const QFontMetricsF fm(font());
    const qreal pad = ScreenScale::scale(16);
    drawReadingText(p, r.adjusted(pad, 0, -pad, 0), Qt::AlignCenter,
               fm.elidedText(text(), Qt::ElideRight, r.width() - 2 * pad));
}

// --- PaintedSquareButton --------------------------------------------------------------

PaintedSquareButton::PaintedSquareButton(qreal designSide, QWidget *parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    const int side = qRound(ScreenScale::scale(designSide));
    setFixedSize(side, side);
}

void PaintedSquareButton::setColours(const QColor &fill, const QColor &border, const QColor &ink) {
    fill_ = fill;
    border_ = border;
    ink_ = ink;
    update();
}

void PaintedSquareButton::paintStateWash(QPainter &p, const QRectF &circle, const QColor &colour) const {
    if (!isDown() && !underMouse() && !hasFocus()) return;
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(colour, isDown() ? 0.16 : 0.08));
    p.drawEllipse(circle);
}

// --- CircleBackButton -----------------------------------------------------------------

CircleBackButton::CircleBackButton(QWidget *parent) : PaintedSquareButton(44, parent) {}

void CircleBackButton::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(border_, 1));
    p.setBrush(fill_);
    p.drawEllipse(r);
    paintStateWash(p, r, ink_);
    if (layoutDirection() == Qt::RightToLeft) {
        // The arrow points towards where the reader came from: right in right-to-left.
        p.translate(width(), 0);
        p.scale(-1, 1);
    }
    drawGlyph(p, Glyph::arrowBack, QRectF(rect()), ScreenScale::icon(22), ink_);
}

}  // namespace orvo
