/*
 * Builds a card with a tinted header, a message and two or three buttons, and leads each way out
 * through closeWith(). The constructor creates the widgets without texts or colours; retranslate()
 * and applyTheme() fill those in and can run again on the same widgets. The buttons and dismiss()
 * differ only in the result and the action they hand to closeWith(). The destructor covers the
 * remaining case, a dialog destroyed while still open, so that onDismiss runs there too.
 */
#include "app/shell/session_expired_dialog.h"

#include "app/l10n/app_localizations.h"
#include "app/shell/filled_circle.h"
#include "app/shell/glyph.h"
#include "app/shell/kit_support.h"
#include "app/shell/screen_scale.h"
#include "app/shell/text_label.h"
#include "app/shell/theme.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>

#include <cmath>

namespace orvo {

namespace {

constexpr qreal kCardMaxWidth = 340;
constexpr qreal kPadding = 24;

// Changes one role on a copy of the label's palette, so the label's other colours stay as they
// are.
void setTextColour(QLabel *label, const QColor &colour) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
}

}  // namespace

// A full-width button of the dialog: a rounded fill (none for text buttons), an optional
// glyph and a one-line label, centred.
class DialogButton : public QAbstractButton {
public:
    DialogButton(qreal height, qreal radius, QWidget *parent = nullptr) : QAbstractButton(parent), radius_(radius) {
        setFixedHeight(int(height));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
    // The colours are plain members that Qt does not watch, so update() has to ask for the
    // repaint.
    void setLook(const QColor &fill, const QColor &foreground, const QFont &font) {
        fill_ = fill;
        foreground_ = foreground;
        setFont(font);
        update();
    }
    // Meant for the time of building: it asks for neither a repaint nor a new layout.
    void setGlyph(const Glyph &glyph, qreal size) {
        glyph_ = glyph;
        glyphSize_ = size;
    }
    // Adds 16 pixels of padding on either side and, with a glyph, its size plus a gap of 8. A
    // label 80 wide with a glyph of 20 asks for 80 + 28 + 32 = 140. The height is the one fixed in
    // the constructor.
    QSize sizeHint() const override {
        const QFontMetricsF fm(font());
        const qreal glyph = glyph_.codePoint ? glyphSize_ + 8 : 0;
        return QSize(int(std::ceil(fm.horizontalAdvance(text()) + glyph + 32)), height());
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = rect();
        if (fill_.alpha() > 0) {
            p.setPen(Qt::NoPen);
            p.setBrush(fill_);
            p.drawRoundedRect(r, radius_, radius_);
        }
        // The hover and focus tint is drawn over the fill in the text colour, so buttons with a
        // transparent fill show it as well. Pressing doubles its opacity from 0.08 to 0.16.
        if (underMouse() || hasFocus()) {
            p.setPen(Qt::NoPen);
            p.setBrush(withOpacity(foreground_, isDown() ? 0.16 : 0.08));
            p.drawRoundedRect(r, radius_, radius_);
        }
        const QFontMetricsF fm(font());
        // The label gets what padding and glyph leave: in a button 292 wide with a glyph of 20,
        // that is 292 - 32 - 28 = 232 pixels. Longer text ends in an ellipsis.
        const QString label = fm.elidedText(text(), Qt::ElideRight, r.width() - 32 - (glyph_.codePoint ? glyphSize_ + 8 : 0));
        const qreal textWidth = fm.horizontalAdvance(label);
        const qreal glyphWidth = glyph_.codePoint ? glyphSize_ + 8 : 0;
        // Glyph, gap and label are centred as one group, with x at its left edge. With a width of
        // 292, a label of 100 and a glyph of 20, x is (292 - 128) / 2 = 82. Left to right, the
        // glyph starts at 82 and the label at 110; right to left, the label starts at 82 and the
        // glyph at 190.
        qreal x = (r.width() - textWidth - glyphWidth) / 2;
        p.setPen(foreground_);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        if (glyph_.codePoint) {
            QFont glyphFont(glyph_.family);
            glyphFont.setPixelSize(int(glyphSize_));
            p.setFont(glyphFont);
            const qreal gx = rtl ? x + textWidth + 8 : x;
            p.drawText(QRectF(gx, 0, glyphSize_, r.height()), Qt::AlignCenter, glyph_.text());
            if (!rtl) x += glyphWidth;
        }
        p.setFont(font());
        // The measured width is fractional, so the box gets one pixel of slack.
        drawReadingText(p, QRectF(x, 0, textWidth + 1, r.height()), Qt::AlignCenter, label);
    }

private:
    qreal radius_;
    QColor fill_ = Qt::transparent;
    QColor foreground_ = Qt::black;
    Glyph glyph_;
    qreal glyphSize_ = 0;
};

namespace {

// The header's tinted top and the information line's box.
class TintedBox : public QWidget {
public:
    using QWidget::QWidget;
    // The owner sets these directly and must call update() itself afterwards. A topRadius above 0
    // takes precedence over radius.
    QBrush brush;
    qreal topRadius = 0;
    qreal radius = 0;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        QPainterPath path;
        const QRectF r = rect();
        // Rounds only the upper corners: the path starts with all four rounded, then a plain
        // rectangle from topRadius downwards is united with it and squares the lower two. With a
        // radius of 20, the rectangle begins at y = 20.
        if (topRadius > 0) {
            path.addRoundedRect(r, topRadius, topRadius);
            QPainterPath bottom;
            bottom.addRect(r.adjusted(0, topRadius, 0, 0));
            path = path.united(bottom);
        } else {
            path.addRoundedRect(r, radius, radius);
        }
        QBrush b = brush;
        // Only the colour stops of a gradient brush are used. Its line is laid anew from corner to
        // corner of the current rectangle, so the brush need not know the box's size.
        if (b.gradient()) {
            QLinearGradient g(r.topLeft(), r.bottomRight());
            g.setStops(b.gradient()->stops());
            b = QBrush(g);
        }
        p.fillPath(path, b);
    }
};

}  // namespace

SessionExpiredDialog::SessionExpiredDialog(bool hasStoredConfig, SessionExpiredActions actions, QWidget *overlay)
    : CardDialog(overlay, kCardMaxWidth), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("session-expired-dialog"));

    card()->setObjectName(QStringLiteral("session-expired-card"));
    auto *cardLayout = new QVBoxLayout(card());
    cardLayout->setContentsMargins(0, 0, 0, 0);
    cardLayout->setSpacing(0);

    auto *header = new TintedBox;
    // The same radius as the card's, so the tint follows the card's upper corners and meets the
    // body in a straight edge.
    header->topRadius = kCardRadius;
    header_ = header;
    auto *headerLayout = new QVBoxLayout(header_);
    headerLayout->setContentsMargins(kPadding, kPadding + 8, kPadding, kPadding);
    headerLayout->setSpacing(0);
    auto *disc = new FilledCircle(72);
    disc->setObjectName(QStringLiteral("session-expired-disc"));
    lock_ = new GlyphIcon(Glyph::lockClockOutlined, 36);
    disc->setContent(lock_);
    headerLayout->addWidget(disc, 0, Qt::AlignHCenter);
    headerLayout->addSpacing(16);
    title_ = wrappedLabel();
    title_->setAlignment(Qt::AlignCenter);
    title_->setFont(ScreenScale::pixelFont(ScreenScale::font(22), 700));
    headerLayout->addWidget(title_);
    cardLayout->addWidget(header_);

    auto *body = new QWidget;
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(kPadding, 20, kPadding, kPadding);
    bodyLayout->setSpacing(0);
    message_ = wrappedLabel();
    message_->setAlignment(Qt::AlignCenter);
    // Rich text is needed for the line height that retranslate() sets through HTML.
    message_->setTextFormat(Qt::RichText);
    message_->setFont(ScreenScale::pixelFont(ScreenScale::font(14)));
    bodyLayout->addWidget(message_);
    bodyLayout->addSpacing(8);
    auto *infoBox = new TintedBox;
    infoBox->radius = 8;
    infoBox_ = infoBox;
    auto *infoLayout = new QHBoxLayout(infoBox_);
    infoLayout->setContentsMargins(12, 10, 12, 10);
    infoLayout->setSpacing(8);
    info_ = new GlyphIcon(Glyph::infoOutline, 16);
    infoLayout->addWidget(info_, 0, Qt::AlignTop);
    explanation_ = wrappedLabel();
    explanation_->setFont(ScreenScale::pixelFont(12));
    infoLayout->addWidget(explanation_, 1);
    bodyLayout->addWidget(infoBox_);
    bodyLayout->addSpacing(24);

    loginAgain_ = new DialogButton(52, 16);
    loginAgain_->setObjectName(QStringLiteral("session-login-again"));
    loginAgain_->setGlyph(Glyph::signIn, 20);
    bodyLayout->addWidget(loginAgain_);
    connect(loginAgain_, &QAbstractButton::clicked, this, [this] { closeWith(true, actions_.onLoginAgain); });
    // Without a stored configuration cancel_ stays null, which hasCancel(), retranslate() and
    // applyTheme() test. The gap is added inside the branch too, so no double space is left
    // between the other two buttons.
    if (hasStoredConfig) {
        bodyLayout->addSpacing(12);
        cancel_ = new DialogButton(48, 12);
        cancel_->setObjectName(QStringLiteral("session-cancel"));
        bodyLayout->addWidget(cancel_);
        connect(cancel_, &QAbstractButton::clicked, this, [this] { closeWith(false, actions_.onCancel); });
    }
    bodyLayout->addSpacing(8);
    skip_ = new DialogButton(40, 12);
    skip_->setObjectName(QStringLiteral("session-skip"));
    bodyLayout->addWidget(skip_);
    connect(skip_, &QAbstractButton::clicked, this, [this] { closeWith(false, {}); });
    cardLayout->addWidget(body);

    // Kept last: retranslate() and applyTheme() dereference the widgets built above, so nothing
    // that can lead to them may run earlier.
    followKit();
}

// Runs onDismiss alone, without finished() or a button's action, because no choice was made. When
// closeWith() has already closed the dialog, the check prevents a second run.
SessionExpiredDialog::~SessionExpiredDialog() {
    // Taken down with its window: the episode still ends.
    if (!isClosed() && actions_.onDismiss) actions_.onDismiss();
}

QColor SessionExpiredDialog::barrierColour() { return QColor(0, 0, 0, 0xDD); }

void SessionExpiredDialog::retranslate() {
    const auto strings = AppLocalizations::of(this);
    // Without strings the labels keep the texts they have.
    if (!strings) return;
    title_->setText(strings->sessionExpiredTitle());
    // The message is plain text put into HTML, so it is escaped first; a "<" or "&" in a
    // translation then shows as written.
    message_->setText(QStringLiteral("<div style=\"line-height:150%\">%1</div>")
                          .arg(strings->sessionExpiredMessage().toHtmlEscaped()));
    explanation_->setText(strings->sessionExpiryExplanation());
    loginAgain_->setText(strings->loginAgain());
    if (cancel_) cancel_->setText(strings->cancelAction());
    skip_->setText(strings->skipAction());
    // New texts may wrap to a different number of lines and so change the height the card needs.
    place();
}

void SessionExpiredDialog::applyTheme() {
    const ColorScheme &s = kitTheme(this).scheme;
    // paintCard() draws the rounded surface; an automatic fill would put a square background
    // behind the corners.
    card()->setAutoFillBackground(false);
    // The coordinates are placeholders, as TintedBox takes only the stops.
    QGradient gradient = QLinearGradient(0, 0, 1, 1);
    gradient.setColorAt(0, withOpacity(s.error, 0.15));
    gradient.setColorAt(1, withOpacity(s.error, 0.05));
    // These casts rely on the constructor: header_ and infoBox_ are made as TintedBox, and the
    // lock's parent must be the disc that holds it.
    static_cast<TintedBox *>(header_)->brush = QBrush(gradient);
    static_cast<FilledCircle *>(lock_->parentWidget())->setColour(withOpacity(s.error, 0.15));
    lock_->setColour(s.error);
    setTextColour(title_, s.onSurface);
    setTextColour(message_, s.onSurfaceVariant);
    setTextColour(explanation_, s.onSurfaceVariant);
    info_->setColour(s.onSurfaceVariant);
    static_cast<TintedBox *>(infoBox_)->brush = withOpacity(s.surfaceContainerHighest, 0.5);
    loginAgain_->setLook(s.primary, s.onPrimary, ScreenScale::pixelFont(16, 600));
    // The text buttons have no fill of their own; only the hover, focus and press tint gives them
    // a visible shape.
    if (cancel_) cancel_->setLook(Qt::transparent, s.onSurfaceVariant, ScreenScale::pixelFont(15, 500));
    skip_->setLook(Qt::transparent, withOpacity(s.onSurfaceVariant, 0.7), ScreenScale::pixelFont(14, 400));
    update();
    card()->update();
}

// The labels wrap, so the height depends on the width given; the size hint serves only for a
// layout without that dependence.
int SessionExpiredDialog::cardHeight(int width) {
    QLayout *layout = card()->layout();
    return layout->hasHeightForWidth() ? layout->heightForWidth(width) : card()->sizeHint().height();
}

void SessionExpiredDialog::paintCard(QPainter &p, const QRectF &card) const {
    // Shadow: black at 30 %, blur 20, offset (0, 10), as soft rings under the card.
    p.setPen(Qt::NoPen);
    constexpr int kSteps = 10;
    // Draws from the widest ring to the narrowest, reaching 10 pixels beyond the shifted card at i
    // = 10 and 1 pixel at i = 1. Each has an alpha of int(7.65) = 7. The rings overlap, so the
    // shadow is darkest near the card and fades outwards.
    for (int i = kSteps; i >= 1; --i) {
        const qreal spread = 20.0 * i / kSteps;
        p.setBrush(QColor(0, 0, 0, int(0.30 * 255 / kSteps)));
        // The corner radius grows by the same half spread as the sides, which keeps the rings'
        // corners concentric with the card's.
        p.drawRoundedRect(card.translated(0, 10).adjusted(-spread / 2, -spread / 2, spread / 2, spread / 2),
                          kCardRadius + spread / 2, kCardRadius + spread / 2);
    }
    // Drawn after the rings, so the opaque card hides all of the shadow except what extends past
    // its edge.
    p.setBrush(kitTheme(this).isDark() ? QColor(0x1A, 0x1A, 0x1A) : QColor(Qt::white));
    p.drawRoundedRect(card, kCardRadius, kCardRadius);
}

// Closes at most once: a second click or a barrier click after the first finds isClosed() set and
// does nothing. The caller passes a reference into actions_, which is why the action is copied
// along with onDismiss before close().
void SessionExpiredDialog::closeWith(bool result, const std::function<void()> &action) {
    if (isClosed()) return;
    // The actions may outlive the dialog: copy before it goes.
    const std::function<void()> dismiss = actions_.onDismiss;
    const std::function<void()> run = action;
    close();
    emit finished(result);
    // From here on only the local copies are used, no members. Either one may be empty, as for the
    // skip button, which passes no action.
    if (dismiss) dismiss();
    if (run) run();
}

SessionExpiredDialog *showSessionExpiredDialog(QWidget *overlay, bool hasStoredConfig, SessionExpiredActions actions) {
    auto *dialog = new SessionExpiredDialog(hasStoredConfig, std::move(actions), overlay);
    dialog->present();
    return dialog;
}

}  // namespace orvo
