/*
 * Two scrolling vertical lists share a base that rebuilds them after a change of the cache found
 * above them. The change signal queues a rebuild() on the event loop; there one list swaps its
 * children for what its builder returns, while the other drops its items and calls fill().
 * Scrolling, range changes, resizing and showing lead to fill() too, which adds items until enough
 * height lies below the visible part. Items are inserted by index, so the stretch from the base
 * constructor stays last and holds short content at the top.
 */
#include "app/shell/list_views.h"

#include "app/service/holder/app_cache.h"
#include "app/shell/app_root.h"
#include "app/shell/clamped_scroll_physics.h"
#include "app/shell/kit_support.h"

#include <QtCore/QDebug>
#include <QtCore/QTimer>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollBar>

#include <exception>

namespace orvo {

KitListView::KitListView(QMarginsF padding, QWidget *parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    // Touch flings stop at the edges; nothing is drawn past them.
    AppScrollBehavior::apply(this);
    auto *content = new QWidget;
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(padding.toMargins());
    column_->setSpacing(0);
    column_->addStretch(1);
    setWidget(content);
    // setWidget fills the content's background; the page's frame shows through instead.
    content->setAutoFillBackground(false);
    attachCache();
}

// A moved ancestor sends no ParentChange to this widget, so the lookup is repeated on Show as
// well.
bool KitListView::event(QEvent *event) {
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) attachCache();
    return QScrollArea::event(event);
}

void KitListView::attachCache() {
    AppCache *cache = findAppCache(this);
    if (cache == cache_) return;
    if (cache_) disconnect(cache_, nullptr, this, nullptr);
    cache_ = cache;
    if (cache) connect(cache, &AppCache::changed, this, &KitListView::scheduleRebuild);
}

void KitListView::scheduleRebuild() {
    if (pending_) return;
    pending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before rebuild(), so a change signalled while the items are being built
            // queues another run instead of being lost.
            pending_ = false;
            rebuild();
        },
        Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------------------

PaddedListView::PaddedListView(QList<QWidget *> children, QMarginsF padding, QWidget *parent)
    : KitListView(padding, parent) {
    take(std::move(children));
}

void PaddedListView::setChildrenBuilder(std::function<QList<QWidget *>()> builder) {
    builder_ = std::move(builder);
    rebuild();
}

void PaddedListView::take(QList<QWidget *> children) {
    for (QWidget *old : children_) {
        // A widget in both lists is kept with its state. The others are hidden now, so they take
        // no room, and deleted once control is back in the event loop.
        if (!old || children.contains(old)) continue;
        old->hide();
        old->deleteLater();
    }
    children_ = std::move(children);
    // Before the closing stretch, in order.
    for (int i = 0; i < children_.size(); ++i) {
        if (!children_[i]) continue;
        // Taken out first so that a kept widget moves: going from A, B to B, A, the loop puts B at
        // 0 and then A at 1.
        column()->removeWidget(children_[i]);
        column()->insertWidget(i, children_[i]);
        children_[i]->show();
    }
}

void PaddedListView::rebuild() {
    countRebuild();
    if (!builder_) return;
    take(builder_());
}

// ---------------------------------------------------------------------------------------

BuilderListView::BuilderListView(ItemBuilder itemBuilder, int itemCount, QMarginsF padding, QWidget *parent)
    : KitListView(padding, parent), builder_(std::move(itemBuilder)), count_(std::max(0, itemCount)) {
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { fill(); });
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { fill(); });
}

QWidget *BuilderListView::item(int index) const {
    return index >= 0 && index < items_.size() ? items_[index].data() : nullptr;
}

void BuilderListView::setItemCount(int count) {
    count_ = std::max(0, count);
    rebuild();
}

void BuilderListView::rebuild() {
    countRebuild();
    const int position = verticalScrollBar()->value();
    for (const QPointer<QWidget> &old : std::as_const(items_)) {
        if (!old) continue;
        old->hide();
        old->deleteLater();
    }
    items_.clear();
    // Built as far as before (the bar still has the old position), the list keeps its place.
    fill();
    verticalScrollBar()->setValue(position);
}

void BuilderListView::resizeEvent(QResizeEvent *event) {
    KitListView::resizeEvent(event);
    fill();
}

void BuilderListView::showEvent(QShowEvent *event) {
    KitListView::showEvent(event);
    fill();
}

// Nothing is built before the list is shown: only then does it know its height.
void BuilderListView::fill() {
    // Inserting items can change the bar's range, whose signal calls back in here; filling_ turns
    // that call away.
    if (filling_ || !builder_ || !isVisible()) return;
    filling_ = true;
    const int visible = std::max(viewport()->height(), 1);
    // What is built reaches this far below the top of the content.
    const int wanted = verticalScrollBar()->value() + 2 * visible;
    // With the bar at 300 and a viewport 500 high, wanted is 1300, so items 80 high are built
    // until there are 17 of them (1360).
    int built = 0;
    for (const QPointer<QWidget> &item : std::as_const(items_))
        if (item) built += preferredHeight(item, viewport()->width());
    while (builtCount() < count_ && built < wanted) {
        const int index = builtCount();
        QWidget *item = nullptr;
        try {
            item = builder_(index);
        } catch (const std::exception &e) {
            qWarning().noquote() << "[BuilderListView] item" << index << "failed:" << e.what();
        }
        // An empty widget takes the slot of a failed item, which keeps index and position equal;
        // without it the loop would ask for the same index again.
        if (!item) item = new QWidget;
        column()->insertWidget(index, item);
        item->show();
        items_ << item;
        built += std::max(preferredHeight(item, viewport()->width()), 1);
    }
    filling_ = false;
}

}  // namespace orvo
