/*
 * Lays out two views either stacked or side by side, choosing the form afresh from the width it is
 * asked about. ResponsivePair holds the flexes and the breakpoint, and the private layout reads
 * them through its pointer. Measuring in heightForWidth() and placing in setGeometry() share
 * stacked(), rowWidths() and itemHeight(), so a change to one of those helpers moves both
 * together. The last measured height is kept until invalidate().
 */
#include "app/shell/responsive_pair.h"

#include <QtWidgets/QLayout>
#include <QtWidgets/QStyle>

#include <algorithm>
#include <array>
#include <cmath>

namespace orvo {

namespace {

// Places the pair's two items; the form follows the width the layout is given, so the
// height it answers for a width is the height of that width's form.
class PairLayout : public QLayout {
public:
    // Zero margins make the inner width equal the given width, so stacked() compares the same
    // number as the pair's isStacked().
    PairLayout(ResponsivePair *pair) : QLayout(pair), pair_(pair) { setContentsMargins(0, 0, 0, 0); }
    ~PairLayout() override {
        // A QLayout subclass must delete its own items; the widgets they wrap belong to their
        // parent widget.
        for (QLayoutItem *item : items_) delete item;
    }

    void addItem(QLayoutItem *item) override {
        if (count() < 2) items_[count()] = item;
        else delete item;  // a pair holds two
    }
    // Relies on the slots filling in order: the second is set only while the first is.
    int count() const override { return items_[1] ? 2 : items_[0] ? 1 : 0; }
    QLayoutItem *itemAt(int index) const override { return index >= 0 && index < count() ? items_[index] : nullptr; }
    QLayoutItem *takeAt(int index) override {
        if (index < 0 || index >= count()) return nullptr;
        QLayoutItem *item = items_[index];
        // The second item moves up so that count() stays right; the taken item now belongs to the
        // caller.
        if (index == 0) items_ = {items_[1], nullptr};
        else items_[1] = nullptr;
        invalidate();
        return item;
    }

    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }

    int heightForWidth(int width) const override {
        if (width == cachedWidth_) return cachedHeight_;
        const QMargins m = contentsMargins();
        const int inner = std::max(0, width - m.left() - m.right());
        int height = 0;
        if (stacked(inner)) {
            const int a = itemHeight(0, inner);
            const int b = itemHeight(1, inner);
            height = a + b + (shown(0) && shown(1) ? int(ResponsivePair::kStackedGap) : 0);
        } else {
            const auto [a, b] = rowWidths(inner);
            height = std::max(itemHeight(0, a), itemHeight(1, b));
        }
        cachedWidth_ = width;
        cachedHeight_ = height + m.top() + m.bottom();
        return cachedHeight_;
    }

    QSize minimumSize() const override {
        // The stacked form is the narrowest one; the height a width needs is asked through
        // heightForWidth, so the least height is only what each item needs at least.
        int width = 0;
        int height = 0;
        for (int i = 0; i < count(); ++i) {
            if (!shown(i)) continue;
            width = std::max(width, items_[i]->minimumSize().width());
            height = std::max(height, items_[i]->minimumSize().height());
        }
        const QMargins m = contentsMargins();
        return {width + m.left() + m.right(), height + m.top() + m.bottom()};
    }

    QSize sizeHint() const override {
        // The widest preferred width, not the sum: views of 300 and 400 give 400, and the height
        // follows from the form that width takes.
        int width = 0;
        for (int i = 0; i < count(); ++i)
            if (shown(i)) width = std::max(width, items_[i]->sizeHint().width());
        const QMargins m = contentsMargins();
        width += m.left() + m.right();
        return {width, heightForWidth(width)};
    }

    void invalidate() override {
        // -1 stands for no remembered width, so the next heightForWidth() measures again.
        cachedWidth_ = -1;
        QLayout::invalidate();
    }

    void setGeometry(const QRect &rect) override {
        QLayout::setGeometry(rect);
        const QRect area = rect.marginsRemoved(contentsMargins());
        const int width = area.width();
        const Qt::LayoutDirection direction = pair_->layoutDirection();
        const auto place = [&](int index, int x, int y, int w) {
            if (index >= count()) return;
            // visualRect mirrors the box for right-to-left: in an area 820 wide, a first view 480
            // wide at x 0 goes to x 340.
            const QRect box(area.x() + x, area.y() + y, w, itemHeight(index, w));
            items_[index]->setGeometry(QStyle::visualRect(direction, area, box));
        };
        if (stacked(width)) {
            place(0, 0, 0, width);
            // A hidden first view takes its gap with it, so the second starts at the top.
            const int below = shown(0) ? itemHeight(0, width) + int(ResponsivePair::kStackedGap) : 0;
            place(1, 0, below, width);
        } else {
            const auto [a, b] = rowWidths(width);
            place(0, 0, 0, a);
            place(1, width - b, 0, b);
        }
    }

private:
    bool stacked(int width) const { return width < pair_->breakpoint(); }
    bool shown(int index) const { return index < count() && !items_[index]->isEmpty(); }

    std::pair<int, int> rowWidths(int width) const {
        const int free = std::max(0, width - int(ResponsivePair::kRowGap));
        // At least 1, so two zero flexes don't divide by zero; the second view then gets all the
        // free width.
        const int total = std::max(1, pair_->firstFlex() + pair_->secondFlex());
        // With width 820 and flexes 3 and 2, free is 800, the first gets 480 and the second 320.
        // The second takes the remainder, so rounding neither loses nor adds a pixel.
        const int first = int(std::lround(qreal(free) * pair_->firstFlex() / total));
        return {first, free - first};
    }

    int itemHeight(int index, int width) const {
        if (!shown(index)) return 0;
        QLayoutItem *item = items_[index];
        if (!item->hasHeightForWidth())
            return std::clamp(item->sizeHint().height(), item->minimumSize().height(), item->maximumSize().height());
        // The item's least height is that of its narrowest form, taller than it is at this
        // width: only a least height set on the view itself holds.
        const int least = item->widget() ? item->widget()->minimumHeight() : 0;
        // std::clamp needs its lower bound no greater than its upper, hence the maximum is raised
        // to least.
        return std::clamp(item->heightForWidth(width), least, std::max(least, item->maximumSize().height()));
    }

    ResponsivePair *pair_;
    std::array<QLayoutItem *, 2> items_{};
    mutable int cachedWidth_ = -1;
    mutable int cachedHeight_ = 0;
};

}  // namespace

ResponsivePair::ResponsivePair(QWidget *first, QWidget *second, int firstFlex, int secondFlex, qreal breakpoint,
                               QWidget *parent)
    : QWidget(parent),
      first_(first),
      second_(second),
      firstFlex_(std::max(0, firstFlex)),
      secondFlex_(std::max(0, secondFlex)),
      breakpoint_(breakpoint) {
    auto *layout = new PairLayout(this);
    // A missing view leaves a hidden place, so the other keeps its own.
    for (QWidget *view : {first_, second_}) {
        if (view) {
            layout->addWidget(view);
        } else {
            // Being hidden, it has no height and adds no gap when stacked, yet in a row its flex
            // still claims width.
            auto *place = new QWidget(this);
            place->hide();
            layout->addWidget(place);
        }
    }
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

}  // namespace orvo
