#pragma once

#include "app/shell/pull_to_refresh.h"

#include <QtWidgets/QWidget>

class QScrollArea;

namespace orvo {

class KitHooks;

// The body of a tab page: the page background, and over it a vertical scroll view that
// the user can pull down to refresh (also when the content is too short to scroll). The
// content sits 16 below the top and 24 above the bottom, with 28 at each side from an
// available width of 760 (16 below that), centred and at most 1180 wide.
class TabPageBody : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal kWideFrom = 760;
    static constexpr qreal kWidePadding = 28;
    static constexpr qreal kNarrowPadding = 16;
    static constexpr qreal kTopPadding = 16;
    static constexpr qreal kBottomPadding = 24;
    static constexpr qreal kMaxContentWidth = 1180;

    // The padding at each side for the width the body has.
    static qreal horizontalPadding(qreal availableWidth);

    TabPageBody(QWidget *child, PullToRefresh::RefreshAction onRefresh, QWidget *parent = nullptr);

    QWidget *child() const { return child_; }
    PullToRefresh *pullToRefresh() const { return pull_; }
    QScrollArea *scrollArea() const { return scroll_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *child_;
    QWidget *content_;
    QScrollArea *scroll_;
    PullToRefresh *pull_;
    KitHooks *hooks_;
};

}  // namespace orvo
