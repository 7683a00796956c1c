#pragma once

// The support page ("/support"): the user's tickets with their status and unread marks,
// and the form for a new ticket. An opened ticket replaces the tabs with its thread.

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
class QToolButton;
class QVBoxLayout;

namespace orvo {

class ActionButton;
class ElidedLabel;
class LoadingSpinner;
class PullToRefresh;
class RoundBackButton;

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

    // The thread of a ticket in place of the tabs; the thread view goes into threadSlot().
    void openTicket(const nlohmann::ordered_json &ticket);
    void closeOpenTicket();
    bool hasOpenTicket() const;
    QWidget *threadSlot() const { return threadSlot_; }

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

    std::vector<nlohmann::ordered_json> tickets_;
    std::unique_ptr<nlohmann::ordered_json> openedTicket_;
    bool isLoadingTickets_ = true;
    bool isSubmittingTicket_ = false;
    bool started_ = false;
    std::optional<bool> themedDark_;

    RoundBackButton *back_ = nullptr;
    QLabel *title_ = nullptr;
    ElidedLabel *openedSubject_ = nullptr;
    QToolButton *refresh_ = nullptr;
    QWidget *tabBar_ = nullptr;
    QPushButton *listTab_ = nullptr;
    QPushButton *newTab_ = nullptr;
    QStackedWidget *body_ = nullptr;       // tabs or thread
    QStackedWidget *tabPages_ = nullptr;   // list, new ticket
    QStackedWidget *listStates_ = nullptr; // spinner, cards, empty
    QWidget *threadSlot_ = nullptr;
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
