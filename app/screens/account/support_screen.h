#pragma once

// The support page ("/support"): the user's tickets with their status and unread marks,
// and the form for a new ticket. An opened ticket replaces the tabs with its thread.

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

class QAction;
class QLabel;
class QPlainTextEdit;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace orvo {

class ActionButton;
class ElidedLabel;
class LoadingSpinner;
class PullToRefresh;
class RoundBackButton;
class TicketThreadView;

class SupportTicketsScreen : public QWidget {
    Q_OBJECT

public:
    explicit SupportTicketsScreen(QWidget *parent = nullptr);
    ~SupportTicketsScreen() override;

    // The tickets in display order.
    const std::vector<nlohmann::ordered_json> &tickets() const;
    int currentTab() const;
    void setCurrentTab(int tab);

    // Loads the list; a failed load keeps what is shown (and says so when reportFailure).
    QCoro::Task<void> refreshTicketList(bool reportFailure = false);
    // Checks and sends the new-ticket form.
    QCoro::Task<void> submitNewTicket();

    // The thread of a ticket in place of the tabs (in threadSlot()). While it is open it is
    // reloaded every Timings::ticketThreadRefresh, and the staff replies it shows count as
    // seen.
    void openTicket(const nlohmann::ordered_json &ticket);
    void closeOpenTicket();
    bool hasOpenTicket() const;
    const nlohmann::ordered_json *openedTicket() const { return openedTicket_.get(); }
    const QList<nlohmann::ordered_json> &threadMessages() const { return threadMessages_; }
    QWidget *threadSlot() const { return threadSlot_; }
    TicketThreadView *threadView() const { return threadView_; }

    void startThreadRefresh();
    void stopThreadRefresh();
    bool isThreadRefreshRunning() const { return threadRefreshTimer_ != nullptr; }
    // Loads the list and applies the open ticket's copy; showSpinner turns the header's
    // refresh control into a spinner until the load has ended.
    QCoro::Task<void> refreshOpenTicket(bool showSpinner = false);
    bool isRefreshingThread() const { return isRefreshingThread_; }
    // Sends the reply input as a message of the open ticket.
    QCoro::Task<void> sendTicketReply();
    bool isSendingReply() const { return isSendingReply_; }

    // The time up to which the ticket's staff replies count as seen once it is shown: its
    // latest staff reply, or now without one; UTC, ISO-8601.
    static QString ticketSeenTime(const nlohmann::ordered_json &ticket);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildHeader(QVBoxLayout *column);
    QWidget *buildListPage();
    QWidget *buildNewTicketPage();
    void retranslate();
    void applyTheme();
    void rebuildList();
    void updateHeader();
    void updateCounters();
    void setLoadingTickets(bool loading);
    void setSubmitting(bool submitting);
    void storeTickets();
    void rebuildThread(const nlohmann::ordered_json &ticket);
    void recordTicketSeen(const nlohmann::ordered_json &ticket);
    void scrollThreadToEnd();
    void scrollThreadToEndLater();
    void setRefreshingThread(bool refreshing);
    void setSendingReply(bool sending);

    std::vector<nlohmann::ordered_json> tickets_;
    std::unique_ptr<nlohmann::ordered_json> openedTicket_;
    bool isLoadingTickets_ = true;
    bool isSubmittingTicket_ = false;
    QList<nlohmann::ordered_json> threadMessages_;
    bool isLoadingThread_ = false;
    bool isRefreshingThread_ = false;
    bool isSendingReply_ = false;
    QTimer *threadRefreshTimer_ = nullptr;
    bool started_ = false;
    std::optional<bool> themedDark_;

    RoundBackButton *back_ = nullptr;
    QLabel *title_ = nullptr;
    ElidedLabel *openedSubject_ = nullptr;
    QToolButton *refresh_ = nullptr;
    LoadingSpinner *refreshSpinner_ = nullptr;
    QWidget *tabBar_ = nullptr;
    QPushButton *listTab_ = nullptr;
    QPushButton *newTab_ = nullptr;
    QStackedWidget *body_ = nullptr;       // tabs or thread
    QStackedWidget *tabPages_ = nullptr;   // list, new ticket
    QStackedWidget *listStates_ = nullptr; // spinner, cards, empty
    QWidget *threadSlot_ = nullptr;
    TicketThreadView *threadView_ = nullptr;
    PullToRefresh *pull_ = nullptr;
    QWidget *cards_ = nullptr;
    QVBoxLayout *cardsColumn_ = nullptr;
    QLabel *emptyTitle_ = nullptr;
    QLabel *emptyHint_ = nullptr;
    QPushButton *emptyNew_ = nullptr;
    QLabel *subjectLabel_ = nullptr;
    QLabel *subjectCounter_ = nullptr;
    QLineEdit *subjectField_ = nullptr;
    QAction *envelope_ = nullptr;
    QLabel *messageLabel_ = nullptr;
    QLabel *messageCounter_ = nullptr;
    QPlainTextEdit *messageField_ = nullptr;
    ActionButton *submit_ = nullptr;
    QLabel *infoTitle_ = nullptr;
    QLabel *infoText_ = nullptr;
};

}  // namespace orvo
