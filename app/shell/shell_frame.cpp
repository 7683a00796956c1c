#include "app/shell/shell_frame.h"

namespace orvo {

ShellFrame::ShellFrame(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("main-tab-frame"));
    setAutoFillBackground(true);
}

void ShellFrame::setChild(QWidget *child, const RouteState &) {
    if (child_ == child) return;
    // Later: the old page may be the one whose button asked for the new one.
    if (child_) {
        child_->hide();
        child_->deleteLater();
    }
    child_ = child;
    if (!child) return;
    child->setParent(this);
    child->setGeometry(rect());
    child->show();
}

void ShellFrame::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (child_) child_->setGeometry(rect());
}

}  // namespace orvo
