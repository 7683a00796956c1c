#pragma once

#include "app/service/api/notice.h"
#include "app/shell/modal_panel.h"

#include <functional>
#include <vector>

class QAbstractButton;
class QLabel;
class QScrollArea;

namespace orvo {

class GlyphIcon;
class ParagraphText;
class RoundGlyphButton;

// The popup of the newest notice the user has not been shown: a card over a dark barrier
// that fills the root's dialog layer, at most 480 wide and 75 % of the window high. The
// notices' titles and contents are plain text. The close icon, the "Close" button, a
// click on the barrier and Escape close it; "View all" closes it and then runs the
// view-all action.
class NoticePopupDialog : public CardDialog {
    Q_OBJECT

public:
    static constexpr qreal kMaxWidth = 480;
    static constexpr qreal kMaxHeightShare = 0.75;

    NoticePopupDialog(std::vector<Notice> notices, int moreUnread, std::function<void()> viewAll, QWidget *layer);

    // Puts the dialog on the dialog layer of the root above the context (the context's
    // window without a root), fades it in and answers it.
    static NoticePopupDialog *open(QWidget *context, std::vector<Notice> notices, int moreUnread,
                                   std::function<void()> viewAll);

protected:
    void retranslate() override;
    void applyTheme() override;
    int cardHeight(int width) override;

private:
    struct Entry {
        Notice notice;
        QLabel *title = nullptr;
        ParagraphText *content = nullptr;
        QLabel *dateLine = nullptr;
    };

    std::vector<Entry> entries_;
    int moreUnread_ = 0;
    std::function<void()> viewAll_;
    GlyphIcon *megaphone_;
    QLabel *heading_;
    RoundGlyphButton *closeIcon_;
    QList<QWidget *> dividers_;
    QScrollArea *list_;
    QLabel *moreUnreadLabel_ = nullptr;
    QAbstractButton *viewAllButton_;
    QAbstractButton *closeButton_;
};

}  // namespace orvo
