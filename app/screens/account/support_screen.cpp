/*
 * Builds the page once in the constructor and afterwards changes state by switching stacked pages
 * and refilling the card column. The first show starts a quiet load. Its answer goes into
 * tickets_, from which the cards are made and the app cache is written, and a newly submitted
 * ticket takes the same way from the front of the list. The network methods are coroutines on the
 * widget, so after a wait they test a QPointer before they touch a member. Theme and language
 * changes come in through applyTheme and retranslate, which expect the widgets of the builders to
 * exist.
 */
#include "app/screens/account/support_screen.h"

#include "app/l10n/app_localizations.h"
#include "app/screens/account/list_page.h"
#include "app/screens/account/support_texts.h"
#include "app/screens/account/ticket_card.h"
#include "app/screens/account/ticket_thread_view.h"
#include "app/screens/account/ticket_unread.h"
#include "app/service/core/detached.h"
#include "app/service/core/guarded_call.h"
#include "app/service/core/messenger.h"
#include "app/service/core/timings.h"
#include "app/service/facade/api_service.h"
#include "app/service/holder/api_provider.h"
#include "app/service/holder/app_cache.h"
#include "app/shell/action_button.h"
#include "app/shell/app_root.h"
#include "app/shell/app_router.h"
#include "app/shell/elided_label.h"
#include "app/shell/entrance_animations.h"
#include "app/shell/glyph.h"
#include "app/shell/input_formatters.h"
#include "app/shell/haptics.h"
#include "app/shell/kit_support.h"
#include "app/shell/loading_spinner.h"
#include "app/shell/page_scaffold.h"
#include "app/shell/pull_to_refresh.h"
#include "app/shell/screen_scale.h"
#include "app/shell/tap_debounce.h"
#include "app/shell/theme.h"
#include "app/shell/text_label.h"

#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>

#include <nlohmann/json.hpp>

#include <chrono>

namespace orvo {

namespace {

using Json = nlohmann::ordered_json;

// The key under which submitNewTicket asks allowTap whether a press on the submit button counts.
const QString kSubmitTapKey = QStringLiteral("support_submit");

// The values are page indexes in listStates_, so they must follow the order in which buildListPage
// adds its pages.
enum ListState { listLoading = 0, listCards = 1, listEmpty = 2 };
// Page indexes in body_, in the order the constructor adds them: the tabs first, then the thread
// slot.
enum BodyPage { bodyTabs = 0, bodyThread = 1 };

// Works on its own copy of the font. Qt takes only pixel sizes above zero, so a size of 0.4, which
// rounds to 0, becomes 1.
QFont sized(QFont font, qreal pixels, int weight = QFont::Normal) {
    font.setPixelSize(qMax(1, qRound(pixels)));
    font.setWeight(QFont::Weight(weight));
    return font;
}

// Reads one text through a pointer to its getter. Without localizations for the context it gives
// an empty string, so callers need no check of their own.
QString l10nText(const QObject *context, QString (AppLocalizations::*member)() const) {
    const auto l10n = AppLocalizations::of(context);
    return l10n ? ((*l10n).*member)() : QString();
}

}  // namespace

// The order matters here: the screen scale is set up before the metrics are read, and the header,
// both tab pages and the thread slot are built before setCurrentTab, because that call runs
// applyTheme, which writes to widgets of all the builders.
SupportTicketsScreen::SupportTicketsScreen(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("support-screen"));
    ScreenScale::init(this);
    const ScreenMetrics &m = ScreenScale::current();

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    const int gutter = qRound(m.pageGutter());
    column->setContentsMargins(gutter, gutter, gutter, gutter);
    column->setSpacing(qRound(m.scale(12)));
    buildHeader(column);

    tabBar_ = new QWidget(content);
    auto *tabs = new QHBoxLayout(tabBar_);
    tabs->setContentsMargins(0, 0, 0, 0);
    tabs->setSpacing(qRound(m.scale(8)));
    listTab_ = new QPushButton(tabBar_);
    listTab_->setObjectName(QStringLiteral("support-tab-list"));
    newTab_ = new QPushButton(tabBar_);
    newTab_->setObjectName(QStringLiteral("support-tab-new"));
    // The equal stretch of 1 gives both tabs the same share of the row.
    for (QPushButton *tab : {listTab_, newTab_}) {
        tab->setCheckable(true);
        tab->setCursor(Qt::PointingHandCursor);
        tab->setMinimumHeight(qRound(m.scale(40)));
        tabs->addWidget(tab, 1);
    }
    // A click toggles a checkable button before this handler runs, so a tap on the tab already
    // shown would uncheck it. setCurrentTab sets both checked states again and thereby restores
    // it.
    connect(listTab_, &QPushButton::clicked, this, [this] { setCurrentTab(0); });
    connect(newTab_, &QPushButton::clicked, this, [this] { setCurrentTab(1); });
    column->addWidget(tabBar_);

    body_ = new QStackedWidget(content);
    auto *tabsPage = new QWidget(body_);
    auto *tabsColumn = new QVBoxLayout(tabsPage);
    tabsColumn->setContentsMargins(0, 0, 0, 0);
    tabPages_ = new QStackedWidget(tabsPage);
    // The list must be added first and the form second, since setCurrentTab and currentTab use 0
    // and 1 as indexes of this stack.
    tabPages_->addWidget(buildListPage());
    tabPages_->addWidget(buildNewTicketPage());
    tabsColumn->addWidget(tabPages_);
    body_->addWidget(tabsPage);
    threadSlot_ = new QWidget(body_);
    threadSlot_->setObjectName(QStringLiteral("support-thread"));
    auto *threadColumn = new QVBoxLayout(threadSlot_);
    threadColumn->setContentsMargins(0, 0, 0, 0);
    threadView_ = new TicketThreadView(threadSlot_);
    threadColumn->addWidget(threadView_);
    // The signal handler cannot wait for the reply to be sent, so the task is handed to detached
    // under the screen's name, as the page's other button handlers do.
    connect(threadView_, &TicketThreadView::sendRequested, this,
            [this] { detached(QStringLiteral("SupportTicketsScreen"), sendTicketReply()); });
    body_->addWidget(threadSlot_);
    column->addWidget(body_, 1);

    auto *scaffold = new PageScaffold(content, this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scaffold);

    // The page starts on the list tab with the spinner showing, before the first load has begun,
    // so the empty state does not flash up while nothing is known yet.
    setCurrentTab(0);
    setLoadingTickets(true);
    new KitHooks(this, [this] { applyTheme(); }, [this] { retranslate(); });
    // The page fades in as it opens; the helper is a child, so it goes with the page.
    (new EntranceAnimations(this))->setUpLong(content);
}

// Ends the periodic reload of an open thread before the members it works with are destroyed.
SupportTicketsScreen::~SupportTicketsScreen() {
    stopThreadRefresh();
}

void SupportTicketsScreen::buildHeader(QVBoxLayout *column) {
    const ScreenMetrics &m = ScreenScale::current();
    auto *row = new QHBoxLayout;
    row->setSpacing(qRound(m.scale(12)));
    // Back has two levels: with a ticket open it returns to the tabs and stays on the page, and
    // only the next press leaves it. The router is asked first whether it can pop, so on a bottom
    // route the press does nothing.
    back_ = new RoundBackButton([this] {
        if (hasOpenTicket()) {
            closeOpenTicket();
            return;
        }
        if (AppRouter *router = AppRouter::of(this); router && router->canPop()) router->pop();
    });
    back_->setObjectName(QStringLiteral("support-back"));
    row->addWidget(back_, 0, Qt::AlignTop);

    auto *titles = new QVBoxLayout;
    titles->setSpacing(qRound(m.scale(2)));
    title_ = textLabel(QStringLiteral("support-title"));
    title_->setFont(sized(font(), m.titleFont(), QFont::Bold));
    // Hidden from the start; updateHeader shows it when the open ticket carries a subject.
    openedSubject_ = new ElidedLabel({}, 2);
    openedSubject_->setObjectName(QStringLiteral("support-ticket-subject"));
    openedSubject_->setFont(sized(font(), m.font(14)));
    openedSubject_->hide();
    titles->addWidget(title_);
    titles->addWidget(openedSubject_);
    row->addLayout(titles, 1);

    refresh_ = new QToolButton;
    refresh_->setObjectName(QStringLiteral("support-refresh"));
    refresh_->setAutoRaise(true);
    refresh_->setCursor(Qt::PointingHandCursor);
    refresh_->setText(Glyph::refresh.text());
    refresh_->setFont(sized(QFont(Glyph::materialIcons), m.icon(24)));
    refresh_->setMinimumSize(qRound(m.scale(44)), qRound(m.scale(44)));
    connect(refresh_, &QToolButton::clicked, this, [this] {
        // A thread reload the header asked for holds the control until it ends, also
        // when the thread was closed meanwhile.
        if (isRefreshingThread_) return;
        // The button reloads what is in view, the thread or the list. Both calls pass true: for
        // the thread this turns on the spinner, for the list it reports a failed load, which the
        // automatic first load keeps quiet about.
        if (hasOpenTicket()) {
            detached(QStringLiteral("SupportTicketsScreen"), refreshOpenTicket(true));
            return;
        }
        detached(QStringLiteral("SupportTicketsScreen"), refreshTicketList(true));
    });
    // The spinner takes the control's place while a thread reload it started runs.
    auto *refreshBox = new QStackedWidget;
    refreshBox->setObjectName(QStringLiteral("support-refresh-box"));
    refreshBox->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    refreshBox->addWidget(refresh_);
    auto *spinnerCell = new QWidget;
    auto *spinnerCentre = new QVBoxLayout(spinnerCell);
    spinnerCentre->setContentsMargins(0, 0, 0, 0);
    refreshSpinner_ = new LoadingSpinner(m.scale(18), 2);
    refreshSpinner_->setObjectName(QStringLiteral("support-refresh-spinner"));
    spinnerCentre->addWidget(refreshSpinner_, 0, Qt::AlignCenter);
    refreshBox->addWidget(spinnerCell);
    // The box keeps the button's minimum size whichever page it shows, so the titles beside it do
    // not move when the spinner comes and goes.
    refreshBox->setFixedSize(refresh_->minimumSize());
    row->addWidget(refreshBox, 0, Qt::AlignTop);
    column->addLayout(row);
}

// Makes the three states of the list in ListState order: spinner, cards, empty. setLoadingTickets
// picks among them, so a page added in between would shift the indexes it relies on.
QWidget *SupportTicketsScreen::buildListPage() {
    const ScreenMetrics &m = ScreenScale::current();
    listStates_ = new QStackedWidget;
    listStates_->setObjectName(QStringLiteral("support-list"));

    auto *loading = new QWidget(listStates_);
    auto *loadingColumn = new QVBoxLayout(loading);
    auto *spinner = new LoadingSpinner(m.scale(32), m.scale(3));
    spinner->setObjectName(QStringLiteral("support-list-spinner"));
    loadingColumn->addWidget(spinner, 0, Qt::AlignCenter);
    listStates_->addWidget(loading);

    cards_ = new QWidget;
    cardsColumn_ = new QVBoxLayout(cards_);
    cardsColumn_->setContentsMargins(0, 0, 0, 0);
    cardsColumn_->setSpacing(qRound(m.scale(12)));
    // The stretch keeps a short list at the top and stays the last item for good. rebuildList
    // counts on this: it clears down to one item and inserts the cards in front of it.
    cardsColumn_->addStretch(1);
    QScrollArea *scroll = seeThroughScroll(cards_);
    // The callback holds a QPointer instead of this, so a pull that arrives when the screen is
    // gone does nothing. The pointer is read only before the wait, as a coroutine lambda's
    // captures live in the lambda and not in the coroutine.
    QPointer<SupportTicketsScreen> self(this);
    pull_ = new PullToRefresh(scroll, [self]() -> QCoro::Task<void> {
        if (self) co_await self->refreshTicketList(true);
    });
    listStates_->addWidget(pull_);

    auto *empty = new QWidget(listStates_);
    auto *emptyColumn = new QVBoxLayout(empty);
    emptyColumn->addStretch(1);
    auto *icon = new GlyphIcon(Glyph::headsetMic, m.icon(64), QColor(), empty);
    icon->setObjectName(QStringLiteral("support-empty-icon"));
    emptyColumn->addWidget(icon, 0, Qt::AlignHCenter);
    emptyTitle_ = textLabel(QStringLiteral("support-empty"), empty);
    emptyTitle_->setFont(sized(font(), m.font(18), QFont::DemiBold));
    emptyHint_ = textLabel({}, empty);
    emptyNew_ = new QPushButton(empty);
    emptyNew_->setObjectName(QStringLiteral("support-empty-new"));
    emptyNew_->setFlat(true);
    emptyNew_->setCursor(Qt::PointingHandCursor);
    // The empty state leads straight to the form, the same as a click on the second tab.
    connect(emptyNew_, &QPushButton::clicked, this, [this] { setCurrentTab(1); });
    for (QLabel *label : {emptyTitle_, emptyHint_}) {
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        emptyColumn->addWidget(label);
    }
    emptyColumn->addWidget(emptyNew_, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(1);
    listStates_->addWidget(empty);
    return listStates_;
}

// Builds the form inside a scroll area and returns that area, so the fields stay reachable when
// the page is lower than the form.
QWidget *SupportTicketsScreen::buildNewTicketPage() {
    const ScreenMetrics &m = ScreenScale::current();
    auto *form = new QWidget;
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(qRound(m.scale(8)));

    // Takes the member pointers by reference and fills them in, so one lambda makes the heading
    // row of both fields. It appends to the column at once, which is why it is called just before
    // its field is added.
    const auto labelRow = [&](QLabel *&label, QLabel *&counter, const QString &counterKey) {
        auto *row = new QHBoxLayout;
        label = textLabel({}, form);
        label->setFont(sized(font(), m.font(14), QFont::DemiBold));
        counter = textLabel(counterKey, form);
        counter->setFont(sized(font(), m.font(12)));
        row->addWidget(label, 1);
        row->addWidget(counter);
        column->addLayout(row);
    };

    labelRow(subjectLabel_, subjectCounter_, QStringLiteral("ticket-subject-counter"));
    subjectField_ = new QLineEdit(form);
    subjectField_->setObjectName(QStringLiteral("ticket-subject"));
    // The line edit enforces its limit itself. The message field has no such setting and is cut in
    // its textChanged handler instead.
    subjectField_->setMaxLength(kTicketSubjectLimit);
    subjectField_->setMinimumHeight(qRound(m.scale(44)));
    followReadingStart(subjectField_);
    envelope_ = subjectField_->addAction(QIcon(), QLineEdit::LeadingPosition);
    column->addWidget(subjectField_);
    column->addSpacing(qRound(m.scale(8)));

    labelRow(messageLabel_, messageCounter_, QStringLiteral("ticket-message-counter"));
    messageField_ = new QPlainTextEdit(form);
    messageField_->setObjectName(QStringLiteral("ticket-message"));
    // Tab moves on to the next control instead of putting a tab character into the message.
    messageField_->setTabChangesFocus(true);
    followReadingStart(messageField_);
    // The field grows from five to eight lines plus a scaled allowance. With a line spacing of 20
    // and an allowance of 16 that is 116 to 176 pixels; a longer message scrolls inside it.
    const int line = messageField_->fontMetrics().lineSpacing();
    messageField_->setMinimumHeight(line * 5 + qRound(m.scale(16)));
    messageField_->setMaximumHeight(line * 8 + qRound(m.scale(16)));
    column->addWidget(messageField_);
    column->addSpacing(qRound(m.scale(12)));

    connect(subjectField_, &QLineEdit::textChanged, this, [this] { updateCounters(); });
    // Enter in the subject moves on to the message and does not send the form. The overload has to
    // be named because setFocus also exists with a focus reason.
    connect(subjectField_, &QLineEdit::returnPressed, messageField_, qOverload<>(&QWidget::setFocus));
    connect(messageField_, &QPlainTextEdit::textChanged, this, [this] {
        // The length is checked after every change, so pasted text is held to the limit as well as
        // typed text. The counters are refreshed here only when cutPlainTextAt returns false.
        if (!cutPlainTextAt(messageField_, kTicketMessageLimit)) updateCounters();
    });

    submit_ = new ActionButton;
    submit_->setObjectName(QStringLiteral("ticket-submit"));
    submit_->setGlyph(Glyph::send);
    submit_->setOnPressed([this] { detached(QStringLiteral("SupportTicketsScreen"), submitNewTicket()); });
    column->addWidget(submit_);
    column->addSpacing(qRound(m.scale(12)));

    auto *info = new QWidget(form);
    info->setObjectName(QStringLiteral("support-info"));
    auto *infoRow = new QHBoxLayout(info);
    const int pad = qRound(m.scale(12));
    infoRow->setContentsMargins(pad, pad, pad, pad);
    // This icon gets no colour here; applyTheme finds it through the name of the box around it.
    infoRow->addWidget(new GlyphIcon(Glyph::infoOutline, m.icon(20), QColor(), info), 0, Qt::AlignTop);
    auto *infoTexts = new QVBoxLayout;
    infoTitle_ = textLabel({}, info);
    infoTitle_->setFont(sized(font(), m.font(14), QFont::DemiBold));
    infoText_ = wrappedLabel({}, info);
    infoText_->setFont(sized(font(), m.font(13)));
    infoTexts->addWidget(infoTitle_);
    infoTexts->addWidget(infoText_);
    infoRow->addLayout(infoTexts, 1);
    column->addWidget(info);
    column->addStretch(1);

    QScrollArea *scroll = seeThroughScroll(form);
    scroll->setObjectName(QStringLiteral("support-new"));
    return scroll;
}

const std::vector<Json> &SupportTicketsScreen::tickets() const {
    return tickets_;
}

int SupportTicketsScreen::currentTab() const {
    return tabPages_->currentIndex();
}

// The one place that switches tabs, for clicks, the empty state and a submitted ticket alike, so
// page and checked buttons stay in step. It expects 0 or 1; for another index neither button would
// be checked.
void SupportTicketsScreen::setCurrentTab(int tab) {
    tabPages_->setCurrentIndex(tab);
    listTab_->setChecked(tab == 0);
    newTab_->setChecked(tab == 1);
    applyTheme();
}

bool SupportTicketsScreen::hasOpenTicket() const {
    return openedTicket_ != nullptr;
}

// Qt sends a show event each time the page reappears, and started_ lets only the first one load.
// Later reloads come from the refresh button or a pull.
void SupportTicketsScreen::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (started_) return;
    started_ = true;
    detached(QStringLiteral("SupportTicketsScreen"), refreshTicketList(false));
}

// When loading ends, the page is chosen from tickets_ as it is at that moment. A caller that fills
// tickets_ afterwards has to have the choice made again, which rebuildList does.
void SupportTicketsScreen::setLoadingTickets(bool loading) {
    isLoadingTickets_ = loading;
    if (loading) {
        listStates_->setCurrentIndex(listLoading);
        return;
    }
    listStates_->setCurrentIndex(tickets_.empty() ? listEmpty : listCards);
}

// Sets the flag that turns away a second submit and the button's loading look together, so the two
// cannot drift apart.
void SupportTicketsScreen::setSubmitting(bool submitting) {
    isSubmittingTicket_ = submitting;
    submit_->setLoading(submitting);
}

// Throws away the cards and makes new ones from tickets_ in the same order, reading the unread
// marks afresh from the cache.
void SupportTicketsScreen::rebuildList() {
    while (cardsColumn_->count() > 1) {
        QLayoutItem *item = cardsColumn_->takeAt(0);
        // takeAt hands over the layout item but not its widget, so each is released separately.
        // The card goes through deleteLater, which lets one that is still handling an event finish
        // first.
        if (QWidget *widget = item->widget()) widget->deleteLater();
        delete item;
    }
    // Without a cache the map stays empty, and hasUnreadStaffReply judges each ticket with no seen
    // time at all.
    QMap<QString, QString> lastSeen;
    if (AppCache *cache = findAppCache(this)) lastSeen = cache->ticketLastSeen();
    int index = 0;
    for (const Json &ticket : tickets_) {
        // The tap handler holds its own copy of the ticket, so it does not depend on tickets_
        // keeping its elements in place. In return it opens the ticket as it was when the card was
        // made.
        auto *card = new TicketCard(ticket, hasUnreadStaffReply(ticket, lastSeen), [this, ticket] { openTicket(ticket); },
                                    cards_);
        cardsColumn_->insertWidget(index++, card);
    }
    // The list may have turned from empty to filled or back, so the page is chosen again. During a
    // load this is skipped, or the spinner would vanish before the load has ended.
    if (!isLoadingTickets_) setLoadingTickets(false);
}

// Writes the whole list as one JSON array, replacing what the cache held, so it must run after
// tickets_ has its new content. Without a cache the list lives only in this screen.
void SupportTicketsScreen::storeTickets() {
    AppCache *cache = findAppCache(this);
    if (!cache) return;
    Json list = Json::array();
    for (const Json &ticket : tickets_) list.push_back(ticket);
    cache->setSupportTickets(list);
}

// Loads the tickets and replaces list, cards and cache together, or leaves all three alone. With
// no account provider it only ends the loading state, which then shows the tickets already held or
// the empty page.
QCoro::Task<void> SupportTicketsScreen::refreshTicketList(bool reportFailure) {
    QPointer<SupportTicketsScreen> self(this);
    ApiProvider *provider = ApiProvider::findAccountProvider(this);
    if (!provider) {
        setLoadingTickets(false);
        co_return;
    }
    using Loaded = std::optional<std::vector<JsonValue>>;
    QCoro::Task<Loaded> call = provider->loadSupportTickets();
    // runWithLoading gets this to switch the spinner, and it may be called when the screen is
    // gone; the QPointer turns such a call into nothing.
    const auto setLoading = [self](bool loading) {
        if (self) self->setLoadingTickets(loading);
    };
    const ApiResult<Loaded> result = co_await runWithLoading(std::move(call), this, setLoading, true);
    // The screen can be destroyed during the wait, so this test has to come before the first use
    // of a member.
    if (!self) co_return;
    if (!result.ok) co_return;  // the time-out was shown; the list stays
    // There are two layers: the outer value tells whether the call returned something, the inner
    // one whether that is a list. An empty list passes both tests and does clear the page.
    if (!result.value || !*result.value) {
        // A refused or unanswered load is no empty list: what is shown, and the cache the
        // profile's unread mark reads, stay as they were.
        if (reportFailure) DornMessenger::current().error(this, l10nText(this, &AppLocalizations::somethingWentWrong));
        co_return;
    }
    std::vector<Json> loaded;
    // Entries that are missing or not objects are dropped here, so an answer of one object, one
    // null and one string leaves one ticket. The code that reads fields later can rely on objects.
    for (const JsonValue &ticket : **result.value) {
        if (ticket && ticket->is_object()) loaded.push_back(*ticket);
    }
    // tickets_ is set first because the two calls after it read it: one makes the cards, the other
    // fills the cache.
    tickets_ = std::move(loaded);
    rebuildList();
    storeTickets();
}

// Runs through guard, form check, provider and request in that order, and each early exit lies
// before setSubmitting(true), so none of them leaves the button loading.
QCoro::Task<void> SupportTicketsScreen::submitNewTicket() {
    if (isSubmittingTicket_) co_return;
    // Asked after the running-submit test, so presses during a request do not reach it, and before
    // the form check, so a press that ends in a form error has gone through it too.
    if (!allowTap(kSubmitTapKey, Timings::current().supportSubmitTap)) co_return;
    QPointer<SupportTicketsScreen> self(this);
    // The trimmed copies are what is checked and sent. Edits made in the fields while the request
    // runs do not change it.
    const QString subject = subjectField_->text().trimmed();
    const QString content = messageField_->toPlainText().trimmed();
    if (const auto problem = ticketFormProblem(subject, content)) {
        DornMessenger::current().error(this, *problem == TicketFormProblem::missingField
                                                 ? l10nText(this, &AppLocalizations::pleaseFillInAllRequired)
                                                 : l10nText(this, &AppLocalizations::subjectMustBeAtLeast));
        co_return;
    }
    ApiProvider *provider = ApiProvider::findAccountProvider(this);
    if (!provider) {
        DornMessenger::current().error(this, l10nText(this, &AppLocalizations::notAuthenticated));
        co_return;
    }
    // Set before the request is created, so a second press finds the flag up. Both outcomes below
    // lead to the reset at the end; only a destroyed screen skips it.
    setSubmitting(true);
    QCoro::Task<JsonValue> call = provider->submitTicket(subject, content);
    const ApiResult<JsonValue> result = co_await runGuarded(std::move(call), nullptr, false);
    if (!self) co_return;  // the screen was left: nothing to show or store
    if (result.ok) {
        DornMessenger::current().success(this, l10nText(this, &AppLocalizations::yourSupportRequestHasBeen));
        const JsonValue ticket = result.value ? *result.value : JsonValue();
        // The form is cleared only when the answer holds a ticket object that can be listed.
        // Otherwise the success message still appears, but fields, list and tab stay as they are.
        if (ticket && ticket->is_object()) {
            subjectField_->clear();
            messageField_->clear();
            // The new ticket goes to the front without another load of the list. The cards and the
            // cache are then brought up to date before the list tab comes into view.
            tickets_.insert(tickets_.begin(), *ticket);
            rebuildList();
            storeTickets();
            setCurrentTab(0);
        }
    } else {
        showTicketSubmitError(this, result.error.value_or(QString()));
    }
    setSubmitting(false);
}

// Chooses between the page title and the open ticket: with an id text of 42 the title reads #42.
// The subject line depends on the field being present, not on its content, so an empty subject
// still shows its line.
void SupportTicketsScreen::updateHeader() {
    if (openedTicket_) {
        title_->setText(QStringLiteral("#") + ticketIdText(*openedTicket_));
        const bool hasSubject = openedTicket_->is_object() && openedTicket_->contains("subject");
        openedSubject_->setText(ticketField(*openedTicket_, "subject"));
        openedSubject_->setVisible(hasSubject);
    } else {
        title_->setText(l10nText(this, &AppLocalizations::support));
        openedSubject_->hide();
    }
}

// Counts the text as typed, with outer spaces, while the form check trims it, so a subject of five
// spaces counts 5 and is still missing. Lengths are UTF-16 units, so many emoji count as two.
void SupportTicketsScreen::updateCounters() {
    const QColor faded = kitTheme(this).scheme.onSurfaceVariant;
    const int subjectLength = static_cast<int>(subjectField_->text().size());
    const int messageLength = static_cast<int>(messageField_->toPlainText().size());
    subjectCounter_->setText(ticketCounterText(subjectLength, kTicketSubjectLimit));
    setTextColour(subjectCounter_, counterToneColour(ticketCounterTone(subjectLength, kTicketSubjectLimit), faded));
    messageCounter_->setText(ticketCounterText(messageLength, kTicketMessageLimit));
    setTextColour(messageCounter_, counterToneColour(ticketCounterTone(messageLength, kTicketMessageLimit), faded));
}

// Sets the fixed texts again in the current language and lets the cards redo theirs in place.
// Without localizations the old texts stay. The counters are left out because they hold only
// numbers.
void SupportTicketsScreen::retranslate() {
    const auto l10n = AppLocalizations::of(this);
    if (!l10n) return;
    updateHeader();
    refresh_->setToolTip(l10n->refreshAction());
    listTab_->setText(l10n->myTickets());
    newTab_->setText(l10n->newTicket());
    emptyTitle_->setText(l10n->noTicketsYet());
    emptyHint_->setText(l10n->createATicketToGet());
    emptyNew_->setText(l10n->newTicket());
    subjectLabel_->setText(l10n->subjectLabel());
    subjectField_->setPlaceholderText(l10n->enterSubject());
    messageLabel_->setText(l10n->message());
    messageField_->setPlaceholderText(l10n->describeYourIssueOrQuestion());
    submit_->setText(l10n->submitTicketLabel());
    infoTitle_->setText(l10n->responseTime());
    infoText_->setText(l10n->weTypicallyRespondWithin24());
    for (TicketCard *card : cards_->findChildren<TicketCard *>()) card->retranslate();
}

// Colours the page from the current theme. It also runs on every tab change, so it has to bear
// being repeated; only the rebuilding of the cards is held back by a condition.
void SupportTicketsScreen::applyTheme() {
    const ThemeData &theme = kitTheme(this);
    const ScreenMetrics &m = ScreenScale::current();
    const QColor primary = theme.scheme.primary;
    // The cards take their colours when they are made: a new theme makes them anew.
    if (themedDark_ && *themedDark_ != theme.scheme.darkMode && !tickets_.empty()) rebuildList();
    // Remembered for the next call. The first run finds no value and rebuilds nothing; a later run
    // in the same mode, such as a tab change, skips it too, and going from light to dark triggers
    // it once.
    themedDark_ = theme.scheme.darkMode;
    setTextColour(title_, theme.scheme.onSurface);
    setTextColour(openedSubject_, theme.scheme.onSurfaceVariant);
    setTextColour(refresh_, theme.scheme.onSurface);
    setTextColour(emptyTitle_, theme.scheme.onSurface);
    setTextColour(emptyHint_, theme.scheme.onSurfaceVariant);
    setTextColour(emptyNew_, primary);
    for (QLabel *label : {subjectLabel_, messageLabel_, infoTitle_, infoText_}) setTextColour(label, theme.scheme.onSurface);
    // The icon has no member and is found by its object name, so a change of the name in
    // buildListPage has to be made here as well.
    if (auto *icon = findChild<GlyphIcon *>(QStringLiteral("support-empty-icon"))) icon->setColour(primary);
    const int radius = qRound(m.scale(12));
    const QString tabStyle = QStringLiteral(
        "QPushButton { border: none; border-radius: %1px; background: %2; color: %3; font-weight: 600; }"
        "QPushButton:checked { background: %4; color: %5; }");
    QColor idle = theme.scheme.surfaceContainerHigh;
    for (QPushButton *tab : {listTab_, newTab_}) {
        // The number fills %1 in a call of its own, because the form of arg with several arguments
        // takes strings only; that one then fills %2 to %5 in order. The idle colour is written
        // with its alpha, which a plain name() would drop.
        tab->setStyleSheet(tabStyle.arg(radius)
                               .arg(idle.name(QColor::HexArgb), theme.scheme.onSurfaceVariant.name(),
                                    primary.name(), theme.scheme.onPrimary.name()));
    }
    const QString fieldStyle =
        QStringLiteral("border: 1px solid %1; border-radius: %2px; background: %3; color: %4; padding: %5px;")
            .arg(theme.fieldBorder.name(QColor::HexArgb))
            .arg(radius)
            .arg(theme.fieldFill.name(QColor::HexArgb), theme.scheme.onSurface.name())
            .arg(qRound(m.scale(8)));
    // The shared rules carry no selector of their own. Wrapping them in the field's type keeps the
    // border and padding off other kinds of widgets inside it.
    subjectField_->setStyleSheet(QStringLiteral("QLineEdit { %1 }").arg(fieldStyle));
    messageField_->setStyleSheet(QStringLiteral("QPlainTextEdit { %1 }").arg(fieldStyle));
    // The colour is drawn into the icon, so a new theme needs a new icon.
    envelope_->setIcon(glyphIcon(Glyph::email, m.icon(20), theme.scheme.onSurfaceVariant));
    QColor infoFill = primary;
    // A faint tint of the primary colour. An alpha of 0.08 is about 20 of 255, so the style sheet
    // below must use the form with alpha or the box would be solid.
    infoFill.setAlphaF(0.08);
    if (auto *info = findChild<QWidget *>(QStringLiteral("support-info"))) {
        // A style sheet on the box styles its labels too, so their colour goes in it.
        info->setStyleSheet(QStringLiteral("#support-info { background: %1; border-radius: %2px; }"
                                           "#support-info QLabel { color: %3; }")
                                .arg(infoFill.name(QColor::HexArgb))
                                .arg(radius)
                                .arg(theme.scheme.onSurface.name()));
        info->setAttribute(Qt::WA_StyledBackground, true);
        for (GlyphIcon *icon : info->findChildren<GlyphIcon *>()) icon->setColour(primary);
    }
    // The counters come last since their normal colour is taken from the theme too, and no text
    // change would refresh them here.
    updateCounters();
}

}  // namespace orvo
