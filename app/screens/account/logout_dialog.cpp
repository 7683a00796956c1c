/*
 * Builds and runs the sign-out confirmation as a card on a dialog layer. open() makes the dialog,
 * brings it to the front and starts the fade; the constructor lays out the widgets without texts
 * or theme colours, which retranslate() and applyTheme() supply through KitHooks. place() sizes
 * card_ around its wrapped text, and paintEvent() draws the barrier and the card's box from that
 * geometry, since card_ is a bare container. Cancel ends in close(), while confirm runs the
 * caller's function and leaves the closing to it.
 */
#include "app/screens/account/logout_dialog.h"

#include "app/l10n/app_localizations.h"
#include "app/service/core/timings.h"
#include "app/shell/elided_label.h"
#include "app/shell/glyph.h"
#include "app/shell/kit_support.h"
#include "app/shell/paragraph_text.h"
#include "app/shell/screen_scale.h"
#include "app/shell/text_label.h"
#include "app/shell/theme.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QBoxLayout>

#include <algorithm>
#include <cmath>

namespace orvo {

namespace {

constexpr qreal kRadius = 20;
constexpr qreal kPadding = 24;
// Taken as plain pixels in place(), unlike the radius and the padding, which go through
// ScreenScale.
constexpr qreal kWindowMargin = 24;

// A text button of the dialog: filled (a rounded box in the fill colour) or plain text.
class ActionText : public QAbstractButton {
public:
    explicit ActionText(QWidget *parent = nullptr) : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        // Makes Qt repaint the button when the pointer enters or leaves, which the hover tint in
        // paintEvent() depends on.
        setAttribute(Qt::WA_Hover);
    }
    void setLook(const QColor &fill, const QColor &foreground) {
        fill_ = fill;
        foreground_ = foreground;
        update();
    }
    QSize sizeHint() const override {
        const QFontMetrics m(font());
        return {m.horizontalAdvance(text()) + int(ScreenScale::scale(32)), int(ScreenScale::scale(40))};
    }
    // Equal to the hint, so that the layout does not shrink a button below its text and padding.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const qreal r = ScreenScale::scale(10);
        p.setPen(Qt::NoPen);
        // Cancel is given a transparent fill and so gets no box, just its text.
        if (fill_.isValid() && fill_.alpha() > 0) {
            p.setBrush(fill_);
            p.drawRoundedRect(box, r, r);
        }
        // The tint is made from the text colour, so it shows on a filled and on a plain button
        // alike: 16 % while pressed, 8 % for hover or focus. It lies over the fill and under the
        // text.
        if (underMouse() || hasFocus() || isDown()) {
            p.setBrush(withOpacity(foreground_, isDown() ? 0.16 : 0.08));
            p.drawRoundedRect(box, r, r);
        }
        p.setFont(font());
        p.setPen(foreground_);
        drawReadingText(p, rect(), Qt::AlignCenter, text());
    }

private:
    QColor fill_;
    QColor foreground_ = Qt::black;
};

}  // namespace

QColor LogoutDialog::logoutRed() { return withOpacity(QColor(0xF4, 0x43, 0x36), 0.8); }

LogoutDialog::LogoutDialog(bool guest, std::function<void()> onConfirm, QWidget *layer)
    : DialogLayer(layer), guest_(guest), onConfirm_(std::move(onConfirm)) {
    setObjectName(QStringLiteral("logout-dialog"));
    ScreenScale::init(layer);
    const int padding = int(ScreenScale::scale(kPadding));

    card_ = new QWidget(this);
    card_->setObjectName(QStringLiteral("logout-dialog-card"));
    auto *column = new QVBoxLayout(card_);
    column->setContentsMargins(padding, padding, padding, int(ScreenScale::scale(16)));
    column->setSpacing(int(ScreenScale::scale(16)));

    auto *header = new QHBoxLayout;
    header->setSpacing(int(ScreenScale::scale(12)));
    icon_ = new GlyphIcon(Glyph::logout, ScreenScale::icon(24), logoutRed());
    header->addWidget(icon_, 0, Qt::AlignVCenter);
    title_ = new ElidedLabel({}, 2);
    title_->setObjectName(QStringLiteral("logout-dialog-title"));
    title_->setFont(ScreenScale::pixelFont(ScreenScale::font(20), 700));
    header->addWidget(title_, 1, Qt::AlignVCenter);
    column->addLayout(header);

    message_ = new ParagraphText;
    message_->setObjectName(QStringLiteral("logout-dialog-message"));
    message_->setLineHeight(1.5);
    message_->setFont(ScreenScale::pixelFont(ScreenScale::font(14)));
    column->addWidget(message_);

    auto *actions = new QHBoxLayout;
    actions->setSpacing(int(ScreenScale::scale(8)));
    actions->addStretch(1);
    auto *cancel = new ActionText;
    cancel->setObjectName(QStringLiteral("logout-cancel"));
    cancel->setFont(ScreenScale::pixelFont(ScreenScale::font(14), 600));
    // The member is a plain QAbstractButton pointer because ActionText is local to this file;
    // applyTheme() casts it back, so nothing but an ActionText may be stored here or in confirm_.
    cancel_ = cancel;
    auto *confirm = new ActionText;
    confirm->setObjectName(QStringLiteral("logout-confirm"));
    confirm->setFont(ScreenScale::pixelFont(ScreenScale::font(14), 700));
    confirm_ = confirm;
    actions->addWidget(cancel_);
    actions->addWidget(confirm_);
    column->addLayout(actions);

    connect(cancel_, &QAbstractButton::clicked, this, [this] { close(); });
    connect(confirm_, &QAbstractButton::clicked, this, [this] {
        // The action decides (its tap guard) whether the dialog closes.
        const auto run = onConfirm_;
        // Runs a local copy, which stays alive even if the call destroys the dialog and onConfirm_
        // with it. An empty function is skipped.
        if (run) run();
    });

    new KitHooks(this, [this] { applyTheme(); }, [this] { retranslate(); });

    // A configured duration of 0 is raised to 1 ms, so the animation still has a span to run
    // through.
    fade_ = makeFadeIn(int(std::max<qint64>(1, Timings::current().dialogFade.count())));
}

LogoutDialog *LogoutDialog::open(QWidget *context, bool guest, std::function<void()> onConfirm) {
    QWidget *layer = CardDialog::layerFor(context);
    auto *dialog = new LogoutDialog(guest, std::move(onConfirm), layer);
    if (layer) {
        layer->show();
        layer->raise();
    }
    dialog->show();
    dialog->raise();
    // Takes the keyboard focus from the page below, so that key presses reach the dialog.
    dialog->setFocus(Qt::OtherFocusReason);
    dialog->fade_->start();
    return dialog;
}

// Works once: the flag is set before anything else, so a slot of closed() that calls close() again
// returns at once. deleteLater() leaves the object alive until control is back in the event loop,
// which lets the button click that led here and the signal below finish first.
void LogoutDialog::close() {
    if (closed_) return;
    closed_ = true;
    hide();
    deleteLater();
    emit closed();
}

void LogoutDialog::retranslate() {
    const auto strings = AppLocalizations::of(parentWidget() ? static_cast<QObject *>(parentWidget()) : this);
    if (!strings) return;
    title_->setText(strings->logoutAction());
    message_->setText(guest_ ? strings->yourDataIsStoredOn() : strings->logoutConfirmation());
    cancel_->setText(strings->cancelAction());
    confirm_->setText(strings->logoutAction());
    // The message wraps, so another text can change the height the card needs.
    place();
}

void LogoutDialog::applyTheme() {
    const ColorScheme &s = kitTheme(parentWidget() ? static_cast<QObject *>(parentWidget()) : this).scheme;
    title_->setColour(s.onSurface);
    message_->setColour(withOpacity(s.onSurface, 0.85));
    static_cast<ActionText *>(cancel_)->setLook(Qt::transparent, withOpacity(s.onSurface, 0.7));
    static_cast<ActionText *>(confirm_)->setLook(logoutRed(), Qt::white);
    update();
}

// Centres the card in the area above the bottom bar. With a dialog 360 wide and a scale of 1, the
// width is min(400, 360 - 48) = 312 and the left edge (360 - 312) / 2 = 24. The height follows
// from that width because the text wraps, and it is capped to leave the margin above and below.
void LogoutDialog::place() {
    const QRect area = areaAboveBottomBar(this);
    const int w = int(std::min<qreal>(ScreenScale::scale(kMaxWidth), std::max<qreal>(0, width() - 2 * kWindowMargin)));
    const int h = std::min(card_->layout()->hasHeightForWidth() ? card_->layout()->heightForWidth(w)
                                                                : card_->layout()->sizeHint().height(),
                           std::max(0, area.height() - int(2 * kWindowMargin)));
    card_->setGeometry((width() - w) / 2, area.top() + std::max(0, (area.height() - h) / 2), w, h);
    // The box is painted by the dialog and not by card_, so moving card_ alone would not redraw it
    // in the new place.
    update();
}

void LogoutDialog::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), barrierColour());
    const ThemeData &theme = kitTheme(parentWidget() ? static_cast<QObject *>(parentWidget()) : this);
    const qreal r = ScreenScale::scale(kRadius);
    p.setPen(QPen(theme.dialogOutline, theme.dialogOutlineWidth));
    p.setBrush(theme.dialogBackground);
    p.drawRoundedRect(QRectF(card_->geometry()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
}

QRect LogoutDialog::contentGeometry() const { return card_->geometry(); }

}  // namespace orvo
