#pragma once

#include <QtCore/QMarginsF>
#include <QtCore/QPointer>
#include <QtWidgets/QScrollArea>

#include <functional>

class QVBoxLayout;

namespace orvo {

class AppCache;

// The kit's vertical list: a scroll area without a frame or a horizontal bar, clipped at
// its edges, its content inside the padding. It watches the cache above it and runs
// rebuild() once per turn of the event loop after the cache changed, however many
// changes came in that turn.
class KitListView : public QScrollArea {
    Q_OBJECT

public:
    explicit KitListView(QMarginsF padding = {}, QWidget *parent = nullptr);

    // Runs the items again (what a change of the cache does).
    virtual void rebuild() = 0;
    int rebuildCount() const { return rebuilds_; }

protected:
    QVBoxLayout *column() const { return column_; }
    bool event(QEvent *event) override;
    void countRebuild() { ++rebuilds_; }

private:
    void attachCache();
    void scheduleRebuild();

    QVBoxLayout *column_;
    QPointer<AppCache> cache_;
    bool pending_ = false;
    int rebuilds_ = 0;
};

// A list of the given children; with a children builder, the children are built by it
// and built again on rebuild().
class PaddedListView : public KitListView {
    Q_OBJECT

public:
    explicit PaddedListView(QList<QWidget *> children = {}, QMarginsF padding = {}, QWidget *parent = nullptr);
    void setChildrenBuilder(std::function<QList<QWidget *>()> builder);
    void rebuild() override;
    QList<QWidget *> items() const { return children_; }

private:
    void take(QList<QWidget *> children);

    std::function<QList<QWidget *>()> builder_;
    QList<QWidget *> children_;
};

// A list of itemCount items from itemBuilder, built as they are scrolled towards: the
// first ones to fill twice the visible height, more whenever the end comes within a
// visible height. rebuild() builds them again from the start, keeping the position.
class BuilderListView : public KitListView {
    Q_OBJECT

public:
    using ItemBuilder = std::function<QWidget *(int index)>;
    BuilderListView(ItemBuilder itemBuilder, int itemCount, QMarginsF padding = {}, QWidget *parent = nullptr);

    void setItemCount(int count);
    int itemCount() const { return count_; }
    int builtCount() const { return static_cast<int>(items_.size()); }
    QWidget *item(int index) const;
    void rebuild() override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void fill();

    ItemBuilder builder_;
    int count_;
    QList<QPointer<QWidget>> items_;
    bool filling_ = false;
};

}  // namespace orvo
