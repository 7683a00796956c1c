/*
 * Builds the wallet card as a tree of child widgets and paints its gradient, inner panel and
 * button outline by hand. The BalanceCard constructor creates the whole tree once, without wording
 * or figures. setTexts then supplies the translated words and setValues the amounts, and
 * BalanceCard passes both on to BalanceBreakdown. The two calls touch different labels, so they
 * can come in either order and be repeated. Presses go the other way, through the two callbacks
 * handed to the constructor.
 */
#include "app/screens/referral/balance_card.h"

#include "app/screens/referral/money.h"
#include "app/screens/referral/wallet_widgets.h"

#include "app/l10n/app_localizations.h"
#include "app/shell/elided_label.h"
#include "app/shell/glyph.h"
#include "app/shell/haptics.h"
#include "app/shell/kit_support.h"
#include "app/shell/screen_scale.h"
#include "app/shell/text_label.h"
#include "app/shell/theme.h"

#include <QtGui/QFontDatabase>
#include <QtGui/QLinearGradient>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace orvo {

using namespace wallet_ui;

namespace {

const Glyph kArrowUp{Glyph::materialIcons, 0xE5D8};

const QColor kTeal(0x15, 0x9E, 0x9A);
const QColor kDarkGreen(0x07, 0x5A, 0x4C);

int px(qreal design) { return scaledPx(design); }

}  // namespace

// The balance, scaled down to fit the card's width when it is too long.
class FitLabel : public QWidget {
public:
    // The height is taken from the full-size font and then fixed, so an amount that has to shrink
    // leaves the height of the card unchanged.
    explicit FitLabel(qreal designSize) : designSize_(designSize) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(int(std::ceil(QFontMetricsF(font(designSize_)).height())));
    }
    // A repaint is enough here: the widget's size does not depend on the text, and paintEvent
    // measures the new text itself.
    void setText(const QString &text) {
        text_ = text;
        update();
    }
    const QString &text() const { return text_; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        QFont f = font(designSize_);
        const qreal wide = QFontMetricsF(f).horizontalAdvance(text_);
        // Scales the font by available width over needed width. With a 34 px font, a 300 px text
        // and a 200 px widget this gives int(34 * 200 / 300) = 22 px. Truncating keeps the result
        // on the small side, and the floor of 1 is there because Qt does not accept a pixel size
        // of zero.
        if (wide > width() && wide > 0) f.setPixelSize(std::max(1, int(f.pixelSize() * width() / wide)));
        p.setFont(f);
        p.setPen(palette().color(QPalette::WindowText));
        drawReadingText(p, rect(), Qt::AlignVCenter | Qt::AlignLeading, text_);
    }

private:
    // Shared by the constructor and paintEvent, so the fixed height and the painted text start
    // from the same font.
    static QFont font(qreal size) { return ScreenScale::pixelFont(ScreenScale::font(size), 700); }
    qreal designSize_;
    QString text_;
};

// The card's full-width button: a white outline, an icon and a label, both white.
class OutlinedButton : public HoverButton {
public:
    explicit OutlinedButton(const Glyph &icon) : icon_(icon) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFont(ScreenScale::pixelFont(ScreenScale::font(15), 600));
    }
    // With the Expanding and Fixed policies the width is just a starting point, while the height
    // is binding.
    QSize sizeHint() const override { return {px(200), px(46)}; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal r = ScreenScale::scale(12);
        // The inset of 0.75 is half of the 1.5 pen. A stroke is centred on its path, so without
        // the inset its outer half would be clipped at the widget's edge.
        const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
        // Hover and keyboard focus share one faint white wash, drawn before the outline so that
        // the outline stays crisp on top.
        if (underMouse() || hasFocus()) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 255, 255, 30));
            p.drawRoundedRect(box, r, r);
        }
        p.setPen(QPen(Qt::white, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box, r, r);
        const qreal iconSize = ScreenScale::icon(18);
        const qreal gap = ScreenScale::scale(8);
        const QFontMetricsF metrics(font());
        // The text gets at most what the icon, the gap and px(24) of side room leave. At a scale
        // of 1 a 200 px button allows 200 - 18 - 8 - 24 = 150 px, and a longer label is cut with
        // an ellipsis below.
        const qreal textWidth = std::min<qreal>(metrics.horizontalAdvance(text()), width() - iconSize - gap - px(24));
        const qreal total = iconSize + gap + textWidth;
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // Icon and label are centred as one group. Painter coordinates are not mirrored by Qt, so
        // the order is swapped by hand. At a scale of 1, a 200 px button with a 60 px label has
        // total 86 and start 57: the icon sits at 57 and the text at 83, or right to left the text
        // at 57 and the icon at 125.
        const qreal start = (width() - total) / 2;
        const QRectF iconBox(rtl ? start + textWidth + gap : start, (height() - iconSize) / 2, iconSize, iconSize);
        const QRectF textBox(rtl ? start : start + iconSize + gap, 0, textWidth, height());
        QFont glyphFont{QString(Glyph::materialIcons)};
        glyphFont.setPixelSize(std::max(1, int(iconSize)));
        p.setPen(Qt::white);
        p.setFont(glyphFont);
        p.drawText(iconBox, Qt::AlignCenter, icon_.text());
        p.setFont(font());
        drawReadingText(p, textBox, Qt::AlignCenter, metrics.elidedText(text(), Qt::ElideRight, textWidth));
    }
private:
    Glyph icon_;
};

BalanceBreakdown::BalanceBreakdown(std::function<void()> onTap) : onTap_(std::move(onTap)) {
    setObjectName(QStringLiteral("wallet-breakdown"));
    setCursor(Qt::PointingHandCursor);
    auto *rows = new QVBoxLayout(this);
    const int inner = px(12);
    rows->setContentsMargins(inner, inner, inner, inner);
    rows->setSpacing(px(6));
    auto *head = new QHBoxLayout;
    title_ = plainLabel(13, 600);
    setTextColour(title_, Qt::white);
    head->addWidget(title_, 1);
    head->addWidget(new GlyphIcon(Glyph::infoOutline, ScreenScale::icon(16), QColor(255, 255, 255, 220)));
    rows->addLayout(head);
    // Takes the two label members by reference and points them at the widgets addAmountLine made,
    // so each row() call below also initialises a pair of members. The emphasised row is heavier
    // and nearly opaque (alpha 242), the others fainter (191).
    const auto row = [&](QLabel *&label, QLabel *&value, const char *key, bool emphasised) {
        const AmountLine line = addAmountLine(rows, key, emphasised ? 600 : 400, emphasised ? 700 : 500, 13);
        label = line.label;
        value = line.amount;
        const QColor colour(255, 255, 255, emphasised ? 242 : 191);
        setTextColour(label, colour);
        setTextColour(value, colour);
    };
    row(totalLabel_, total_, "wallet-breakdown-total", false);
    row(clearingLabel_, clearing_, "wallet-breakdown-clearing", false);
    row(availableLabel_, available_, "wallet-breakdown-available", true);
}

void BalanceBreakdown::setTexts(const AppLocalizations &l10n) {
    title_->setText(l10n.commissionBalance());
    totalLabel_->setText(l10n.total());
    clearingLabel_->setText(l10n.clearing());
    availableLabel_->setText(l10n.availableAlt());
}

// The three amounts are shown as given; nothing here checks that held and available add up to
// balance. The conversion to double is exact up to 2^53, about 9.0e15 minor units.
void BalanceBreakdown::setValues(qint64 balance, qint64 held, qint64 available) {
    total_->setText(formatMoney(double(balance)));
    clearing_->setText(formatMoney(double(held)));
    available_->setText(formatMoney(double(available)));
}

void BalanceBreakdown::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 38));
    const qreal r = ScreenScale::scale(12);
    p.drawRoundedRect(QRectF(rect()), r, r);
}

// Qt sends the release to the widget that took the press even when the pointer has since moved
// away, so the position is tested and sliding off the panel cancels the tap. An empty callback is
// allowed and does nothing.
void BalanceBreakdown::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) onTap_();
}

// Widgets are created here without a parent. They gain one when their layout becomes part of the
// column installed on the card, and the card then deletes them. onWithdraw must hold a callable,
// since the click handler calls it without a test, unlike onBreakdownTap, which may be empty.
BalanceCard::BalanceCard(std::function<void()> onBreakdownTap, std::function<void()> onWithdraw) {
    setObjectName(QStringLiteral("wallet-card"));
    auto *column = new QVBoxLayout(this);
    const int pad = px(20);
    column->setContentsMargins(pad, pad, pad, pad);
    column->setSpacing(px(8));

    auto *top = new QHBoxLayout;
    top->setSpacing(px(10));
    auto *disc = new QWidget;
    disc->setFixedSize(px(36), px(36));
    // A radius of half the side, 18 for 36, turns the square into a disc.
    disc->setStyleSheet(QStringLiteral("background: rgba(255,255,255,38); border-radius: %1px;").arg(px(18)));
    auto *discRow = new QHBoxLayout(disc);
    discRow->setContentsMargins(0, 0, 0, 0);
    discRow->addWidget(new GlyphIcon(Glyph::accountBalanceWallet, ScreenScale::icon(20), Qt::white), 0, Qt::AlignCenter);
    top->addWidget(disc);
    id_ = new ElidedLabel;
    id_->setObjectName(QStringLiteral("wallet-id"));
    id_->setFont(ScreenScale::pixelFont(QFontDatabase::systemFont(QFontDatabase::FixedFont), ScreenScale::font(12)));
    id_->setColour(QColor(255, 255, 255, 178));
    // The stretch of 1 gives the identifier the spare width of the row, so the currency keeps its
    // natural size at the far end.
    top->addWidget(id_, 1, Qt::AlignVCenter);
    currency_ = plainLabel(13, 600);
    currency_->setObjectName(QStringLiteral("wallet-currency"));
    top->addWidget(currency_);
    column->addLayout(top);
    column->addSpacing(px(8));

    caption_ = plainLabel(14);
    column->addWidget(caption_);
    balance_ = new FitLabel(34);
    balance_->setObjectName(QStringLiteral("wallet-balance"));
    column->addWidget(balance_);

    breakdown_ = new BalanceBreakdown(std::move(onBreakdownTap));
    column->addWidget(breakdown_);
    column->addSpacing(px(6));

    withdraw_ = new OutlinedButton(kArrowUp);
    withdraw_->setObjectName(QStringLiteral("wallet-withdraw"));
    // The callback is moved into the lambda, so the connection owns it. Passing the card as
    // context ends the connection when the card is destroyed.
    QObject::connect(withdraw_, &QAbstractButton::clicked, this, [onWithdraw = std::move(onWithdraw)] {
        lightHaptic();
        onWithdraw();
    });
    column->addWidget(withdraw_);

    for (QLabel *label : {caption_, currency_}) setTextColour(label, Qt::white);
    setTextColour(balance_, Qt::white);
    // The list below takes what is left of a short window; the card keeps its lines whole.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void BalanceCard::setTexts(const AppLocalizations &l10n) {
    caption_->setText(l10n.currentBalanceLabel());
    breakdown_->setTexts(l10n);
    withdraw_->setText(l10n.withdrawAction());
}

void BalanceCard::setValues(const QString &walletId, qint64 balance, qint64 held, qint64 available) {
    id_->setText(walletId);
    currency_->setText(currencyLabel());
    balance_->setText(formatMoney(double(balance)));
    // A hidden panel takes no room in the column, so the card gets shorter when held is zero or
    // less. The figures are written even while it is hidden, so they are current whenever it
    // appears.
    breakdown_->setVisible(held > 0);
    breakdown_->setValues(balance, held, available);
}

void BalanceCard::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal r = ScreenScale::scale(20);
    // The painted card is smaller than the widget to leave room for the shadow, with more below
    // because the shadow is shifted down by 4. The layout margins count from the widget's edge: at
    // a scale of 1 the margin of 20 leaves 18 px inside the painted sides and 14 px at the bottom.
    const QRectF box = QRectF(rect()).adjusted(px(2), px(2), -px(2), -px(6));
    // The shadow goes first so that the gradient covers the part of it lying under the card.
    paintSoftShadow(p, box, r, withOpacity(kDarkGreen, 0.30), ScreenScale::scale(12), QPointF(0, ScreenScale::scale(4)));
    QLinearGradient gradient(box.topLeft(), box.bottomRight());
    gradient.setColorAt(0, kTeal);
    gradient.setColorAt(1, kDarkGreen);
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawRoundedRect(box, r, r);
}

}  // namespace orvo
