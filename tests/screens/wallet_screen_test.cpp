/*
 * Drives the wallet screen and its withdrawal form through the real router, with a scripted
 * service in place of the network. A test sets the answers, opens the wallet, clicks widgets by
 * object name, then checks what is shown, which messages were posted and how many requests went
 * out. The fixture's answers, timings and message list are shared state: answers and time-outs
 * must be set before the step that uses them, and messages cleared between rounds of a loop.
 * Amounts are in cents, so 60000 is shown as A$600.00. Since loading is asynchronous, checks wait
 * for a condition or let the event loop settle first.
 */
#include "app/screens/connect/sign_in_parts.h"
#include "app/screens/referral/money.h"
#include "app/screens/referral/wallet_screen.h"
#include "app/screens/referral/withdrawal_screen.h"
#include "app/service/core/messenger.h"
#include "app/service/core/timings.h"
#include "app/service/holder/api_provider.h"
#include "app/shell/action_button.h"
#include "app/shell/app_dialog.h"
#include "app/shell/app_root.h"
#include "app/shell/app_router.h"
#include "app/shell/cards.h"
#include "app/shell/modal_panel.h"
#include "tests/screens/screen_host.h"
#include "tests/support/log_capture.h"
#include "tests/support/recording_messenger.h"
#include "tests/support/run_task.h"

#include <nlohmann/json.hpp>

#include <QtCore/QRegularExpression>
#include <QtCore/QVariantAnimation>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollBar>

namespace orvo {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using In = WithdrawalInput;

// The three amounts are independent on purpose: a test can send an available part that is not
// balance minus held, to see which of them the screen goes by.
QByteArray walletInfo(qint64 balance, qint64 held, qint64 available) {
    return QByteArray::fromStdString(Json{{"id", "w-7781"}, {"balance", balance}, {"clearing_balance", held},
                                          {"available_balance", available}, {"currency", "AUD"}, {"status", "active"}}
                                         .dump());
}

// With no minimum the min_withdraw_config key is left out altogether, which is not the same as 0:
// without the key the screen falls back to A$500.00, while 0 lets even an empty wallet open the
// form.
QByteArray rule(std::optional<qint64> minimum) {
    Json r = Json::parse(R"({"default_commission_rates": [0.1], "referral_requirements": [0],
                             "revenue_requirements": [0]})");
    if (minimum) r["min_withdraw_config"] = *minimum;
    return QByteArray::fromStdString(Json{{"rule", r}}.dump());
}

// Starts each test with a wallet of A$600.00, nothing held, two credit transactions and rules
// without a minimum. That is enough for the form to open, so a test changes only the answer it is
// about.
struct Wallet : test::ScreenHost {
    void SetUp() override {
        ScreenHost::SetUp();
        registerPage(QStringLiteral("wallet"), [](const RouteState &) { return new WalletScreen; });
        setWallet(60000, 0, 60000);
        // Transactions come from a POST to the same path that gives the wallet on GET and takes a
        // withdrawal on PUT, so request counts have to name the method. Both records are credits;
        // the filter test relies on the debit side being empty.
        answer("POST", QStringLiteral("/v1/wallet"), 0,
               R"({"wallet_id": "w-7781", "balance": 60000, "currency": "AUD", "transactions": [{"id": "t1", "type": "credit", "amount": 500, "reason": "commission"},
                                    {"id": "t2", "type": "credit", "amount": 1200, "reason": "deposit"}]})");
        answer("GET", QStringLiteral("/v1/public/rule"), 0, rule(std::nullopt));
        answer("GET", QStringLiteral("/v1/commission"), 0, R"({"total_earned": 0})");
        answer("PUT", QStringLiteral("/v1/wallet"), 0, R"({})");
    }

    // Replaces only the GET answer, so the transactions keep coming from the POST set in SetUp. It
    // takes effect with the next load, which a test triggers by a refresh.
    void setWallet(qint64 balance, qint64 held, qint64 available, std::chrono::milliseconds delay = 0ms) {
        answer("GET", QStringLiteral("/v1/wallet"), 0, walletInfo(balance, held, available), delay);
    }

    // Signed in on the wallet, after its first refresh.
    WalletScreen *open(bool signedIn = true) {
        // The session has to be in place before the start, because the route guard turns a
        // signed-out user away from the wallet.
        if (signedIn) restoreSession();
        start();
        router().go(QStringLiteral("/wallet"));
        if (!waitFor(QStringLiteral("wallet-refresh"))) return nullptr;
        auto *screen = find<WalletScreen>(QStringLiteral("wallet-screen"));
        // The refresh button exists before any data does. Waiting until the rules were asked for
        // and the account has stopped loading keeps later request counts from including this first
        // refresh. A rules request that fails counts too, so tests with a failing answer can open
        // the screen the same way.
        if (screen && signedIn && !waitUntil([&] { return requestsTo("/v1/public/rule") > 0 && !account().isLoading(); }))
            return nullptr;
        settle(50ms);
        return screen;
    }

    // Null while no form is open; the tests use that as the sign that it was refused or has
    // closed.
    WithdrawalScreen *form() const { return find<WithdrawalScreen>(QStringLiteral("withdraw-form")); }
    // The cast is needed because messages() is not const; the list is only read here.
    QStringList messageTexts() const {
        QStringList texts;
        for (const auto &m : const_cast<Wallet *>(this)->messages().messages) texts << m.text;
        return texts;
    }
    // Opens the form from the button and fills it for AUD.
    WithdrawalScreen *openForm() {
        if (!click(QStringLiteral("wallet-withdraw")) || !waitFor(QStringLiteral("withdraw-form"))) return nullptr;
        WithdrawalScreen *f = form();
        // Ends the opening animation at once, so that later clicks do not meet a panel still on
        // its way in.
        if (ModalPanel *panel = ModalPanel::of(f)) panel->finishAnimation();
        const std::pair<In, const char *> values[] = {{In::name, "Jo Citizen"}, {In::bank1, "062000"},
                                                      {In::bank2, "12345678"},  {In::address, "1 Main St"},
                                                      {In::city, "Sydney"},     {In::region, "NSW"},
                                                      {In::postcode, "2000"}};
        // Fills every input AUD asks for, with bank1 as the BSB and bank2 as the account number. A
        // test that wants another currency switches afterwards and overwrites what differs.
        for (const auto &[input, value] : values) f->field(input)->input()->setText(QString::fromUtf8(value));
        return f;
    }
};

TEST_F(Wallet, TheFirstRefreshLoadsWalletAndRulesTogetherWithoutMessages) {
    // Both answers are slow: the two requests are out at the same time. The wait stays
    // well inside the answers' delay, with room for a slow sanitized run.
    setWallet(60000, 0, 60000, 2000ms);
    answer("GET", QStringLiteral("/v1/public/rule"), 0, rule(std::nullopt), 2000ms);
    restoreSession();
    start();
    router().go(QStringLiteral("/wallet"));
    // The limit is what proves the overlap: if the second request waited for the first answer, it
    // could not leave before 2000 ms, and this wait gives up at 1500 ms.
    ASSERT_TRUE(waitUntil([&] { return requests("GET", "/v1/wallet") == 1 && requests("GET", "/v1/public/rule") == 1; },
                          1500ms));
    ASSERT_TRUE(waitUntil([&] { return shown("wallet-row-1"); }));
    EXPECT_TRUE(shown("wallet-row-0"));
    // Nothing is held, so there is no split to show.
    EXPECT_FALSE(shown("wallet-breakdown"));
    EXPECT_TRUE(messages().messages.isEmpty());
}

TEST_F(Wallet, SignedOutNothingLoadsAndTheWithdrawButtonAsksForASignIn) {
    answer("GET", QStringLiteral("/v1/wallet"), 401, "null");
    start();
    // The guard keeps a signed-out user off the route; the screen itself is built directly.
    auto *screen = new WalletScreen(router().currentPage());
    screen->show();
    settle(100ms);
    // The screen is visible and has had time to load, so zero requests means that it checks for a
    // session before asking.
    EXPECT_EQ(requestsTo("/v1/wallet"), 0);
    EXPECT_EQ(requestsTo("/v1/public/rule"), 0);
    // A$1000.00 is above the default minimum, so the amount cannot be the reason for the refusal
    // and the sign-in message must come from the missing session.
    test::spawn([screen]() -> QCoro::Task<void> { co_await screen->openWithdrawal(100000); });
    settle();
    EXPECT_EQ(messageTexts(), QStringList({"Please login to continue"}));
}

TEST_F(Wallet, TheBreakdownShowsOnlyWhilePartIsClearing) {
    setWallet(80000, 20000, 60000);
    WalletScreen *screen = open();
    ASSERT_TRUE(screen);
    EXPECT_TRUE(shown("wallet-breakdown"));
    EXPECT_EQ(text("wallet-breakdown-total"), QStringLiteral("A$800.00"));
    EXPECT_EQ(text("wallet-breakdown-clearing"), QStringLiteral("A$200.00"));
    EXPECT_EQ(text("wallet-breakdown-available"), QStringLiteral("A$600.00"));
    // Held 0 hides it, even when the available part differs from the balance.
    setWallet(80000, 0, 60000);
    // The new answer is only seen after a refresh, and the old breakdown stays up until it
    // arrives, hence the wait.
    ASSERT_TRUE(click(QStringLiteral("wallet-refresh")));
    EXPECT_TRUE(waitUntil([&] { return !shown("wallet-breakdown"); }));
}

// The smallest window leaves the list little room, but the card keeps every line of the
// breakdown whole, in a long language and a tall script as in English.
TEST_F(Wallet, TheBreakdownKeepsItsLinesWholeInTheSmallestWindow) {
    setWallet(80000, 20000, 60000);
    ASSERT_TRUE(open());
    root().resize(836, 517);
    // The language changes while the screen is open, so this also covers the card laying itself
    // out again with new texts.
    for (const char *language : {"en", "fr", "ta"}) {
        SCOPED_TRACE(language);
        cache().setLanguage(QString::fromLatin1(language));
        settle(50ms);
        auto *breakdown = find(QStringLiteral("wallet-breakdown"));
        ASSERT_NE(breakdown, nullptr);
        ASSERT_TRUE(breakdown->isVisible());
        const auto labels = breakdown->findChildren<QLabel *>();
        // The exact count guards the loop below, which would pass without checking anything if the
        // labels were not found.
        ASSERT_EQ(labels.size(), 7);  // the title, three labels and three amounts
        for (const QLabel *label : labels) {
            SCOPED_TRACE(label->text().toStdString());
            EXPECT_FALSE(label->text().isEmpty());
            // A label squeezed below its size hint cuts its text without any error, so height and
            // width are both compared with the hint.
            EXPECT_GE(label->height(), label->sizeHint().height()) << "cut at the bottom";
            EXPECT_GE(label->width(), label->sizeHint().width()) << "cut at the end";
            // A label can have its full size and still stick out of the card, so its place is
            // checked in the card's own coordinates.
            EXPECT_TRUE(breakdown->rect().contains(QRect(label->mapTo(breakdown, QPoint(0, 0)), label->size())));
        }
    }
}

// In the smallest window the details' rows keep their height and the body scrolls to the
// last of them.
TEST_F(Wallet, TransactionDetailsScrollInsteadOfSqueezingTheirRows) {
    ASSERT_TRUE(open());
    root().resize(836, 517);
    settle(50ms);
    ASSERT_FALSE(account().transactions().empty());
    // Called directly with the first loaded transaction, so the test does not depend on a row
    // being within reach of a click in so small a window.
    find<WalletScreen>(QStringLiteral("wallet-screen"))->showTransactionDetails(account().transactions().front());
    QPointer<ModalPanel> panel = root().findChild<ModalPanel *>();
    ASSERT_NE(panel, nullptr);
    panel->finishAnimation();
    settle(50ms);
    auto *body = panel->findChild<DialogBody *>();
    ASSERT_NE(body, nullptr);
    // Precondition for the rest: if everything fitted, the rows could not be squeezed and the test
    // would prove nothing.
    EXPECT_GT(body->verticalScrollBar()->maximum(), 0) << "nothing to scroll";
    const auto rows = panel->findChildren<InfoRow *>();
    ASSERT_EQ(rows.size(), 6);
    for (InfoRow *row : rows) {
        SCOPED_TRACE(row->labelView()->text().toStdString());
        // The needed height depends on the width, because text may wrap; a fixed size hint would
        // miss a row that needs a second line.
        EXPECT_GE(row->height(), row->heightForWidth(row->width())) << "squeezed";
        // Margins of 0 ask for just enough scrolling to show the row. The check after it then uses
        // viewport coordinates, which already include the scroll position.
        body->ensureWidgetVisible(row, 0, 0);
        const QRect inView(row->mapTo(body->viewport(), QPoint(0, 0)), row->size());
        EXPECT_TRUE(body->viewport()->rect().contains(inView)) << "cannot be brought into view";
    }
    panel->close();
}

TEST_F(Wallet, TheFilterKeepsItsSideAndTheSpinnerCoversAnyFilter) {
    WalletScreen *screen = open();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(click(QStringLiteral("wallet-filter-debit")));
    EXPECT_EQ(screen->filter(), QStringLiteral("debit"));
    // Both transactions are credits, so the debit side is empty although the wallet has loaded.
    EXPECT_TRUE(shown("wallet-empty"));
    EXPECT_EQ(text("wallet-empty-text"), QStringLiteral("No transactions found"));
    EXPECT_FALSE(shown("wallet-row-0"));
    ASSERT_TRUE(click(QStringLiteral("wallet-filter-credit")));
    EXPECT_TRUE(shown("wallet-row-0"));
    const int loads = requests("GET", "/v1/wallet");
    // The one load is the first refresh; both filter clicks worked on the transactions already
    // held.
    EXPECT_EQ(loads, 1);  // filtering loads nothing

    ASSERT_TRUE(click(QStringLiteral("wallet-filter-debit")));
    // The delay keeps the load running long enough for the spinner to be seen. The debit filter is
    // chosen first because its empty text would otherwise be on show, and must give way until the
    // answer is in.
    setWallet(60000, 0, 60000, 400ms);
    ASSERT_TRUE(click(QStringLiteral("wallet-refresh")));
    EXPECT_TRUE(waitUntil([&] { return shown("wallet-spinner"); }));
    EXPECT_FALSE(shown("wallet-empty"));
    EXPECT_TRUE(waitUntil([&] { return shown("wallet-empty"); }));
}

// The minimum is inclusive: 50000 opens the form and 49999 does not. Without a configured minimum
// A$500.00 applies, while an explicit 0 is respected and opens the form even with nothing
// available.
TEST_F(Wallet, TheMinimumDecidesWhetherTheFormOpens) {
    const struct {
        std::optional<qint64> minimum;
        qint64 available;
        bool opens;
    } cases[] = {
        {std::nullopt, 50000, true},
        {std::nullopt, 49999, false},
        {0, 0, true},
        {100000, 99999, false},
    };
    // Every refresh reads the rules afresh.
    timings().referralRulesMaxAge = 0ms;
    WalletScreen *screen = open();
    ASSERT_TRUE(screen);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.available);
        messages().messages.clear();
        answer("GET", QStringLiteral("/v1/public/rule"), 0, rule(c.minimum));
        // The rules as the service now has them.
        ASSERT_TRUE(click(QStringLiteral("wallet-refresh")));
        // Gives the refresh time to start, since a wait for loading to end could otherwise succeed
        // before it has begun.
        settle(200ms);
        ASSERT_TRUE(waitUntil([&] { return !account().isLoading(); }));
        // Taken after the refresh, which itself reads the rules, so that a difference can only
        // come from the tap.
        const int rulesBefore = requests("GET", "/v1/public/rule");
        test::spawn([screen, &c]() -> QCoro::Task<void> { co_await screen->openWithdrawal(c.available); });
        settle(100ms);
        // Loaded rules: the tap asks for none.
        EXPECT_EQ(requests("GET", "/v1/public/rule"), rulesBefore);
        if (c.opens) {
            EXPECT_TRUE(form());
            EXPECT_TRUE(messages().messages.isEmpty());
            if (ModalPanel *panel = ModalPanel::of(form())) {
                // The form has to be gone before the next round: an open one would keep
                // openWithdrawal from opening another. Deleting the panel removes it without
                // waiting for a closing animation.
                delete panel;
                settle();
            }
        } else {
            EXPECT_FALSE(form());
            // Only refused cases get here, so a missing minimum means the default of A$500.00 and
            // a present one is 100000, or A$1000.00.
            const QString minimum = c.minimum ? QStringLiteral("A$1000.00") : QStringLiteral("A$500.00");
            EXPECT_EQ(messageTexts(), QStringList({QStringLiteral("Minimum withdrawal balance: ") + minimum}));
        }
    }
}

// The button hands on the part that may be paid out, not the whole balance: what still
// clears counts neither towards the minimum nor in the form.
TEST_F(Wallet, TheWithdrawButtonPassesTheAvailablePartNotTheBalance) {
    // When the service leaves the available part out, it is worked out as balance less held: 80000
    // - 20000 = 60000 opens the form, 80000 - 40000 = 40000 falls short of 50000. In each case the
    // whole balance would have been enough, so using it by mistake would show.
    const struct {
        qint64 balance, held;
        std::optional<qint64> available;  // none: the service leaves it out
        bool opens;
        const char *shown;
    } cases[] = {
        {80000, 20000, 60000, true, "Available: A$600.00"},
        {80000, 40000, 40000, false, "Minimum withdrawal balance: A$500.00"},
        {80000, 20000, std::nullopt, true, "Available: A$600.00"},
        {80000, 40000, std::nullopt, false, "Minimum withdrawal balance: A$500.00"},
    };
    WalletScreen *screen = open();
    ASSERT_TRUE(screen);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.held);
        SCOPED_TRACE(c.available ? "given" : "left out");
        Json wallet{{"id", "w-7781"}, {"balance", c.balance}, {"clearing_balance", c.held}, {"currency", "AUD"},
                    {"status", "active"}};
        if (c.available) wallet["available_balance"] = *c.available;
        answer("GET", QStringLiteral("/v1/wallet"), 0, QByteArray::fromStdString(wallet.dump()));
        ASSERT_TRUE(click(QStringLiteral("wallet-refresh")));
        // Waits for this round's held amount on the card. Neighbouring cases hold different
        // amounts, 20000 and 40000 in turn, so the text of the round before cannot satisfy the
        // wait; keep that when adding cases.
        ASSERT_TRUE(waitUntil([&] { return text("wallet-breakdown-clearing") == formatMoney(double(c.held)); }));
        ASSERT_TRUE(waitUntil([&] { return !account().isLoading(); }));
        // Cleared only once loading is over, so the list holds just what the tap brings about.
        messages().messages.clear();
        ASSERT_TRUE(click(QStringLiteral("wallet-withdraw")));
        if (c.opens) {
            ASSERT_TRUE(waitFor(QStringLiteral("withdraw-form")));
            EXPECT_EQ(form()->availableBalance(), c.balance - c.held);
            EXPECT_EQ(text("withdraw-available"), QString::fromUtf8(c.shown));
            delete ModalPanel::of(form());
            settle();
        } else {
            ASSERT_TRUE(waitUntil([&] { return !messages().messages.isEmpty(); }));
            EXPECT_EQ(messageTexts(), QStringList{QString::fromUtf8(c.shown)});
            EXPECT_FALSE(form());
        }
    }
}

TEST_F(Wallet, RulesThatCannotBeLoadedKeepTheFormShut) {
    // Replaces the good answer before the screen opens, so no rules are at hand from an earlier
    // load. Without them the minimum is unknown, and the tap ends in a message instead of falling
    // back to the default.
    answer("GET", QStringLiteral("/v1/public/rule"), 500, "null");
    WalletScreen *screen = open();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(click(QStringLiteral("wallet-withdraw")));
    ASSERT_TRUE(waitUntil([&] { return !messages().messages.isEmpty(); }));
    EXPECT_EQ(messageTexts(),
              QStringList({"Withdrawal fee information not available. Please try again later."}));
    EXPECT_FALSE(form());
}

// Follows one request to its end: the body sent, the success message, the form closing and a
// single reload of the wallet.
TEST_F(Wallet, ASuccessfulRequestSendsAllSixFieldsClosesTheFormAndRefreshes) {
    WalletScreen *screen = open();
    ASSERT_TRUE(screen);
    // Capturing starts before the account is typed in, so both the typing and the sending are
    // covered by the log check at the end.
    test::LogCapture logs;
    WithdrawalScreen *f = openForm();
    ASSERT_TRUE(f);
    // CNY asks for no address, city or post: they are sent empty.
    f->selectCurrency(QStringLiteral("CNY"));
    // The form was filled for AUD, so bank1 still holds a BSB number; for CNY the same input is
    // the Alipay account.
    f->field(In::bank1)->input()->setText(QStringLiteral("li@example.test"));
    // Counted before submitting, since the refresh that follows a success is to add exactly one.
    const int walletLoads = requests("GET", "/v1/wallet");
    ASSERT_TRUE(click(QStringLiteral("withdraw-submit")));
    ASSERT_TRUE(waitUntil([&] { return messageTexts().contains(QStringLiteral("Withdrawal request submitted successfully")); }));
    const QList<test::RecordedRequest> puts = service().requestsTo("/v1/wallet");
    QByteArray body;
    // The path also gets GET and POST requests, so the body is picked by method.
    for (const auto &r : puts)
        if (r.method == "PUT") body = r.body;
    // Both sides are ordered_json, whose objects compare their members in sequence, so the order
    // of the fields counts here as well as their values.
    EXPECT_EQ(Json::parse(body.toStdString()),
              Json::parse(R"({"name": "Jo Citizen", "account": "li@example.test", "address": "", "city": "",
                              "post": "", "target_currency": "CNY"})"));
    EXPECT_TRUE(waitUntil([&] { return !form(); }));
    EXPECT_TRUE(waitUntil([&] { return requests("GET", "/v1/wallet") == walletLoads + 1; }));
    // Neither the account nor the session's token reach a log.
    for (const auto &line : logs.lines()) {
        // The account is searched as plain text, the session token as a whole word, so that a line
        // merely containing the word token does not match.
        EXPECT_FALSE(line.text.contains(QStringLiteral("li@example.test"))) << line.text.toStdString();
        EXPECT_FALSE(line.text.contains(QRegularExpression(QStringLiteral("\\btok\\b")))) << line.text.toStdString();
    }
}

// A refusal carrying a message shows that text as it is; one with only a code gets the general
// wording. Either way the form stays open with its inputs, so the user can correct and send again.
TEST_F(Wallet, ARefusalKeepsTheFormOpenWithTheServiceTextOrAGeneralOne) {
    const struct {
        QByteArray reply;
        const char *message;
    } cases[] = {
        {R"({"code": 4001, "message": "Account name does not match"})", "Account name does not match"},
        {R"({"code": 4002})", "Something went wrong"},
    };
    // Every refresh reads the rules afresh.
    timings().referralRulesMaxAge = 0ms;
    WalletScreen *screen = open();
    ASSERT_TRUE(screen);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        messages().messages.clear();
        // The whole reply is given here, since its code and message are what the cases vary.
        service().route("PUT", QStringLiteral("/v1/wallet"), test::DoubleReply::json(c.reply));
        // The first refusal leaves the form open, so the second round submits that same form again
        // instead of opening another.
        WithdrawalScreen *f = form() ? form() : openForm();
        ASSERT_TRUE(f);
        ASSERT_TRUE(click(QStringLiteral("withdraw-submit")));
        ASSERT_TRUE(waitUntil([&] { return !messages().messages.isEmpty(); }));
        EXPECT_EQ(messageTexts(), QStringList({QString::fromUtf8(c.message)}));
        // The submit button does not respond while a request is out, so the next round depends on
        // the form having left that state.
        EXPECT_TRUE(waitUntil([&] { return !f->isSubmitting(); }));
        // The same object, not a new form that happens to look alike; the kept bank input below
        // shows that nothing was reset.
        EXPECT_EQ(form(), f);
        EXPECT_EQ(f->inputText(In::bank2), QStringLiteral("12345678"));
    }
}

// What counts is that the service reported success. Data that is a boolean, a string, an array or
// null instead of an object must not turn a request that went through into an error, which would
// invite the user to send it twice.
TEST_F(Wallet, ASuccessIsASuccessWhateverItsDataHolds) {
    // Every refresh reads the rules afresh.
    timings().referralRulesMaxAge = 0ms;
    WalletScreen *screen = open();
    ASSERT_TRUE(screen);
    for (const QByteArray &data : {QByteArray("true"), QByteArray(R"("ok")"), QByteArray("[]"), QByteArray("null")}) {
        SCOPED_TRACE(data.toStdString());
        messages().messages.clear();
        answer("PUT", QStringLiteral("/v1/wallet"), 0, data);
        // Each success closes the form, so every round opens and fills a new one.
        ASSERT_TRUE(openForm());
        const int walletLoads = requests("GET", "/v1/wallet");
        ASSERT_TRUE(click(QStringLiteral("withdraw-submit")));
        ASSERT_TRUE(waitUntil([&] { return !messages().messages.isEmpty(); }));
        EXPECT_EQ(messageTexts(), QStringList({"Withdrawal request submitted successfully"}));
        EXPECT_TRUE(waitUntil([&] { return !form(); }));
        // Waiting for loading to end as well keeps this round's refresh out of the next round's
        // count.
        EXPECT_TRUE(waitUntil([&] { return requests("GET", "/v1/wallet") == walletLoads + 1 && !account().isLoading(); }));
    }
}

TEST_F(Wallet, ASuccessAfterTheFormWasDismissedIsStillReportedAndRefreshesTheWallet) {
    // The slow answer leaves time to close the form while the request is still out.
    answer("PUT", QStringLiteral("/v1/wallet"), 0, R"({})", 400ms);
    WalletScreen *screen = open();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(openForm());
    ASSERT_TRUE(click(QStringLiteral("withdraw-submit")));
    // The form may only be dismissed once the request has really left; closing it earlier would
    // test something else.
    ASSERT_TRUE(waitUntil([&] { return requests("PUT", "/v1/wallet") == 1; }));
    const int walletLoads = requests("GET", "/v1/wallet");
    ASSERT_TRUE(click(QStringLiteral("withdraw-close")));
    ASSERT_TRUE(waitUntil([&] { return !messages().messages.isEmpty(); }));
    // The form is already dismissed when the answer comes, so neither the message nor the refresh
    // may depend on it still being there.
    EXPECT_EQ(messageTexts(), QStringList({"Withdrawal request submitted successfully"}));
    EXPECT_EQ(messages().messages[0].type, DornMessengerType::success);
    EXPECT_TRUE(waitUntil([&] { return requests("GET", "/v1/wallet") == walletLoads + 1; }));
}

// Two taps during one rules load must share that load and end in one form, and a call made while
// the form is open must not add a second.
TEST_F(Wallet, TapsWhileTheRulesLoadOrWhileAFormIsOpenOpenOneFormOnly) {
    // The rules are not at hand when the button is tapped: the first tap loads them.
    answer("GET", QStringLiteral("/v1/public/rule"), 500, "null");
    WalletScreen *screen = open();
    ASSERT_TRUE(screen);
    answer("GET", QStringLiteral("/v1/public/rule"), 0, rule(std::nullopt), 400ms);
    const int rulesBefore = requests("GET", "/v1/public/rule");
    ASSERT_TRUE(click(QStringLiteral("wallet-withdraw")));
    // At 100 ms the rules, due after 400 ms, are still on their way, so the second tap falls into
    // the load started by the first.
    settle(100ms);
    ASSERT_TRUE(click(QStringLiteral("wallet-withdraw")));
    ASSERT_TRUE(waitFor(QStringLiteral("withdraw-form")));
    // Longer than the rules' delay, so a second form opened by the second tap would have appeared
    // by now.
    settle(600ms);
    // And once a form is open, another tap leaves it the only one.
    test::spawn([screen]() -> QCoro::Task<void> { co_await screen->openWithdrawal(60000); });
    settle(100ms);
    EXPECT_EQ(root().findChildren<WithdrawalScreen *>().size(), 1);
    // One more than before: the second tap joined the running load, and the last call found the
    // rules already there.
    EXPECT_EQ(requests("GET", "/v1/public/rule"), rulesBefore + 1);
    EXPECT_TRUE(messages().messages.isEmpty());
}

// After a time-out nobody knows whether the withdrawal went through. The form becomes usable
// again, the wallet is reloaded to show the actual state, and the request is not repeated by
// itself.
TEST_F(Wallet, ASlowRequestKeepsTheFormBusyAndATimeOutRefreshesTheWallet) {
    // The form is checked while the request is out, so its time-out leaves that check
    // seconds even on a busy machine; the answer is held past the time-out.
    timings().request = 3s;
    answer("PUT", QStringLiteral("/v1/wallet"), 0, R"({})", 60s);
    WalletScreen *screen = open();
    ASSERT_TRUE(screen);
    WithdrawalScreen *f = openForm();
    ASSERT_TRUE(f);
    ASSERT_TRUE(click(QStringLiteral("withdraw-submit")));
    ASSERT_TRUE(waitUntil([&] { return requests("PUT", "/v1/wallet") == 1; }));
    settle(200ms);
    EXPECT_TRUE(f->isSubmitting());
    // The click is expected to fail: a busy form must not accept a second submission.
    EXPECT_FALSE(click(QStringLiteral("withdraw-submit")));
    const int walletLoads = requests("GET", "/v1/wallet");
    // The time-out: its message, the form open again, and the wallet asked for the truth.
    ASSERT_TRUE(waitUntil([&] { return !messages().messages.isEmpty(); }, 20s));
    // The message may come slightly before the form is released, so this is waited for and not
    // checked at once.
    EXPECT_TRUE(waitUntil([&] { return !f->isSubmitting(); }));
    EXPECT_EQ(form(), f);
    EXPECT_TRUE(waitUntil([&] { return requests("GET", "/v1/wallet") == walletLoads + 1; }));
    // Still the one request, so neither the refused click nor the time-out sent another.
    EXPECT_EQ(requests("PUT", "/v1/wallet"), 1);
}

}  // namespace
}  // namespace orvo
