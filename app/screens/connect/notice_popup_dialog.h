#pragma once

#include "app/service/api/notice.h"
#include "app/service/core/shared_result.h"

#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <vector>

class QAbstractButton;
class QLabel;
class QScrollArea;
class QVariantAnimation;

namespace orvo {

class GlyphIcon;
class ParagraphText;

// The popup of the newest notice the user has not been shown: a card over a dark barrier
// that fills the root's dialog layer, at most 480 wide and 75 % of the window high. The
// notices' titles and contents are plain text. The close icon, the "Close" button, a
// click on the barrier and Escape close it; "View all" closes it and then runs the
// view-all action.
class NoticePopupDialog : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal kMaxWidth = 480;
    static constexpr qreal kMaxHeightShare = 0.75;
    static constexpr qreal kWindowMargin = 24;

    NoticePopupDialog(std::vector<Notice> notices, int moreUnread, std::function<void()> viewAll, QWidget *layer);
    ~NoticePopupDialog() override;

    // Puts the dialog on the dialog layer of the root above the context (the context's
    // window without a root), fades it in and answers it.
    static NoticePopupDialog *open(QWidget *context, std::vector<Notice> notices, int moreUnread,
                                   std::function<void()> viewAll);

    QWidget *card() const { return card_; }
    bool isClosed() const { return closed_; }
    // Settles when the dialog has closed (also when it is taken down with its window).
    SharedResult<bool> closedResult() const { return closedResult_; }
    void close();

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Entry {
        Notice notice;
        QLabel *title = nullptr;
        ParagraphText *content = nullptr;
        QLabel *dateLine = nullptr;
    };

    void retranslate();
    void applyTheme();
    void place();

    std::vector<Entry> entries_;
    int moreUnread_ = 0;
    std::function<void()> viewAll_;
    bool closed_ = false;
    SharedResult<bool> closedResult_;
    QWidget *card_;
    GlyphIcon *megaphone_;
    QLabel *heading_;
    QAbstractButton *closeIcon_;
    QList<QWidget *> dividers_;
    QScrollArea *list_;
    QLabel *moreUnreadLabel_ = nullptr;
    QAbstractButton *viewAllButton_;
    QAbstractButton *closeButton_;
    QVariantAnimation *fade_;
};

}  // namespace orvo
