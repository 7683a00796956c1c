/*
 * Draws a field with the chosen currency and opens a menu of currencies under it. The menu is a
 * child of the window, not of the field, so it can reach past the field's bounds; a clear layer
 * over the whole window catches the presses outside its list. A click on a row hands its code to
 * the picker's pick(), while a press outside calls closeMenu(). The picker keeps no list of
 * currencies, so openMenu() is given one at each opening.
 */
#include "app/screens/referral/currency_picker.h"

#include "app/shell/glyph.h"
#include "app/shell/haptics.h"
#include "app/shell/kit_support.h"
#include "app/shell/screen_scale.h"
#include "app/shell/text_label.h"
#include "app/shell/theme.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace orvo {

using namespace wallet_ui;

namespace {

const Glyph kCurrencyExchange{Glyph::materialIcons, 0xEB70};

int px(qreal design) { return scaledPx(design); }

// One row of the currency menu.
class MenuRow : public HoverButton {
public:
    MenuRow(const WithdrawalCurrency &currency, bool selected) : selected_(selected) {
        setObjectName(QStringLiteral("withdraw-currency-") + currency.code);
        setText(currency.code + QStringLiteral(" - ") + currency.currencyName);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    bool isSelectedRow() const { return selected_; }
    // The menu adds up these heights to size its list, so the fixed vertical policy and this hint
    // belong together.
    QSize sizeHint() const override { return {px(200), px(44)}; }

protected:
    void paintEvent(QPaintEvent *) override {
        const ColorScheme &s = kitTheme(this).scheme;
        QPainter p(this);
        // The selection wins over the hover, so the chosen row looks the same under the mouse.
        if (selected_) p.fillRect(rect(), withOpacity(s.primary, 0.12));
        else if (underMouse()) p.fillRect(rect(), withOpacity(s.onSurface, 0.06));
        const QFont font = ScreenScale::pixelFont(ScreenScale::font(14), selected_ ? 600 : 400);
        p.setFont(font);
        p.setPen(selected_ ? s.primary : s.onSurface);
        const qreal pad = ScreenScale::scale(16);
        const QRectF box(pad, 0, width() - 2 * pad, height());
        // Measured with the font it is painted in, as the heavier weight of the selected row takes
        // more room.
        const QString shown = QFontMetrics(font).elidedText(text(), Qt::ElideRight, int(box.width()));
        drawReadingText(p, box, Qt::AlignVCenter | Qt::AlignLeading, shown);
    }

private:
    bool selected_;
};

}  // namespace

// The open menu: a layer over the whole window that closes the menu when it is pressed
// outside the list, and the list itself under the anchor.
class CurrencyMenu : public QWidget {
public:
    CurrencyMenu(CurrencyPicker *anchor, const std::vector<WithdrawalCurrency> &currencies, const QString &selected,
                 QWidget *window)
        : QWidget(window), anchor_(anchor) {
        setObjectName(QStringLiteral("withdraw-currency-menu"));
        // Covering the window is what lets the layer receive the presses outside the list.
        setGeometry(window->rect());
        box_ = new TintedBox(12, this);
        box_->setObjectName(QStringLiteral("withdraw-currency-list"));
        auto *boxLayout = new QVBoxLayout(box_);
        const int inset = px(6);
        boxLayout->setContentsMargins(0, inset, 0, inset);
        auto *list = new QWidget;
        auto *rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(0);
        // Stays null when no code matches, and the list then opens at its top.
        MenuRow *selectedRow = nullptr;
        for (const WithdrawalCurrency &currency : currencies) {
            auto *row = new MenuRow(currency, currency.code == selected);
            if (row->isSelectedRow()) selectedRow = row;
            // The click comes long after this loop, when the caller's vector may be gone, so the
            // handler keeps a copy of the code.
            const QString code = currency.code;
            QObject::connect(row, &QAbstractButton::clicked, this, [this, code] {
                selectionHaptic();
                if (anchor_) anchor_->pick(code);
            });
            rows->addWidget(row);
            rowsHeight_ += row->sizeHint().height();
        }
        scroll_ = seeThroughScroll(list, box_);
        boxLayout->addWidget(scroll_);
        const ThemeData &t = kitTheme(anchor);
        box_->setColours(t.scheme.surface, withOpacity(t.scheme.outline, 0.2));
        place();
        show();
        raise();
        // After place() and show(), because scrolling to a row needs the list to have its size.
        if (selectedRow) scroll_->ensureWidgetVisible(selectedRow, 0, 0);
        // The layer does not grow with the window by itself; the filter sees the window's resize
        // and places it anew.
        window->installEventFilter(this);
    }

    // Under the anchor, as wide as it, as high as the rows or the limit.
    void place() {
        // The anchor is held weakly and may be gone before the menu, which then stays where it is.
        if (!anchor_ || !parentWidget()) return;
        setGeometry(parentWidget()->rect());
        const QPoint topLeft = anchor_->mapTo(parentWidget(), QPoint(0, anchor_->height() + px(4)));
        // At scale 1, three rows of 44 and the two insets of 6 make 144. Ten rows make 452, and a
        // limit of 300 cuts that to 300, with the rest reached by scrolling. However low the
        // limit, the height of one row remains.
        const int height = std::min(rowsHeight_ + 2 * px(6), anchor_->menuHeightLimit());
        box_->setGeometry(QRect(topLeft, QSize(anchor_->width(), std::max(height, px(44)))));
    }

protected:
    void paintEvent(QPaintEvent *) override {
        // The list's shadow; the rest of the layer stays clear.
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Painted by the layer, since the list cannot paint outside its own bounds.
        paintSoftShadow(p, QRectF(box_->geometry()), ScreenScale::scale(12), QColor(0, 0, 0, 60), ScreenScale::scale(12),
                        QPointF(0, ScreenScale::scale(4)));
    }
    void mousePressEvent(QMouseEvent *event) override {
        // Accepted, so the press closes the menu and does not also act on the widgets below.
        // Without an anchor the layer removes itself, later, because it is still handling this
        // event.
        event->accept();
        if (anchor_) anchor_->closeMenu();
        else deleteLater();
    }
    // Keeps the page below from scrolling away under the open menu, also when the wheel is turned
    // outside the list.
    void wheelEvent(QWheelEvent *event) override { event->accept(); }
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == parentWidget() && event->type() == QEvent::Resize) place();
        return QWidget::eventFilter(watched, event);
    }

private:
    QPointer<CurrencyPicker> anchor_;
    TintedBox *box_;
    QScrollArea *scroll_;
    // The sum of the rows' hinted heights, without the insets, which place() adds.
    int rowsHeight_ = 0;
};

// Both callbacks are kept as long as the picker lives, so whatever they capture has to last as
// long.
CurrencyPicker::CurrencyPicker(std::function<int()> heightLimit, std::function<void(const QString &code)> onPick)
    : heightLimit_(std::move(heightLimit)), onPick_(std::move(onPick)) {
    setObjectName(QStringLiteral("withdraw-currency"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

CurrencyPicker::~CurrencyPicker() {
    // The menu lives over the window, not inside the anchor.
    if (menu_) delete menu_.data();
}

void CurrencyPicker::setCurrency(const WithdrawalCurrency &currency) {
    setText(currency.code + QStringLiteral(" - ") + currency.currencyName);
    // The painted text may be cut short with an ellipsis; the accessible name carries it whole.
    setAccessibleName(text());
    update();
}

void CurrencyPicker::openMenu(const std::vector<WithdrawalCurrency> &currencies, const QString &selected) {
    // An open menu stays as it is, and the currencies and selection given now are not taken over.
    if (menu_) return;
    menu_ = new CurrencyMenu(this, currencies, selected, window());
    update();
}

void CurrencyPicker::closeMenu() {
    if (!menu_) return;
    // Later: the press that closes it may be running inside it.
    menu_->hide();
    menu_->deleteLater();
    // Cleared at once and not when the deletion comes, so the field no longer counts as open and
    // openMenu() can build a new menu straight away.
    menu_.clear();
    update();
}

// For when the field moves within the window: the menu by itself follows just the window's size.
// Without an open menu it does nothing.
void CurrencyPicker::placeMenu() {
    if (menu_) menu_->place();
}

QSize CurrencyPicker::sizeHint() const { return {px(240), px(52)}; }

QSize CurrencyPicker::minimumSizeHint() const { return {px(120), px(52)}; }

void CurrencyPicker::paintEvent(QPaintEvent *) {
    const ThemeData &t = kitTheme(this);
    const ColorScheme &s = t.scheme;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal r = ScreenScale::scale(12);
    // Half a pixel inward, so the outline is not cut off at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool active = isMenuOpen() || hasFocus() || underMouse();
    p.setPen(QPen(active ? t.fieldFocusBorder : t.fieldBorder, active ? 1.5 : 1));
    p.setBrush(t.fieldFill);
    p.drawRoundedRect(box, r, r);

    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const qreal pad = ScreenScale::scale(14);
    const qreal icon = ScreenScale::icon(20);
    // The currency icon sits at the leading edge and the arrow at the trailing one, so the two
    // swap places from right to left.
    QRectF iconBox(rtl ? width() - pad - icon : pad, (height() - icon) / 2, icon, icon);
    QRectF arrowBox(rtl ? pad : width() - pad - icon, (height() - icon) / 2, icon, icon);
    // The icons are characters of the icon font, drawn as text, so this font has to be set before
    // them and replaced before the label.
    QFont glyphFont{QString(Glyph::materialIcons)};
    glyphFont.setPixelSize(int(icon));
    p.setFont(glyphFont);
    p.setPen(s.primary);
    p.drawText(iconBox, Qt::AlignCenter, kCurrencyExchange.text());
    p.setPen(withOpacity(s.onSurface, 0.6));
    p.drawText(arrowBox, Qt::AlignCenter, Glyph::arrowDropDown.text());

    const qreal gap = ScreenScale::scale(10);
    // Equal room is left on both sides, so the box needs no mirroring. At scale 1 that is 14 + 20
    // + 10 = 44 a side, which leaves 152 of a width of 240.
    QRectF textBox(pad + icon + gap, 0, width() - 2 * (pad + icon + gap), height());
    const QFont font = ScreenScale::pixelFont(ScreenScale::font(15), 500);
    p.setFont(font);
    p.setPen(s.onSurface);
    const QString shown = QFontMetrics(font).elidedText(text(), Qt::ElideRight, int(textBox.width()));
    drawReadingText(p, textBox, Qt::AlignVCenter | Qt::AlignLeading, shown);
}

}  // namespace orvo
