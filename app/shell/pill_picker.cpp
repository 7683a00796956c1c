/*
 * Replaces a combo box's painting and popup while the base class goes on holding the items and the
 * current index. Opening builds a widget that covers the whole window and holds one button per
 * item; it tracks the highlighted row and hands a choice back to the picker. The picker then sets
 * the index, removes the menu and emits the signals, in that order. The menu is a child of the
 * window, not of the picker, so the two hold guarded pointers to one another and the picker's
 * destructor has to remove an open menu.
 */
#include "app/shell/pill_picker.h"

#include "app/shell/glyph.h"
#include "app/shell/kit_support.h"
#include "app/shell/screen_scale.h"
#include "app/shell/text_label.h"
#include "app/shell/theme.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QBoxLayout>

#include <algorithm>
#include <cmath>

namespace orvo {

namespace {

int px(qreal design) { return qRound(ScreenScale::scale(design)); }

QFont pickerFont(qreal size) { return ScreenScale::pixelFont(ScreenScale::font(size), 500); }


}  // namespace

// The open menu: a layer over the whole window that closes the menu when it is pressed
// outside the box, and the box of rows under (or, without room, over) the pill.
class PillPickerMenu : public QWidget {
public:
    // With no current item the index is -1 and the highlight starts on row 0. The box is placed
    // before the menu is shown, and the filter on the window places it again after a resize.
    PillPickerMenu(PillPicker *picker, QWidget *window)
        : QWidget(window), picker_(picker), active_(std::max(0, picker->currentIndex())) {
        setObjectName(picker->objectName() + QStringLiteral("-menu"));
        setFocusPolicy(Qt::StrongFocus);
        box_ = new QWidget(this);
        box_->setObjectName(picker->objectName() + QStringLiteral("-menu-box"));
        auto *rows = new QVBoxLayout(box_);
        const int inset = px(6);
        rows->setContentsMargins(inset, inset, inset, inset);
        rows->setSpacing(0);
        for (int i = 0; i < picker->count(); ++i) {
            auto *row = new Row(this, i, picker->itemText(i));
            row->setObjectName(picker->objectName() + QStringLiteral("-item-%1").arg(i));
            row->setFont(picker->font());
            row->setLayoutDirection(picker->layoutDirection());
            rows->addWidget(row);
        }
        place();
        show();
        raise();
        setFocus(Qt::PopupFocusReason);
        window->installEventFilter(this);
    }

    int active() const { return active_; }
    void setActive(int index) {
        // Rows out of range are refused, so Up on row 0 asks for -1 and stays put; the highlight
        // does not wrap round.
        if (!picker_ || index < 0 || index >= picker_->count() || index == active_) return;
        active_ = index;
        box_->update();
    }

    void place() {
        if (!picker_ || !parentWidget()) return;
        const QRect window = parentWidget()->rect();
        setGeometry(window);
        const QFontMetrics metrics(picker_->font());
        int widest = 0;
        for (int i = 0; i < picker_->count(); ++i) widest = std::max(widest, metrics.horizontalAdvance(picker_->itemText(i)));
        // At least as wide as the pill, else the widest text with the row's padding and the box's
        // inset on both sides: at scale 1 a text of 100 gives 100 + 32 + 12 = 144.
        const int width = std::max(picker_->width(), widest + 2 * px(16) + 2 * px(6));
        const int height = box_->sizeHint().height();
        const QRect pill(picker_->mapTo(parentWidget(), QPoint(0, 0)), picker_->size());
        const bool rtl = picker_->layoutDirection() == Qt::RightToLeft;
        // QRect::right() is the last pixel inside, hence the + 1: a pill at 100, 80 wide, ends at
        // 180, and a menu of 144 starts at 36 to share its right edge.
        int x = rtl ? pill.right() + 1 - width : pill.left();
        int y = pill.bottom() + 1 + px(4);
        // Goes above only when the box would pass the window's bottom and fits over the pill. With
        // no room either way it stays below.
        if (y + height > window.bottom() && pill.top() - px(4) - height >= window.top()) y = pill.top() - px(4) - height;
        const int margin = px(8);
        // std::clamp needs an upper bound that is not below the lower one. The inner max sees to
        // that when the menu is wider than the window, and the menu then starts at the left
        // margin.
        x = std::clamp(x, window.left() + margin, std::max(window.left() + margin, window.right() + 1 - margin - width));
        box_->setGeometry(x, y, width, height);
    }

    void choose(int index) {
        if (picker_) picker_->choose(index);
    }

protected:
    // The layer covers the window but paints just the shadow and the box, so the page stays
    // visible around them. The shadow is drawn here because box_ would clip it at its own edges.
    void paintEvent(QPaintEvent *) override {
        if (!picker_) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(box_->geometry());
        const qreal radius = ScreenScale::scale(12);
        paintSoftShadow(p, box, radius, QColor(0, 0, 0, 60), ScreenScale::scale(12), QPointF(0, ScreenScale::scale(4)));
        p.setPen(Qt::NoPen);
        p.setBrush(picker_->look().menu);
        p.drawRoundedRect(box, radius, radius);
    }
    void mousePressEvent(QMouseEvent *event) override {
        // Rows take their own presses. Accepting the others keeps the press that closes the menu
        // from going on to the window.
        event->accept();
        if (picker_) picker_->hidePopup();
    }
    void wheelEvent(QWheelEvent *event) override { event->accept(); }
    void keyPressEvent(QKeyEvent *event) override {
        if (!picker_) return;
        switch (event->key()) {
        case Qt::Key_Escape:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            picker_->hidePopup();
            break;
        case Qt::Key_Up:
            setActive(active_ - 1);
            break;
        case Qt::Key_Down:
            setActive(active_ + 1);
            break;
        case Qt::Key_Home:
            setActive(0);
            break;
        case Qt::Key_End:
            setActive(picker_->count() - 1);
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            choose(active_);
            break;
        default:
            QWidget::keyPressEvent(event);
            return;
        }
        event->accept();
    }
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == parentWidget() && event->type() == QEvent::Resize) place();
        return QWidget::eventFilter(watched, event);
    }

private:
    // One item: its text at the reading start, on a tint while it is the active one.
    class Row : public QAbstractButton {
    public:
        Row(PillPickerMenu *menu, int index, const QString &text) : menu_(menu), index_(index) {
            setText(text);
            setCursor(Qt::PointingHandCursor);
            // Focus stays on the menu, whose keyPressEvent() would miss the arrow keys if a
            // clicked row took it.
            setFocusPolicy(Qt::NoFocus);
            setAttribute(Qt::WA_Hover);
            connect(this, &QAbstractButton::clicked, this, [this] { menu_->choose(index_); });
        }
        QSize sizeHint() const override {
            // The second height takes over for large fonts: at scale 1 a font 28 high needs 40,
            // past the minimum of 36.
            return {fontMetrics().horizontalAdvance(text()) + 2 * px(16), std::max(px(36), fontMetrics().height() + px(12))};
        }

    protected:
        void enterEvent(QEnterEvent *) override { menu_->setActive(index_); }
        void paintEvent(QPaintEvent *) override {
            const PillPicker *picker = menu_->picker_;
            if (!picker) return;
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            const QColor ink = picker->look().menuText;
            const bool current = index_ == picker->currentIndex();
            if (index_ == menu_->active() || current) {
                p.setPen(Qt::NoPen);
                // The highlighted row gets the stronger tint even when it is also the current
                // item; elsewhere the current item keeps the fainter one.
                p.setBrush(withOpacity(ink, index_ == menu_->active() ? 0.18 : 0.10));
                const qreal r = ScreenScale::scale(8);
                p.drawRoundedRect(QRectF(rect()), r, r);
            }
            QFont f = font();
            if (current) f.setWeight(QFont::Bold);
            p.setFont(f);
            p.setPen(ink);
            const int pad = px(16);
            drawReadingText(p, rect().adjusted(pad, 0, -pad, 0), Qt::AlignLeading | Qt::AlignVCenter, text());
        }

    private:
        PillPickerMenu *menu_;
        int index_;
    };

    QPointer<PillPicker> picker_;
    QWidget *box_;
    int active_;
};

PillPicker::PillPicker(QWidget *parent) : QComboBox(parent) {
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setLook({});
}

PillPicker::~PillPicker() {
    if (menu_) retireWidget(menu_);
}

void PillPicker::setLook(const Look &look) {
    look_ = look;
    setFont(pickerFont(look_.fontSize));
    updateGeometry();
    update();
    // An open menu reads its colours from look() when it paints, so a repaint is enough to
    // recolour it.
    if (menu_) menu_->update();
}

QWidget *PillPicker::menu() const { return menu_; }

void PillPicker::showPopup() {
    if (menu_ || count() == 0 || !window()) return;
    menu_ = new PillPickerMenu(this, window());
}

void PillPicker::hidePopup() {
    if (!menu_) return;
    // Asked before the menu goes. The pill takes focus back only if the menu held it, so closing
    // does not steal focus from another widget.
    const bool hadFocus = menu_->hasFocus();
    retireWidget(menu_);
    menu_ = nullptr;
    if (hadFocus) setFocus(Qt::PopupFocusReason);
    update();
}

void PillPicker::choose(int index) {
    if (index < 0 || index >= count()) return;
    QPointer<PillPicker> self(this);
    // The index is set and the menu closed before the signals below, so their handlers see the
    // finished state. Choosing the current item again still emits them.
    setCurrentIndex(index);
    hidePopup();
    // A handler may rebuild the page and take the picker down with it.
    emit activated(index);
    if (self) emit textActivated(itemText(index));
}

QSize PillPicker::sizeHint() const {
    const QFontMetricsF metrics(font());
    qreal widest = 0;
    for (int i = 0; i < count(); ++i) widest = std::max(widest, metrics.horizontalAdvance(itemText(i)));
    const int arrow = qRound(ScreenScale::icon(18));
    // Rounded up as a whole, and a pixel to spare, so the widest item is never elided.
    const int width = int(std::ceil(ScreenScale::scale(12 + 4 + 6) + ScreenScale::icon(18) + widest)) + 1;
    // At scale 1, with 18 for the arrow and 60.4 for the widest item, the width is 22 + 18 + 60.4
    // rounded up, plus one: 102. A font 15 high gives a height of max(27, 26) = 27.
    const int height = std::max(qRound(metrics.height()) + 2 * px(6), arrow + px(8));
    return {width, height};
}

QSize PillPicker::minimumSizeHint() const { return sizeHint(); }

void PillPicker::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    const qreal radius = std::min(ScreenScale::scale(look_.radius), r.height() / 2);
    p.setPen(Qt::NoPen);
    p.setBrush(look_.fill);
    p.drawRoundedRect(r, radius, radius);
    if (underMouse() || menu_) {
        p.setBrush(withOpacity(look_.text, 0.08));
        p.drawRoundedRect(r, radius, radius);
    }
    if (hasFocus() && !menu_) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(withOpacity(look_.text, 0.7), 1.5));
        // Inset by half the pen's 1.5, so that the ring's stroke lies inside the widget instead of
        // being cut at its edge.
        p.drawRoundedRect(r.adjusted(0.75, 0.75, -0.75, -0.75), radius - 0.75, radius - 0.75);
    }

    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const qreal arrow = ScreenScale::icon(18);
    const qreal end = ScreenScale::scale(6);
    const QRectF arrowBox(rtl ? r.left() + end : r.right() - end - arrow, r.center().y() - arrow / 2, arrow, arrow);
    QFont icon{QString(Glyph::arrowDropDown.family)};
    icon.setPixelSize(qRound(arrow));
    p.setFont(icon);
    p.setPen(look_.text);
    p.drawText(arrowBox, Qt::AlignCenter, Glyph::arrowDropDown.text());

    const qreal start = ScreenScale::scale(12);
    const qreal gap = ScreenScale::scale(4);
    // What the arrow, its margin and the gap leave. A pill 102 wide at scale 1 has 102 - 12 - 28 =
    // 62 for the text.
    const QRectF textBox = rtl ? r.adjusted(end + arrow + gap, 0, -start, 0) : r.adjusted(start, 0, -(end + arrow + gap), 0);
    p.setFont(font());
    drawReadingText(p, textBox, Qt::AlignLeading | Qt::AlignVCenter,
                    QFontMetrics(font()).elidedText(currentText(), Qt::ElideRight, int(std::ceil(textBox.width()))));
}

void PillPicker::wheelEvent(QWheelEvent *event) { event->ignore(); }

void PillPicker::changeEvent(QEvent *event) {
    QComboBox::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange) update();
}

}  // namespace orvo
