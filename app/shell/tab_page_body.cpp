/*
 * Fills the page background and lays the page's child over it in a vertical scroll view wrapped
 * for pull-to-refresh. The constructor nests them from the inside out: child, padded content
 * widget, scroll area, refresh wrapper, body. The padding layout sits on the content but takes its
 * side padding from the body's width, so a resize of the body has to invalidate it. Painting
 * refreshes the theme hooks before it looks up the colour.
 */
#include "app/shell/tab_page_body.h"

#include "app/shell/clamped_scroll_physics.h"
#include "app/shell/kit_support.h"
#include "app/shell/theme.h"

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLayout>
#include <QtWidgets/QScrollArea>

#include <algorithm>
#include <cmath>

namespace orvo {

namespace {

// Places the one child inside the body's padding, centred and at most the content
// width wide. The side padding follows the body's width (the scroll bar does not move
// the breakpoint), so the height for a width is that of the child at its own width.
class PaddedColumn : public QLayout {
public:
    // Handing content to QLayout installs this as its layout. The body is only read for its width,
    // and has to be alive whenever a layout pass runs.
    PaddedColumn(QWidget *content, const QWidget *body) : QLayout(content), body_(body) {
        setContentsMargins(0, 0, 0, 0);
    }
    ~PaddedColumn() override { delete item_; }

    // The layout owns what it is given, so an item it does not keep has to be deleted here.
    void addItem(QLayoutItem *item) override {
        if (item_) delete item;  // one child
        else item_ = item;
    }
    int count() const override { return item_ ? 1 : 0; }
    QLayoutItem *itemAt(int index) const override { return index == 0 ? item_ : nullptr; }
    // Ownership passes to the caller, and the cleared slot keeps the destructor from deleting the
    // item again.
    QLayoutItem *takeAt(int index) override {
        if (index != 0 || !item_) return nullptr;
        QLayoutItem *item = item_;
        item_ = nullptr;
        invalidate();
        return item;
    }

    Qt::Orientations expandingDirections() const override { return Qt::Horizontal | Qt::Vertical; }
    bool hasHeightForWidth() const override { return true; }
    // With the body 800 wide and 785 left beside the scroll bar, the side padding is 28, the child
    // gets 785 - 56 = 729, and its height at that width grows by 16 + 24.
    int heightForWidth(int width) const override {
        return vertical() + childHeight(childBox(QRect(0, 0, width, 0)).width());
    }
    QSize minimumSize() const override {
        const int side = 2 * int(std::lround(padding()));
        const QSize child = item_ ? item_->minimumSize() : QSize();
        return {child.width() + side, child.height() + vertical()};
    }
    QSize sizeHint() const override {
        const int side = 2 * int(std::lround(padding()));
        const QSize child = item_ ? item_->sizeHint() : QSize();
        const int width = std::min(child.width(), int(TabPageBody::kMaxContentWidth)) + side;
        return {width, heightForWidth(width)};
    }

    void setGeometry(const QRect &rect) override {
        QLayout::setGeometry(rect);
        if (!item_) return;
        const QRect box = childBox(rect);
        // The child gets its own height, not the rectangle's, so a short page stays at the top and
        // is not stretched to the viewport.
        item_->setGeometry(QRect(box.x(), box.y(), box.width(), childHeight(box.width())));
    }

private:
    qreal padding() const { return TabPageBody::horizontalPadding(body_->width()); }
    int vertical() const { return int(TabPageBody::kTopPadding + TabPageBody::kBottomPadding); }

    QRect childBox(const QRect &rect) const {
        const int side = int(std::lround(padding()));
        const int free = std::max(0, rect.width() - 2 * side);
        const int width = std::min(free, int(TabPageBody::kMaxContentWidth));
        // For a body and rectangle 1400 wide the side is 28, free is 1344 and width 1180, so x is
        // 28 + 164 / 2 = 110.
        const int x = rect.x() + side + (free - width) / 2;
        return {x, rect.y() + int(TabPageBody::kTopPadding), width, std::max(0, rect.height() - vertical())};
    }

    int childHeight(int width) const {
        // A hidden child's item is empty, which leaves just the vertical padding.
        if (!item_ || item_->isEmpty()) return 0;
        const int height = item_->hasHeightForWidth() ? item_->heightForWidth(width) : item_->sizeHint().height();
        return std::clamp(height, item_->minimumSize().height(), item_->maximumSize().height());
    }

    const QWidget *body_;
    QLayoutItem *item_ = nullptr;
};

}  // namespace

qreal TabPageBody::horizontalPadding(qreal availableWidth) {
    return availableWidth >= kWideFrom ? kWidePadding : kNarrowPadding;
}

TabPageBody::TabPageBody(QWidget *child, PullToRefresh::RefreshAction onRefresh, QWidget *parent)
    : QWidget(parent), child_(child) {
    scroll_ = new QScrollArea;
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    content_ = new QWidget;
    auto *column = new PaddedColumn(content_, this);
    if (child_) column->addWidget(child_);
    scroll_->setWidget(content_);
    // The page background shows through the scroll view.
    scroll_->viewport()->setAutoFillBackground(false);
    // setWidget switches auto-fill on for its widget, so this has to follow it.
    content_->setAutoFillBackground(false);
    AppScrollBehavior::apply(scroll_);

    pull_ = new PullToRefresh(scroll_, std::move(onRefresh));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pull_);
    hooks_ = new KitHooks(this, [this] { update(); });
}

void TabPageBody::paintEvent(QPaintEvent *) {
    hooks_->refresh();  // an ancestor may have moved it under another theme
    QPainter p(this);
    p.fillRect(rect(), kitTheme(this).pageBackground);
}

void TabPageBody::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The padding follows this width, which the content's layout does not see change.
    if (content_->layout()) content_->layout()->invalidate();
}

}  // namespace orvo
