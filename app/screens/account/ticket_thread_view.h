#pragma once

// The open ticket's view: its status bar, the messages as bubbles (the user's at the
// right, the support staff's at the left; mirrored for right-to-left languages), and the
// reply bar. It only shows; the support screen decides what it shows and does the work.

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

#include <nlohmann/json_fwd.hpp>

#include <optional>

class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QStackedWidget;
class QVariantAnimation;
class QVBoxLayout;

namespace orvo {

class GlyphIcon;
class LoadingSpinner;
class TicketStatusChip;

// One message: a header (person and "You", or headset and the staff label) over the text,
// in a box rounded on all corners but the bottom one on the sender's side.
class TicketBubble : public QWidget {
    Q_OBJECT

public:
    TicketBubble(const nlohmann::ordered_json &message, QWidget *parent = nullptr);
    bool isUser() const { return user_; }
    QString bodyText() const;
    void retranslate();
    // As wide as the longest line of the text or the header needs, at most cap.
    int preferredWidth(int cap) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void applyTheme();

    bool user_;
    GlyphIcon *icon_;
    QLabel *sender_;
    QLabel *body_;
};

// The round send button: primary with a paper plane, or grey with a small white spinner
// while a reply is on its way; the colour moves between the two.
class ReplySendButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit ReplySendButton(QWidget *parent = nullptr);
    void setBusy(bool busy);
    bool isBusy() const { return busy_; }
    QColor fill() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool busy_ = false;
    qreal busyShare_ = 0;  // 0 primary, 1 grey
    QVariantAnimation *tint_;
    LoadingSpinner *spinner_;
};

class TicketThreadView : public QWidget {
    Q_OBJECT

public:
    explicit TicketThreadView(QWidget *parent = nullptr);

    // A centred spinner in place of everything while the thread is being built.
    void setLoading(bool loading);
    // The status bar's chip and time.
    void setTicket(const nlohmann::ordered_json &ticket);
    // One bubble per message, in order (the old ones go).
    void setMessages(const QList<nlohmann::ordered_json> &messages);
    QList<TicketBubble *> bubbles() const;
    // Re-reads the relative times under the bubbles and in the status bar.
    void refreshTimes();

    QString replyText() const;
    void clearReply();
    void setSending(bool sending);
    QPlainTextEdit *replyField() const { return reply_; }
    QScrollArea *messageList() const { return list_; }

    // Moves the message list to its end with an ease-out curve, when it is on screen.
    void scrollToEnd();

signals:
    // The send button, or Return in the reply input (Shift+Return starts a new line).
    void sendRequested();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct TimeLine {
        QPointer<QLabel> label;
        std::optional<QString> time;
    };

    void retranslate();
    void applyTheme();
    void updateCounter();
    void fitReplyHeight();
    void fitBubbles();

    QStackedWidget *states_;
    QWidget *statusBar_;
    TicketStatusChip *chip_;
    QLabel *created_;
    std::optional<QString> createdAt_;
    QScrollArea *list_;
    QWidget *messages_;
    QVBoxLayout *column_;
    QWidget *empty_;
    QLabel *emptyText_;
    QList<QWidget *> columns_;  // each bubble with its time, as wide as the bubble may be
    QList<TimeLine> times_;
    QLabel *counter_;
    QPlainTextEdit *reply_;
    ReplySendButton *send_;
    QVariantAnimation *scroll_;
    int scrollFrom_ = 0;
};

}  // namespace orvo
