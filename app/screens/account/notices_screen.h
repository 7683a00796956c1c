#pragma once

// The notices page ("/notices"): the account's company notices with their read state; a
// tap marks a notice read, the header marks all read, and an administrator sends a new
// notice to all users. Everything shown comes from the account holder, redrawn whenever
// it changes.

#include "app/service/api/notice.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <vector>

class QLabel;

namespace orvo {

class ApiProvider;
class HolderFollower;
class NoticeComposeDialog;
class PaddedListView;
class ParagraphText;
class PullToRefresh;

namespace notices {

// What the page reads of the holder, in this order; a failing read gives its fallback
// to it and to every later one.
struct Reading {
    std::vector<Notice> notices;
    int unread = 0;
    bool loading = false;
    bool admin = false;
};
Reading readNotices(const ApiProvider *holder);

enum class Content { loading, empty, list };
// A running load with notices already listed shows the list.
Content contentFor(bool loading, bool isEmpty);

}  // namespace notices

// The page heading: the title large at 800, an accent bar and the subtitle faded.
class NoticeHeading : public QWidget {
    Q_OBJECT

public:
    explicit NoticeHeading(QWidget *parent = nullptr);
    void setTexts(const QString &title, const QString &subtitle);
    QLabel *title() const { return title_; }
    QLabel *subtitle() const { return subtitle_; }

private:
    void applyTheme();

    QLabel *title_;
    QWidget *bar_;
    QLabel *subtitle_;
};

// One notice: the bell in a tinted box, the title (with the "Unread" badge while unread),
// the whole content and the local date line. Read and unread notices differ in tints,
// weights and the bell's fill. A press runs onTap.
class NoticeCard : public QWidget {
    Q_OBJECT

public:
    NoticeCard(Notice notice, std::function<void()> onTap, QWidget *parent = nullptr);
    const Notice &notice() const { return notice_; }
    QLabel *titleLabel() const { return title_; }
    QLabel *dateLine() const { return date_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void applyTheme();
    void retranslate();

    Notice notice_;
    std::function<void()> onTap_;
    QWidget *iconBox_;
    QLabel *title_;
    QLabel *badge_ = nullptr;
    ParagraphText *content_;
    QLabel *date_;
};

class NoticesScreen : public QWidget {
    Q_OBJECT

public:
    explicit NoticesScreen(QWidget *parent = nullptr);
    ~NoticesScreen() override;

    // Loads the list. A pull while a load runs waits for it and then loads once more, so
    // only a real failure is reported (and only with showError).
    QCoro::Task<void> refreshNotices(bool showError = true);
    QCoro::Task<void> markTappedNoticeRead(Notice notice);
    QCoro::Task<void> markAllRead();
    // Opens the compose dialog; it publishes through the holder.
    NoticeComposeDialog *composeNotice();

    PaddedListView *list() const { return list_; }

private:
    void rebuild();
    QList<QWidget *> buildItems();
    QWidget *buildHeader(const notices::Reading &reading);

    HolderFollower *follower_ = nullptr;
    QWidget *unavailable_ = nullptr;
    QLabel *unavailableText_ = nullptr;
    PullToRefresh *pull_ = nullptr;
    PaddedListView *list_ = nullptr;
};

}  // namespace orvo
