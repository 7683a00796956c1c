/*
 * Shows the balance and a filtered transaction list from the account's ApiProvider, and runs the
 * withdrawal from its first checks to the reported outcome. The widgets are built on the first
 * show; after that, provider changes, filter taps, theme and language updates all end in redraw(),
 * which reads the provider afresh and rebuilds the rows. Loading and withdrawing are coroutines
 * that hold QPointers, because the screen, the form or the provider can go while a request runs.
 * openWithdrawal() opens the form, and the form's submit leads to submitWithdrawal().
 */
#include "app/screens/referral/wallet_screen.h"

#include "app/screens/referral/balance_card.h"
#include "app/screens/referral/money.h"
#include "app/screens/referral/transaction_filter_bar.h"
#include "app/screens/referral/wallet_transactions.h"
#include "app/screens/referral/wallet_widgets.h"
#include "app/screens/referral/withdrawal_screen.h"

#include "app/l10n/app_localizations.h"
#include "app/service/api/user_profile.h"
#include "app/service/api/wallet.h"
#include "app/service/core/detached.h"
#include "app/service/core/guarded_call.h"
#include "app/service/core/messenger.h"
#include "app/service/holder/api_provider.h"
#include "app/shell/action_button.h"
#include "app/shell/app_dialog.h"
#include "app/shell/app_router.h"
#include "app/shell/cards.h"
#include "app/shell/entrance_animations.h"
#include "app/shell/haptics.h"
#include "app/shell/kit_support.h"
#include "app/shell/loading_spinner.h"
#include "app/shell/modal_panel.h"
#include "app/shell/page_scaffold.h"
#include "app/shell/pull_to_refresh.h"
#include "app/shell/screen_scale.h"
#include "app/shell/theme.h"
#include "app/shell/text_label.h"

#include <QtCore/QDebug>
#include <QtCore/QTimer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace orvo {

using namespace wallet_ui;

namespace {

using Json = nlohmann::ordered_json;

int px(qreal design) { return scaledPx(design); }

// A null pointer, a value that is not an object and an object without entries all count as empty.
// Once this returns false, the config can be dereferenced and searched by key.
bool payoutConfigEmpty(const JsonValue &config) { return !config || !config->is_object() || config->empty(); }

}  // namespace

WalletScreen::WalletScreen(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("wallet-screen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Without a parent there is nothing to search from yet; showEvent() then looks the provider
    // up.
    if (parent) account_ = ApiProvider::findAccountProvider(parent);
}

WalletScreen::~WalletScreen() = default;

ApiProvider *WalletScreen::account() const { return account_.data(); }

void WalletScreen::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // A widget gets a show event each time it is shown again, and a second build() would add a
    // second set of widgets.
    if (started_) return;
    started_ = true;
    // The scale is set up before build(), which turns design sizes into pixels as it creates the
    // widgets.
    ScreenScale::init(this);
    if (!account_) account_ = ApiProvider::findAccountProvider(this);
    build();
    // The first load after the first frame.
    QTimer::singleShot(0, this, [this] { detached(QStringLiteral("WalletScreen"), refreshWallet()); });
}

void WalletScreen::build() {
    auto *column = new QWidget;
    column->setObjectName(QStringLiteral("wallet-column"));
    auto *layout = new QVBoxLayout(column);
    const int gutter = px(20);
    layout->setContentsMargins(gutter, px(12), gutter, 0);
    layout->setSpacing(px(16));

    auto *header = new QHBoxLayout;
    header->setSpacing(px(12));
    auto *back = new RoundBackButton([this] {
        if (AppRouter *router = AppRouter::of(this); router && router->canPop()) router->pop();
    });
    back->setObjectName(QStringLiteral("wallet-back"));
    header->addWidget(back);
    title_ = plainLabel(0);
    title_->setObjectName(QStringLiteral("wallet-title"));
    title_->setFont(ScreenScale::pixelFont(ScreenScale::titleFont(), 700));
    header->addWidget(title_, 1);
    refresh_ = new QToolButton;
    refresh_->setObjectName(QStringLiteral("wallet-refresh"));
    refresh_->setAutoRaise(true);
    refresh_->setCursor(Qt::PointingHandCursor);
    refresh_->setText(Glyph::refresh.text());
    refresh_->setFont(ScreenScale::pixelFont(QFont(QString(Glyph::materialIcons)), ScreenScale::icon(24)));
    refresh_->setMinimumSize(px(44), px(44));
    connect(refresh_, &QToolButton::clicked, this, [this] { detached(QStringLiteral("WalletScreen"), refreshWallet()); });
    header->addWidget(refresh_);
    layout->addLayout(header);

    card_ = new BalanceCard([this] { showCommissionBalanceInfo(); },
                            [this] {
                                // Provider and balance are read at the moment of the tap, not when
                                // the card is built. Without a provider the amount is 0, and
                                // openWithdrawal() stops at its sign-in check before it compares
                                // amounts.
                                ApiProvider *holder = ApiProvider::findAccountProvider(this);
                                const qint64 available = holder ? holder->availableBalance() : 0;
                                detached(QStringLiteral("WalletScreen"), openWithdrawal(available));
                            });
    layout->addWidget(card_);

    filterBar_ = new TransactionFilterBar([this](const QString &value) { setFilter(value); });
    layout->addWidget(filterBar_);

    // rebuildList() picks the pages by index, so they must be added in this order: 0 the spinner,
    // 1 the rows, 2 the empty notice.
    listStates_ = new QStackedWidget;
    listStates_->setObjectName(QStringLiteral("wallet-list"));
    auto *loading = new QWidget;
    auto *loadingColumn = new QVBoxLayout(loading);
    spinner_ = new LoadingSpinner(48, 3.5);
    spinner_->setObjectName(QStringLiteral("wallet-spinner"));
    loadingColumn->addWidget(spinner_, 0, Qt::AlignCenter);
    listStates_->addWidget(loading);

    rows_ = new QWidget;
    rowsColumn_ = new QVBoxLayout(rows_);
    rowsColumn_->setContentsMargins(0, 0, 0, px(12));
    rowsColumn_->setSpacing(0);
    // This stretch stays the last item of the column for good. It keeps a short list at the top,
    // and rebuildList() relies on it when it clears and inserts rows.
    rowsColumn_->addStretch(1);
    listStates_->addWidget(seeThroughScroll(rows_));

    auto *empty = new QWidget;
    empty->setObjectName(QStringLiteral("wallet-empty"));
    auto *emptyColumn = new QVBoxLayout(empty);
    emptyColumn->addStretch(1);
    auto *emptyIcon = new GlyphIcon(Glyph::receipt, ScreenScale::icon(64));
    emptyIcon_ = emptyIcon;
    emptyColumn->addWidget(emptyIcon, 0, Qt::AlignHCenter);
    emptyText_ = plainLabel(15);
    emptyText_->setObjectName(QStringLiteral("wallet-empty-text"));
    emptyText_->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(emptyText_);
    emptyColumn->addStretch(1);
    listStates_->addWidget(empty);
    // The list takes what the header, the card and the filters leave, however little that
    // is in a short window: they keep their lines whole and the list scrolls.
    listStates_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    layout->addWidget(listStates_, 1);

    QPointer<WalletScreen> self(this);
    // The callback awaits the refresh, so its task ends only when the loading has ended.
    auto *pull = new PullToRefresh(column, [self]() -> QCoro::Task<void> {
        if (self) co_await self->refreshWallet();
    });
    pull->setObjectName(QStringLiteral("wallet-pull"));
    static_cast<QVBoxLayout *>(this->layout())->addWidget(new PageScaffold(pull));
    (new EntranceAnimations(this))->setUpLong(column);

    // Connected after the widgets exist, since redraw() uses the card, the filter bar and the list
    // pages together.
    if (account_) connect(account_.data(), &ApiProvider::changed, this, &WalletScreen::redraw);
    new KitHooks(this, [this] { applyTheme(); }, [this] { retranslate(); });
}

void WalletScreen::retranslate() {
    const auto l10n = AppLocalizations::of(this);
    if (!l10n || !title_) return;
    title_->setText(l10n->walletTitle());
    refresh_->setToolTip(l10n->refreshAction());
    card_->setTexts(*l10n);
    filterBar_->setTexts(*l10n);
    emptyText_->setText(l10n->noTransactionsFound());
    // The row labels hold translated reasons, so the list is rebuilt along with the fixed texts.
    redraw();
}

void WalletScreen::applyTheme() {
    // build() has not run while this is null. The hooks are registered as its last step, so one
    // check stands for the other widgets as well.
    if (!title_) return;
    const ThemeData &t = kitTheme(this);
    const ColorScheme &s = t.scheme;
    setTextColour(title_, s.onSurface);
    refresh_->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; border-radius: %2px; }"
                                           "QToolButton:hover { background: %3; }")
                                .arg(s.onSurface.name(QColor::HexArgb))
                                .arg(px(12))
                                .arg(withOpacity(s.onSurface, 0.08).name(QColor::HexArgb)));
    filterBar_->applyTheme(t);
    spinner_->setColour(s.primary);
    // The member is declared as a plain QWidget; the cast holds because build() stores a GlyphIcon
    // in it.
    static_cast<GlyphIcon *>(emptyIcon_)->setColour(withOpacity(s.onSurface, 0.3));
    setTextColour(emptyText_, withOpacity(s.onSurface, 0.5));
    redraw();
}

void WalletScreen::setFilter(const QString &filter) {
    // An unknown value is dropped and the earlier filter stays, so filter_ is always one of these
    // three.
    if (filter != QLatin1String("all") && filter != QLatin1String("credit") && filter != QLatin1String("debit")) return;
    filter_ = filter;
    redraw();
}

bool WalletScreen::isSpinnerShown() const { return account_ && account_->isLoading(); }

void WalletScreen::redraw() {
    if (!card_) return;
    ApiProvider *holder = account();
    // Without a provider the card shows an empty id and zeros, so values of an account that has
    // gone do not linger.
    card_->setValues(holder ? holder->walletId() : QString(), holder ? holder->balance() : 0,
                     holder ? holder->heldBalance() : 0, holder ? holder->availableBalance() : 0);
    // This also checks the tapped chip again when the user tapped the one already selected, as Qt
    // had just unchecked it.
    filterBar_->setFilter(filter_);
    rebuildList();
}

void WalletScreen::rebuildList() {
    const auto l10n = AppLocalizations::of(this);
    // Stops at one item, the closing stretch. A layout item does not own its widget, so the row
    // and its item are deleted separately.
    while (rowsColumn_->count() > 1) {
        QLayoutItem *item = rowsColumn_->takeAt(0);
        delete item->widget();
        delete item;
    }
    // The old rows are already gone here, so the spinner page replaces the list for as long as the
    // provider is loading.
    if (isSpinnerShown()) {
        listStates_->setCurrentIndex(0);
        return;
    }
    int shown = 0;
    if (account_ && l10n) {
        const std::vector<JsonValue> records = account_->transactions();
        for (std::size_t i = 0; i < records.size(); ++i) {
            const JsonValue &record = records[i];
            if (!record) continue;
            const bool credit = isCreditTransaction(*record);
            // Each filter skips the opposite kind; "all" matches neither test and lets every
            // record through.
            if ((filter_ == QLatin1String("credit") && !credit) || (filter_ == QLatin1String("debit") && credit)) continue;
            auto *amount = plainLabel(15, 700);
            amount->setText(signedAmountText(*record));
            setTextColour(amount, transactionColour(credit));
            QPointer<WalletScreen> self(this);
            // The handler keeps its own shared pointer to the record, so a tap still has its data
            // whatever the provider's list holds by then.
            auto *row = new IconTextRow(transactionReasonIcon(*record), transactionColour(credit),
                                        transactionReasonLabel(*l10n, transactionText(*record, "reason")),
                                        relativeTime(transactionText(*record, "created_at")), amount, [self, record] {
                                            if (self) self->showTransactionDetails(record);
                                        });
            // The number is the position in the full list, not among the visible rows: with a
            // credit followed by two debits, the "debit" filter shows wallet-row-1 and
            // wallet-row-2.
            row->setObjectName(QStringLiteral("wallet-row-%1").arg(i));
            // Inserting just before the stretch keeps the provider's order.
            rowsColumn_->insertWidget(rowsColumn_->count() - 1, row);
            ++shown;
        }
    }
    // The empty page covers a missing provider, an account without transactions and a filter that
    // matches none of them.
    listStates_->setCurrentIndex(shown > 0 ? 1 : 2);
}

void WalletScreen::showTransactionDetails(const JsonValue &record) {
    const auto l10n = AppLocalizations::of(this);
    if (!record || !l10n) return;
    const Json &r = *record;
    const QString reason = transactionReasonLabel(*l10n, transactionText(r, "reason"));
    // The sign only chooses the dialog's colour, while the row shows the absolute value: -20000 is
    // printed as 20000 in the colour of a debit. Zero is not above 0 and takes the debit colour
    // too.
    const qint64 amount = signedTransactionAmount(r);
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("wallet-details"));
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(px(20));
    auto *details = new TitledCard(l10n->transactionDetails());
    details->addChild(new InfoRow(l10n->transactionIdLabel(), transactionText(r, "id")));
    details->addChild(new InfoRow(l10n->typeLabel(), reason));
    details->addChild(new InfoRow(l10n->statusLabel(), l10n->completedStatus()));
    details->addChild(new InfoRow(l10n->createdLabel(), transactionText(r, "created_at")));
    column->addWidget(details);
    auto *payment = new TitledCard(l10n->payment());
    auto *amountRow = new InfoRow(l10n->amountLabel(), formatMoney(double(std::abs(amount))));
    amountRow->setObjectName(QStringLiteral("wallet-details-amount"));
    payment->addChild(amountRow);
    payment->addChild(new InfoRow(l10n->reasonLabel(), reason));
    column->addWidget(payment);
    // Rows keep their height in a short window: the body scrolls instead.
    openAppDialog(this, [](const AppLocalizations &l) { return l.transactionDetails(); }, Glyph::receipt, new DialogBody(body),
                  DialogAction::closing([](const AppLocalizations &l) { return l.close(); }),
                  transactionColour(amount > 0));
}

void WalletScreen::showCommissionBalanceInfo() {
    lightHaptic();
    openInfoDialog(this, [](const AppLocalizations &l) { return l.commissionBalance(); },
                   [](const AppLocalizations &l) { return l.yourCommissionIsAddedTo(); });
}

QCoro::Task<void> WalletScreen::refreshWallet() {
    QPointer<WalletScreen> self(this);
    // Local guarded copies are used because the screen may be destroyed during either wait; after
    // the first co_await no member is touched without checking self.
    QPointer<ApiProvider> holder = account_;
    if (!holder || !holder->isLoggedIn()) co_return;
    // Both at once; failures stay quiet here.
    auto wallet = runGuarded(holder->loadWallet(), nullptr, false);
    auto rules = runGuarded(holder->loadReferralRules(), nullptr, false);
    // Both results are awaited before the redraw, so it shows the state after the slower one.
    co_await wallet;
    co_await rules;
    if (self) self->redraw();
}

namespace {

// The open form, or null once it has gone or begun to close.
QWidget *stillShown(const QPointer<QWidget> &form) {
    if (!form) return nullptr;
    // A closing panel can still hold a live widget, so the pointer alone does not tell. A form
    // that sits in no panel counts as shown as long as it exists.
    if (const ModalPanel *panel = ModalPanel::of(form.data()); panel && panel->isClosing()) return nullptr;
    return form.data();
}

}  // namespace

QCoro::Task<void> WalletScreen::openWithdrawal(qint64 availableBalance) {
    // One form at a time: a second tap while the rules load, or while a form is open,
    // would otherwise open a second form that can send a second request.
    if (openingWithdrawal_ || stillShown(withdrawalForm_)) co_return;
    QPointer<WalletScreen> self(this);
    DornMessenger &messenger = DornMessenger::current();
    const auto l10n = AppLocalizations::of(this);
    if (!l10n) co_return;
    QPointer<ApiProvider> holder = ApiProvider::findAccountProvider(this);
    // Checked before the configuration, so a signed-out user is asked to sign in instead of being
    // told about missing fee information.
    if (!holder || !holder->isLoggedIn()) {
        messenger.error(this, l10n->pleaseLoginToContinue());
        co_return;
    }
    // A configuration that is already loaded is used as it is; only an empty one costs a request.
    JsonValue config = holder->payoutConfig();
    if (payoutConfigEmpty(config)) {
        // Raised just for the wait, during which no form exists yet that could block a second tap.
        // If the screen goes meanwhile, the flag goes with it and must not be written.
        openingWithdrawal_ = true;
        auto load = runGuarded(holder->loadReferralRules(), nullptr, false);
        co_await load;
        if (!self) co_return;
        openingWithdrawal_ = false;
        // The provider may have gone during the wait; the empty value then leads to the same
        // message as a failed load.
        config = holder ? holder->payoutConfig() : JsonValue();
        if (payoutConfigEmpty(config)) {
            DornMessenger::current().error(self.data(), l10n->withdrawalFeeInformationNotAvailable());
            co_return;
        }
    }
    // This default stands when the key is absent or its value is not a number.
    qint64 minimum = 50000;
    if (const auto found = config->find("min_withdraw_config"); found != config->end() && found->is_number()) {
        constexpr double limit = 9.0e15;
        // Fractions are cut off, so 75000.9 becomes 75000. The clamp comes before the cast because
        // converting a double outside the range of qint64 is undefined; the limit also lies below
        // 2^53, where a double still holds every whole number exactly.
        minimum = qint64(std::clamp(std::trunc(found->get<double>()), -limit, limit));
    }
    // A balance equal to the minimum passes: with the default, 50000 opens the form and 49999 gets
    // the message.
    if (availableBalance < minimum) {
        DornMessenger::current().error(self.data(), l10n->minimumWithdrawalBalance() + QStringLiteral(": ") +
                                                        formatMoney(double(minimum)));
        co_return;
    }
    ScreenScale::init(self.data());
    // The submit callback needs the form, but it has to be passed to the form's constructor. The
    // shared box is captured empty and filled right after; the QPointer inside does not keep the
    // form alive and turns null when the form is destroyed.
    auto formRef = std::make_shared<QPointer<QWidget>>();
    auto *form = new WithdrawalScreen(availableBalance, config, [self, formRef](WithdrawalAccount account) {
        return submitWithdrawal(self, *formRef, std::move(account));
    });
    *formRef = form;
    // Remembered so that the check at the top can refuse another form until this one closes.
    withdrawalForm_ = form;
    ModalPanel::open(self.data(), form);
}

// Static, with guarded pointers passed by value, so a request under way can finish and be reported
// after the form and even the screen have gone.
QCoro::Task<void> WalletScreen::submitWithdrawal(QPointer<WalletScreen> wallet, QPointer<QWidget> form,
                                                 WithdrawalAccount account) {
    DornMessenger &messenger = DornMessenger::current();
    // The form is preferred, as it is what the user is looking at; the wallet stands in when it
    // has gone.
    QObject *context = form ? static_cast<QObject *>(form.data()) : wallet.data();
    const auto l10n = AppLocalizations::of(context);
    if (!l10n) co_return;
    QPointer<ApiProvider> holder = context ? ApiProvider::findAccountProvider(context) : nullptr;
    if (!holder) {
        messenger.error(context, l10n->serviceUnavailable());
        co_return;
    }
    if (!holder->authToken()) {
        messenger.error(context, l10n->pleaseLoginToContinue());
        co_return;
    }
    // No time limit of its own: the request routine bounds it, and a request given up on
    // here could still be booked by the service and invite a second one.
    Json answer;
    // The error text is kept and handled below, together with the other outcomes. It is shown only
    // in a form that is still open.
    QString failure;
    try {
        answer = co_await holder->saveWithdrawalAccount(std::move(account));
    } catch (...) {
        failure = userErrorText(std::current_exception());
    }
    // The references stay valid because the lambda is called only inside this coroutine. When the
    // wallet has gone, the provider is reloaded directly, so its balance is still renewed.
    const auto refresh = [&wallet, &holder] {
        if (wallet) detached(QStringLiteral("WalletScreen"), wallet->refreshWallet());
        else if (holder) detached(QStringLiteral("WalletScreen"), holder->loadWallet());
    };
    if (!failure.isEmpty()) {
        if (QWidget *shown = stillShown(form)) DornMessenger::current().error(shown, failure);
        co_return;
    }
    // Any answer without a whole-number code becomes -1, including a null answer or a code sent as
    // the string "0", so success needs a real 0.
    const int code = answer.is_object() && answer.contains("code") && answer["code"].is_number_integer()
                         ? answer["code"].get<int>()
                         : -1;
    if (code == 0) {
        // Reported and refreshed even when the form has gone: an unchanged balance with
        // no word of the success would invite a second withdrawal.
        if (QWidget *shown = stillShown(form)) closePanel(shown);
        DornMessenger::current().success(wallet.data(), l10n->withdrawalSubmitted());
        refresh();
        co_return;
    }
    // A transport failure or a time-out leaves the outcome open: the wallet shows it.
    if (code == -1 || code == 408) refresh();
    // An answer that reports a failure leaves the form open for another try. The service's own
    // message is preferred, and a general text replaces one that is missing, empty or not a
    // string.
    if (QWidget *shown = stillShown(form)) {
        QString message;
        if (answer.is_object() && answer.contains("message") && answer["message"].is_string())
            message = QString::fromStdString(answer["message"].get<std::string>());
        DornMessenger::current().error(shown, message.isEmpty() ? l10n->somethingWentWrong() : message);
    }
}

}  // namespace orvo
