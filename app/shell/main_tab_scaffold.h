#pragma once

#include "app/shell/shell_frame.h"

#include <QtCore/QList>

class QLabel;

namespace orvo {

class TabButton;

// The frame around the three main tabs: a side rail with the logo, the product name and
// the tabs on windows 960 wide or more, a 68-high bottom bar below that. The tab shown
// follows the location; choosing another tab goes to its location.
class MainTabScaffold : public ShellFrame {
    Q_OBJECT

public:
    explicit MainTabScaffold(QWidget *parent = nullptr);

    void setChild(QWidget *child, const RouteState &state) override;

    int currentIndex() const { return current_; }
    bool isRail() const { return rail_ && !rail_->isHidden(); }
    QWidget *rail() const { return rail_; }
    QWidget *bar() const { return bar_; }
    // As a tap on the tab: the current one does nothing.
    void selectTab(int index);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void attach();
    void relayout();
    void retranslate();
    void applyTheme();
    void showCurrent();

    int current_ = 0;
    QWidget *rail_;
    QWidget *bar_;
    QLabel *logo_;
    QLabel *heading_;
    QList<TabButton *> railItems_;
    QList<TabButton *> barItems_;
};

}  // namespace orvo
