#pragma once

// The notice bell of the tab headers: the signed-in user's unread-notice count on a round
// button that opens the notices, kept fresh without flooding the service, and the popup
// of the newest notice the user has not been shown yet, once per user.

#include <QtCore/QMetaObject>
#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QLabel;
class QTimer;

namespace orvo {

class ApiProvider;

namespace notice_bell {

// What the bell shows of the holder; a failing read counts as signed out, 0, none.
struct BellReading {
    bool loggedIn = false;
    int unread = 0;
    int listLength = 0;
};
BellReading readBell(const ApiProvider *holder);

// The badge's text: the count below 100, else "99+".
QString badgeText(int unread);

// Whether the trigger pops up: signed in, unread above 0, and the count or the list grew
// over what the bell saw before.
bool shouldPopUp(const BellReading &now, std::optional<int> lastUnread, std::optional<int> lastLength);

}  // namespace notice_bell

// The bell itself: a round button with the bell glyph, outlined and muted without unread
// notices, filled in the primary colour with them. Its accessible value is the count.
class NoticeBellButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit NoticeBellButton(QWidget *parent = nullptr);
    void setUnread(int unread);
    int unread() const { return unread_; }
    void setColours(const QColor &fill, const QColor &muted, const QColor &accent);
    // The count as decimal text; empty without unread notices.
    QString accessibleValue() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int unread_ = 0;
    QColor fill_;
    QColor muted_;
    QColor accent_;
};

class NoticePopupHost : public QWidget {
    Q_OBJECT

public:
    explicit NoticePopupHost(QWidget *parent = nullptr);
    ~NoticePopupHost() override;

    NoticeBellButton *button() const { return button_; }
    QLabel *badge() const { return badge_; }
    int unreadShown() const { return reading_.unread; }

    // Starts the unread-count request when the holder is there, signed in, and the last
    // request of any bell is at least Timings::unreadNoticeThrottle old; answers whether
    // it started one.
    static bool refreshUnreadThrottled(ApiProvider *holder);
    // The same for the holder above this bell.
    bool refreshUnreadCount();

    // Shows the newest unseen notice of the holder's user over the context's window and
    // notes every unseen notice as seen; answers whether a popup was shown. One runs at
    // a time in the process.
    static QCoro::Task<bool> popUnseenNotice(QPointer<QWidget> context, QPointer<ApiProvider> holder);

    static bool isPopupInProgress();
    // Tests: the state all bells share, back to its start.
    static void resetSharedStateForTesting();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void afterFirstFrame();
    void attach();
    void rebuild();
    void retranslate();
    void applyTheme();
    void placeBadge();
    void onTapped();

    NoticeBellButton *button_;
    QLabel *badge_;
    QMetaObject::Connection languageConnection_;
    QMetaObject::Connection themeConnection_;
    QTimer *refreshTimer_ = nullptr;
    QPointer<ApiProvider> holder_;
    QMetaObject::Connection holderConnection_;
    QMetaObject::Connection lifecycleConnection_;
    notice_bell::BellReading reading_;
    std::optional<int> lastUnread_;
    std::optional<int> lastLength_;
    bool framed_ = false;
};

}  // namespace orvo
