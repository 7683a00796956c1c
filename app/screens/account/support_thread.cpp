// The open ticket of the support page: building and reloading its thread, the seen mark,
// and the reply.

#include "app/screens/account/support_screen.h"

#include "app/l10n/app_localizations.h"
#include "app/screens/account/support_texts.h"
#include "app/screens/account/ticket_card.h"
#include "app/screens/account/ticket_thread.h"
#include "app/screens/account/ticket_thread_view.h"
#include "app/screens/account/ticket_unread.h"
#include "app/service/api/user_profile.h"
#include "app/service/core/detached.h"
#include "app/service/core/messenger.h"
#include "app/service/core/timings.h"
#include "app/service/holder/api_provider.h"
#include "app/service/holder/app_cache.h"
#include "app/shell/app_root.h"
#include "app/shell/elided_label.h"
#include "app/shell/loading_spinner.h"

#include <QtCore/QDebug>
#include <QtCore/QTimer>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>

#include <nlohmann/json.hpp>

namespace orvo {

namespace {

using Json = nlohmann::ordered_json;

const QString kWhat = QStringLiteral("SupportTicketsScreen");

// The values are the page indexes of body_, so they must match the order in which its pages were
// added.
enum BodyPage { bodyTabs = 0, bodyThread = 1 };

// Ids are compared as JSON values, so the number 7 and the text "7" differ. A missing or null id
// matches nothing, not even another null id.
bool sameId(const Json &a, const Json &b) {
    if (!a.is_object() || !b.is_object()) return false;
    const auto x = a.find("id"), y = b.find("id");
    return x != a.end() && y != b.end() && !x->is_null() && *x == *y;
}

// Takes the text as a pointer to its getter, so it is looked up in the language of the context at
// the moment of the error. Without localizations nothing is shown.
void showError(QObject *context, QString (AppLocalizations::*member)() const) {
    const auto l10n = AppLocalizations::of(context);
    if (l10n) DornMessenger::current().error(context, ((*l10n).*member)());
}

}  // namespace

// Runs from start to end without suspending. The ticket is copied first, because the reload, the
// reply and the scrolling all take a set openedTicket_ to mean that a thread is open. The thread
// is built from the ticket at hand, and the first reload comes only with the first timer tick.
void SupportTicketsScreen::openTicket(const Json &ticket) {
    openedTicket_ = std::make_unique<Json>(ticket);
    isLoadingThread_ = true;
    threadView_->setLoading(true);
    body_->setCurrentIndex(bodyThread);
    tabBar_->hide();
    updateHeader();

    // Diagnostics are asked for only on opening; the reloads in rebuildThread leave them out, so
    // the log does not repeat them at each tick.
    QStringList diagnostics;
    QList<Json> thread = ticketThread(ticket, &diagnostics);
    for (const QString &line : std::as_const(diagnostics)) qDebug().noquote() << line;

    threadMessages_ = std::move(thread);
    isLoadingThread_ = false;
    threadView_->setTicket(ticket);
    threadView_->setMessages(threadMessages_);
    threadView_->setLoading(false);
    recordTicketSeen(ticket);
    startThreadRefresh();
    scrollThreadToEndLater();
}

// Stopping the timer does not cancel a reload or reply already under way. Resetting openedTicket_
// is what makes those leave the thread view alone when they resume.
void SupportTicketsScreen::closeOpenTicket() {
    stopThreadRefresh();
    openedTicket_.reset();
    threadMessages_.clear();
    threadView_->setMessages({});
    body_->setCurrentIndex(bodyTabs);
    tabBar_->show();
    updateHeader();
    // The cards read the seen marks the thread left.
    rebuildList();
}

void SupportTicketsScreen::startThreadRefresh() {
    // Opening another ticket without closing the first would otherwise leave two timers running.
    stopThreadRefresh();
    threadRefreshTimer_ = new QTimer(this);
    threadRefreshTimer_->setInterval(Timings::current().ticketThreadRefresh);
    // A tick does not wait for the previous tick's reload: the one that ends last wins.
    connect(threadRefreshTimer_, &QTimer::timeout, this, [this] { detached(kWhat, refreshOpenTicket(false)); });
    threadRefreshTimer_->start();
}

void SupportTicketsScreen::stopThreadRefresh() {
    if (!threadRefreshTimer_) return;
    threadRefreshTimer_->stop();
    // Deletion is left to the event loop, and clearing the pointer at once makes a second call do
    // nothing.
    threadRefreshTimer_->deleteLater();
    threadRefreshTimer_ = nullptr;
}

// Loads the whole ticket list, since the open ticket is picked out of it by id, and so brings the
// list, the stored tickets and the thread up to date together. The early returns come before the
// spinner is switched on, so they cannot leave it running.
QCoro::Task<void> SupportTicketsScreen::refreshOpenTicket(bool showSpinner) {
    if (!openedTicket_) co_return;
    ApiProvider *provider = ApiProvider::findAccountProvider(this);
    if (!provider) co_return;
    // The page can be destroyed while the load is awaited, so after that point members are reached
    // only through this pointer once it has been checked.
    QPointer<SupportTicketsScreen> self(this);
    if (showSpinner) setRefreshingThread(true);
    try {
        const std::optional<std::vector<JsonValue>> loaded = co_await provider->loadSupportTickets();
        // Dropped when the page went or the thread was closed meanwhile; a failed load
        // (none) changes nothing.
        if (self && self->openedTicket_ && loaded) {
            const JsonValue *found = nullptr;
            // The comparison uses the ticket open now, not the one open when the load began. If
            // ticket 12 was closed and 15 opened meanwhile, the answer refreshes 15.
            for (const JsonValue &ticket : *loaded) {
                if (ticket && sameId(*ticket, *self->openedTicket_)) {
                    found = &ticket;
                    break;
                }
            }
            // When the open ticket is not in the answer, the list and the stored tickets stay as
            // they were too.
            if (found) {
                // Unset entries and entries that are not objects are left out, so tickets_ holds
                // only objects after a reload.
                std::vector<Json> copy;
                copy.reserve(loaded->size());
                for (const JsonValue &ticket : *loaded)
                    if (ticket && ticket->is_object()) copy.push_back(*ticket);
                const Json ticket = **found;
                self->tickets_ = std::move(copy);
                self->rebuildList();
                self->storeTickets();
                self->rebuildThread(ticket);
            }
        }
    } catch (...) {
        // A failure is only logged, with no message to the user. Control then goes on below, so
        // the spinner is switched off after a failure as well.
        qDebug().noquote() << QStringLiteral("Error refreshing ticket: ") + exceptionText(std::current_exception());
    }
    if (self) {
        // Relative times under the bubbles move on even when nothing else changed.
        if (self->openedTicket_) self->threadView_->refreshTimes();
        if (showSpinner) self->setRefreshingThread(false);
    }
}

// Does nothing when sameThread finds no difference, which spares the view a rebuild at most ticks.
// Otherwise the stored ticket, the messages, the header and the seen mark move on together.
void SupportTicketsScreen::rebuildThread(const Json &ticket) {
    QList<Json> thread = ticketThread(ticket);
    if (sameThread(threadMessages_, thread)) return;
    // Has to be taken before the move below replaces the old messages. Going from 4 messages to 5
    // scrolls to the end; a changed last message at equal length does not.
    const bool longer = thread.size() > threadMessages_.size();
    *openedTicket_ = ticket;
    threadMessages_ = std::move(thread);
    threadView_->setTicket(ticket);
    threadView_->setMessages(threadMessages_);
    updateHeader();
    recordTicketSeen(ticket);
    if (longer) scrollThreadToEndLater();
}

// The mark is the time of the latest staff reply in this ticket, not the moment of reading: a
// reply from 10:00 read at 10:05 is recorded as 10:00. Only without a staff reply does the current
// time stand in.
QString SupportTicketsScreen::ticketSeenTime(const Json &ticket) {
    return formatServerTime(latestStaffReplyTime(ticket).value_or(nowUtc()).toUTC());
}

// A ticket without an id has no key to be stored under, so it gets no mark; without a cache the
// call has no effect.
void SupportTicketsScreen::recordTicketSeen(const Json &ticket) {
    const QString id = ticketIdText(ticket);
    if (id.isEmpty()) return;
    if (AppCache *cache = findAppCache(this)) cache->markTicketSeen(id, ticketSeenTime(ticket));
}

void SupportTicketsScreen::scrollThreadToEnd() {
    // The call may arrive from the queued timer after the thread was closed, hence the check.
    if (openedTicket_) threadView_->scrollToEnd();
}

void SupportTicketsScreen::scrollThreadToEndLater() {
    // After the next frame, when the new bubbles have their size.
    QTimer::singleShot(0, this, [this] { scrollThreadToEnd(); });
}

void SupportTicketsScreen::setRefreshingThread(bool refreshing) {
    isRefreshingThread_ = refreshing;
    // The refresh button sits in a stack of two pages, and page 1 replaces it during a reload. If
    // its parent is not such a stack, only the flag changes.
    if (auto *box = qobject_cast<QStackedWidget *>(refresh_->parentWidget())) box->setCurrentIndex(refreshing ? 1 : 0);
}

void SupportTicketsScreen::setSendingReply(bool sending) {
    // The flag keeps sendTicketReply from starting a second reply while one is under way; the view
    // is told the same state.
    isSendingReply_ = sending;
    threadView_->setSending(sending);
}

// Sends the typed text, and on success adds it to the local data at once instead of waiting for
// the next reload. On failure the typed text stays in the field, so it can be sent again.
QCoro::Task<void> SupportTicketsScreen::sendTicketReply() {
    const QString text = threadView_->replyText().trimmed();
    if (text.isEmpty() || !openedTicket_ || isSendingReply_) co_return;
    // Checked on the local copy to spare a request. The ticket may have been closed on the service
    // since, which the failure branch below covers.
    if (ticketField(*openedTicket_, "status").toLower() == QLatin1String("closed")) {
        showError(this, &AppLocalizations::thisTicketIsClosed);
        co_return;
    }
    QPointer<SupportTicketsScreen> self(this);
    setSendingReply(true);
    ApiProvider *provider = ApiProvider::findAccountProvider(this);
    // Copied before the wait, because openedTicket_ may be reset or replaced by another ticket
    // until the answer comes.
    const Json ticketId = openedTicket_->is_object() ? openedTicket_->value("id", Json()) : Json();
    if (provider && ticketId.is_number_integer()) {
        bool success = false;
        std::optional<QString> failure;
        try {
            const Json answer = co_await provider->replyToTicket(ticketId.get<qint64>(), text);
            // The answer may be a bare boolean or an object with "success" and "error". Any other
            // form, or a "success" that is missing or not boolean, counts as a failure.
            if (answer.is_boolean()) {
                success = answer.get<bool>();
            } else if (answer.is_object()) {
                const auto ok = answer.find("success");
                success = ok != answer.end() && ok->is_boolean() && ok->get<bool>();
                failure = messageField(answer, "error");
            }
        } catch (...) {
            failure = exceptionText(std::current_exception());
        }
        if (self && success) {
            // Has the same keys as the messages ticketThread builds, so the view can show it like
            // a loaded one.
            Json message = Json::object();
            message["from"] = "user";
            message["time"] = formatServerTime(nowUtc()).toStdString();
            message["txt"] = text.toStdString();
            // The reply belongs to the ticket it was written in, whichever is open now.
            const Json sentTo = Json{{"id", ticketId}};
            const bool stillOpen = self->openedTicket_ && sameId(*self->openedTicket_, sentTo);
            for (Json &entry : self->tickets_) {
                if (!sameId(entry, sentTo)) continue;
                // The stored responses need not be a list, as they can also come as encoded text.
                // They are therefore read into messages first and written back as an array with
                // the new one at the end.
                Json responses = Json::array();
                for (const Json &earlier : parseTicketResponses(entry)) responses.push_back(earlier);
                responses.push_back(message);
                entry["responses"] = std::move(responses);
                // Keeps the open copy equal to its list entry, so both carry the new reply.
                if (stillOpen) *self->openedTicket_ = entry;
                break;
            }
            self->rebuildList();
            self->storeTickets();
            // If the user has moved on to another ticket, its messages and the text being typed
            // there are left untouched.
            if (stillOpen) {
                self->threadMessages_.append(message);
                self->threadView_->setMessages(self->threadMessages_);
                self->threadView_->clearReply();
                self->scrollThreadToEndLater();
            }
        } else if (self && !success) {
            // The rate limit is tested first, then a refusal that mentions "closed" in any letter
            // case. Everything else, including a failure without text, gets the general message.
            if (failure && isRateLimitError(*failure)) {
                showRateLimitMessage(self, *failure);
            } else if (failure && failure->toLower().contains(QLatin1String("closed"))) {
                showError(self, &AppLocalizations::thisTicketIsClosed);
            } else {
                showError(self, &AppLocalizations::somethingWentWrong);
            }
        }
    } else if (!ticketId.is_number_integer()) {
        // A ticket without a number cannot be answered; nothing is sent.
        showError(this, &AppLocalizations::somethingWentWrong);
    }
    // Reached by success, refusal and exception alike, since the sending state would otherwise
    // block every later reply.
    if (self) self->setSendingReply(false);
}

}  // namespace orvo
