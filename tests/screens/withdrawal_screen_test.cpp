/*
 * Drives a real withdrawal form in a modal panel and checks what it shows, what it validates and
 * what it hands to its submit callback. The fixture opens the form with a balance in cents and a
 * JSON config, then finds widgets by key and sets their text. A submit runs the callback, which
 * notes the account in a shared recorder and may then wait on a gate or throw, so a test can look
 * at the form before, during and after the request. A form captures its recorder when it opens, so
 * a new recorder must be set before that.
 */
#include "app/screens/connect/sign_in_parts.h"
#include "app/screens/referral/money.h"
#include "app/screens/referral/withdrawal_screen.h"
#include "app/service/api/wallet.h"
#include "app/service/holder/app_cache.h"
#include "app/service/core/shared_result.h"
#include "app/service/core/timings.h"
#include "app/shell/action_button.h"
#include "app/shell/drawn_text_alignment.h"
#include "app/shell/modal_panel.h"
#include "app/shell/text_label.h"
#include "tests/screens/screen_host.h"
#include "tests/support/drawn_text.h"
#include "tests/support/recording_messenger.h"
#include "tests/support/run_task.h"

#include <nlohmann/json.hpp>

#include <QtCore/QVariantAnimation>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

#include <stdexcept>

namespace orvo {
namespace {

using namespace std::chrono_literals;
using In = WithdrawalInput;

// Malformed text makes parse throw, so a typo in a test's config fails that test instead of
// passing as an empty config.
JsonValue json(const char *text) { return std::make_shared<const nlohmann::ordered_json>(nlohmann::ordered_json::parse(text)); }

// The callback the wallet would give: records every call, can hold it open and throw.
struct Recorder {
    std::vector<WithdrawalAccount> calls;
    // Holds back a callback that started with hold set; setting it lets the callback run to its
    // end.
    SharedResult<bool> gate;
    bool hold = false;
    bool fail = false;
};

// Both parameters are taken by value, so the coroutine frame keeps the recorder and the account
// alive across the wait. The call is noted before the wait, which lets a test see it while the
// request is still open, and fail is read after the wait, so a held call can still end in a throw.
QCoro::Task<void> record(std::shared_ptr<Recorder> recorder, WithdrawalAccount account) {
    recorder->calls.push_back(std::move(account));
    if (recorder->hold) co_await recorder->gate.wait();
    if (recorder->fail) throw std::runtime_error("the request broke");
}

struct WithdrawalForm : test::ScreenHost {
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    // Turns null by itself when the panel is deleted, so open() and the tests can check it after a
    // close.
    QPointer<ModalPanel> panel;

    void SetUp() override {
        ScreenHost::SetUp();
        start();
    }

    // Returns the form, which the panel shows, or null when no panel opened; callers assert on the
    // result before using it. A second call in the same test replaces the earlier form.
    WithdrawalScreen *open(qint64 balance, const char *config = "{}") {
        if (panel) {
            // Deleting skips the closing slide. An old panel left in place would put two widgets
            // with the same key on the page, and a lookup could find the wrong one.
            delete panel.data();
            settle(10ms);
        }
        // The local copy ties this form to the recorder of the moment. Assigning a new one to the
        // fixture later does not reach a form that is already open.
        std::shared_ptr<Recorder> r = recorder;
        auto *form = new WithdrawalScreen(balance, json(config),
                                          [r](WithdrawalAccount account) { return record(r, std::move(account)); });
        panel = ModalPanel::open(page(), form);
        if (!panel) return nullptr;
        // Ends the slide at once, so that clicks and position checks meet the panel where it comes
        // to rest.
        panel->finishAnimation();
        settle();
        return form;
    }

    // setText replaces the whole text of an input and leaves inputs that are not listed as they
    // were, so a test can fill everything and then change one value.
    void fill(WithdrawalScreen *form, std::initializer_list<std::pair<In, const char *>> values) {
        for (const auto &[input, value] : values) form->field(input)->input()->setText(QString::fromUtf8(value));
    }
    // A complete set for AUD that passes validation. bank3 is left out, since AUD submits without
    // it.
    void fillAud(WithdrawalScreen *form) {
        fill(form, {{In::name, "Jo Citizen"}, {In::bank1, "062000"}, {In::bank2, "12345678"}, {In::address, "1 Main St"},
                    {In::city, "Sydney"}, {In::region, "NSW"}, {In::postcode, "2000"}});
    }
    ActionButton *submit() const { return find<ActionButton>(QStringLiteral("withdraw-submit")); }
};

// Each row works in cents. With balance 10200, fee 200 and rate 0.97, 10000 cents remain, times
// 0.97 gives 97.00, and the conversion reads 3% because 1 - 0.97 = 0.03. A rate of 1.02 gives -2%
// and 102.00. The fee 250.9 loses its fraction: it shows as 2.50 and leaves 9950 cents, and the
// HKD rate has no effect while AUD is selected.
TEST_F(WithdrawalForm, TheSummaryShowsFeeConversionAndTheApproximateAmount) {
    const struct {
        qint64 balance;
        const char *config;
        const char *fee;
        const char *conversion;
        const char *received;
    } cases[] = {
        {10200, "{}", "- A$0.00", "0%", "\u2248 102.00 AUD"},
        {10200, R"({"withdrawal_fee_config": 200, "rate_fee_config": {"AUD": 0.97}})", "- A$2.00", "3%", "\u2248 97.00 AUD"},
        {10200, R"({"withdrawal_fee_config": 200, "rate_fee_config": {"AUD": 1.02}})", "- A$2.00", "-2%", "\u2248 102.00 AUD"},
        {10200, R"({"withdrawal_fee_config": 250.9, "rate_fee_config": {"HKD": 5.1}})", "- A$2.50", "0%", "\u2248 99.50 AUD"},
        // Values that are not numbers count as missing.
        {10200, R"({"withdrawal_fee_config": "200", "rate_fee_config": {"AUD": "0.5"}})", "- A$0.00", "0%", "\u2248 102.00 AUD"},
        {10200, R"({"withdrawal_fee_config": null, "rate_fee_config": [0.5]})", "- A$0.00", "0%", "\u2248 102.00 AUD"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.config);
        WithdrawalScreen *form = open(c.balance, c.config);
        ASSERT_TRUE(form);
        EXPECT_EQ(form->selectedCurrency().code, QStringLiteral("AUD"));
        EXPECT_EQ(text("withdraw-summary-balance"), formatMoney(double(c.balance)));
        EXPECT_EQ(text("withdraw-summary-fee"), QString::fromUtf8(c.fee));
        EXPECT_EQ(text("withdraw-summary-conversion"), QString::fromUtf8(c.conversion));
        EXPECT_EQ(text("withdraw-summary-received"), QString::fromUtf8(c.received));
        // The available amount is the whole balance in each case; the fee lowers the received
        // amount alone.
        EXPECT_EQ(text("withdraw-available"), QStringLiteral("Available: A$102.00"));
        EXPECT_EQ(text("withdraw-title"), QStringLiteral("Withdraw Funds"));
    }
}

// The bank's two fields share a row; a caption that mixes scripts ("رقم BSB") has a taller
// line, and the inputs still line up.
TEST_F(WithdrawalForm, FieldsSideBySideLineUpOnTheirInputsInEveryLanguage) {
    for (const char *language : {"en", "ar", "zh"}) {
        SCOPED_TRACE(language);
        // The language is set before the form is opened, so the captions are laid out in it from
        // the start.
        cache().setLanguage(QString::fromLatin1(language));
        settle();
        WithdrawalScreen *form = open(10200);
        ASSERT_TRUE(form);
        const QLineEdit *bsb = form->field(In::bank1)->input();
        const QLineEdit *account = form->field(In::bank2)->input();
        // The two inputs may sit in different parent widgets, so their own y values can't be
        // compared. Mapping both origins into the form gives one common coordinate system.
        EXPECT_EQ(bsb->mapTo(form, QPoint(0, 0)).y(), account->mapTo(form, QPoint(0, 0)).y());
        EXPECT_EQ(bsb->height(), account->height());
    }
}

// The currency field and the menu's rows paint their own text: in Arabic it starts at the
// right and still reads "AUD - Australian Dollar" from its left end, the dash between the
// code and the name, not in front of the code.
TEST_F(WithdrawalForm, TheCurrencyFieldAndRowsReadFromTheRightEdgeInArabic) {
    cache().setLanguage(QStringLiteral("ar"));
    settle();
    WithdrawalScreen *form = open(10200);
    ASSERT_TRUE(form);
    // The menu has to be open before the loop, which looks up one of its rows as well as the
    // field.
    ASSERT_TRUE(click(QStringLiteral("withdraw-currency")));
    ASSERT_TRUE(form->isMenuOpen());
    for (const char *key : {"withdraw-currency", "withdraw-currency-AUD"}) {
        SCOPED_TRACE(key);
        QWidget *view = find(QString::fromLatin1(key));
        ASSERT_TRUE(view);
        const QList<test::DrawnText> pieces = test::drawnTexts(view);
        // The expected text has no spaces, so the check is about the order of the painted pieces
        // and not about the gaps between them.
        EXPECT_EQ(test::readingOrder(pieces, false), QStringLiteral("AUD-AustralianDollar"));
        EXPECT_EQ(drawnTextAlignment(view), Qt::AlignRight);
        // Nearer the right edge than the left.
        const auto [left, right] = test::inkSpan(pieces);
        // Compares the free space on both sides of the ink. In a view 300 wide with ink from 120
        // to 290, the left gap is 120 and the right gap 10, so the text counts as right-aligned.
        EXPECT_GT(left, view->width() - right);
    }
}

TEST_F(WithdrawalForm, ACurrencyChangeEmptiesTheAccountInputsAndKeepsTheName) {
    WithdrawalScreen *form = open(60000, R"({"supported_currencies": ["AUD", "JPY"]})");
    ASSERT_TRUE(form);
    fillAud(form);
    // The notice depends on the inputs: it is there once they are filled, and it goes again below
    // when the currency change empties them.
    EXPECT_TRUE(shown("withdraw-notice"));

    ASSERT_TRUE(click(QStringLiteral("withdraw-currency")));
    ASSERT_TRUE(form->isMenuOpen());
    // The menu lists every currency under the anchor, no higher than the room allows.
    QWidget *list = find(QStringLiteral("withdraw-currency-list"));
    ASSERT_TRUE(list);
    EXPECT_LE(list->height(), form->menuHeightLimit());
    EXPECT_GT(form->menuMaxHeight(), 80);
    for (const WithdrawalCurrency &c : form->currencies())
        EXPECT_TRUE(find(QStringLiteral("withdraw-currency-") + c.code)) << c.code.toStdString();
    ASSERT_TRUE(click(QStringLiteral("withdraw-currency-JPY")));
    settle();

    EXPECT_FALSE(form->isMenuOpen());
    EXPECT_EQ(form->selectedCurrency().code, QStringLiteral("JPY"));
    EXPECT_EQ(form->inputText(In::name), QStringLiteral("Jo Citizen"));
    for (In input : {In::bank1, In::bank2, In::bank3, In::address, In::city, In::region, In::postcode})
        EXPECT_EQ(form->inputText(input), QString()) << int(input);
    // The set of fields follows the currency: JPY brings a third bank field and drops the
    // postcode.
    EXPECT_TRUE(shown("withdraw-bank-3"));
    EXPECT_FALSE(shown("withdraw-postcode"));
    EXPECT_FALSE(shown("withdraw-notice"));
    EXPECT_EQ(text("withdraw-summary-code").trimmed(), QStringLiteral("JPY"));
    EXPECT_TRUE(text("withdraw-instructions").startsWith(QStringLiteral("Enter your bank code (4 digits)")));

    // A press outside the open menu closes it and selects nothing.
    ASSERT_TRUE(click(QStringLiteral("withdraw-currency")));
    ASSERT_TRUE(form->isMenuOpen());
    QWidget *layer = find(QStringLiteral("withdraw-currency-menu"));
    ASSERT_TRUE(layer);
    // The layer's corner lies outside the list, so the press reaches the layer itself and not a
    // row.
    QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(2, 2));
    settle();
    EXPECT_FALSE(form->isMenuOpen());
    EXPECT_EQ(form->selectedCurrency().code, QStringLiteral("JPY"));
    // The press is used up by the menu. If it went on to the panel, the whole form would start to
    // close.
    EXPECT_TRUE(panel && !panel->isClosing());
}

// The config says "aud" in lower case and AUD still counts as supported, so the match ignores
// case. HKD can be selected although it is not listed; the form then swaps its content for the
// panel.
TEST_F(WithdrawalForm, AnUnsupportedCurrencyShowsOnlyTheComingSoonPanel) {
    WithdrawalScreen *form = open(60000, R"({"supported_currencies": ["aud"]})");
    ASSERT_TRUE(form);
    fillAud(form);
    form->selectCurrency(QStringLiteral("HKD"));
    settle();
    EXPECT_TRUE(shown("withdraw-unsupported"));
    EXPECT_EQ(text("withdraw-unsupported-currency"), QStringLiteral("HKD - Hong Kong Dollar"));
    EXPECT_EQ(text("withdraw-unsupported-title"), QStringLiteral("Coming soon"));
    for (const char *key : {"withdraw-summary", "withdraw-name", "withdraw-bank-1", "withdraw-notice", "withdraw-submit"})
        EXPECT_FALSE(shown(key)) << key;
    form->selectCurrency(QStringLiteral("AUD"));
    settle();
    EXPECT_FALSE(shown("withdraw-unsupported"));
    EXPECT_TRUE(shown("withdraw-summary"));
    EXPECT_TRUE(shown("withdraw-submit"));
    EXPECT_EQ(form->inputText(In::name), QStringLiteral("Jo Citizen"));
    // The bank number was dropped on the change to HKD and does not come back with AUD, while the
    // name survives both changes.
    EXPECT_EQ(form->inputText(In::bank1), QString());
}

TEST_F(WithdrawalForm, InvalidInputsSendNothingAndValidOnesSendTheComposedValues) {
    WithdrawalScreen *form = open(60000);
    ASSERT_TRUE(form);
    // Typing checks nothing; the submit does.
    ASSERT_TRUE(type(QStringLiteral("withdraw-name"), QString(101, 'n')));
    EXPECT_EQ(form->inputError(In::name), QString());
    ASSERT_TRUE(click(QStringLiteral("withdraw-submit")));
    settle();
    // Validation comes before the callback, and one submit marks all the bad inputs, not just the
    // first.
    EXPECT_TRUE(recorder->calls.empty());
    EXPECT_EQ(form->inputError(In::name), QStringLiteral("Name is too long (max 100 characters)"));
    EXPECT_EQ(form->inputError(In::bank1), QStringLiteral("Required"));
    EXPECT_EQ(form->inputError(In::address), QStringLiteral("Enter street address"));
    EXPECT_EQ(form->inputError(In::postcode), QStringLiteral("Required"));
    EXPECT_FALSE(shown("withdraw-notice"));

    fillAud(form);
    // The spaces around the name check that the value is trimmed before it is sent.
    form->field(In::name)->input()->setText(QStringLiteral("  Jo Citizen "));
    // The messages stay until the next submit.
    EXPECT_EQ(form->inputError(In::bank1), QStringLiteral("Required"));
    EXPECT_TRUE(shown("withdraw-notice"));
    ASSERT_TRUE(click(QStringLiteral("withdraw-submit")));
    ASSERT_TRUE(waitUntil([&] { return recorder->calls.size() == 1; }));
    // A reference into the vector: it stays valid as long as no further call is recorded.
    const WithdrawalAccount &sent = recorder->calls.front();
    EXPECT_EQ(sent.name, QStringLiteral("Jo Citizen"));
    // The form joins its inputs for sending: the two bank numbers become one account text with a
    // space between them, and region and postcode become "NSW 2000" in the same way.
    EXPECT_EQ(sent.account, QStringLiteral("062000 12345678"));
    EXPECT_EQ(sent.address, QStringLiteral("1 Main St"));
    EXPECT_EQ(sent.city, QStringLiteral("Sydney"));
    EXPECT_EQ(sent.post, QStringLiteral("NSW 2000"));
    EXPECT_EQ(sent.targetCurrency, QStringLiteral("AUD"));
    EXPECT_EQ(form->inputError(In::bank1), QString());
    // The call is recorded before the callback returns, so the form may still be submitting at
    // this point and has to be waited for.
    EXPECT_TRUE(waitUntil([&] { return !form->isSubmitting(); }));
    EXPECT_TRUE(messages().messages.isEmpty());
}

TEST_F(WithdrawalForm, OnlyTheSubmitButtonIsDisabledWhileTheCallbackRuns) {
    recorder->hold = true;
    WithdrawalScreen *form = open(60000);
    ASSERT_TRUE(form);
    fillAud(form);
    ASSERT_TRUE(click(QStringLiteral("withdraw-submit")));
    ASSERT_TRUE(waitUntil([&] { return recorder->calls.size() == 1; }));
    EXPECT_TRUE(form->isSubmitting());
    EXPECT_TRUE(submit()->isLoading());
    EXPECT_FALSE(submit()->isEnabled());
    // The click helper reports false for the disabled button, so this path never reaches the form.
    EXPECT_FALSE(click(QStringLiteral("withdraw-submit")));
    // Calls the submit directly, past the disabled button. The form must refuse a second run by
    // itself, and the count below stays at 1.
    test::spawn([form]() -> QCoro::Task<void> { co_await form->submitWithdrawalForm(); });
    settle();
    EXPECT_EQ(recorder->calls.size(), 1u);
    for (const char *key : {"withdraw-name", "withdraw-bank-1", "withdraw-currency", "withdraw-close"})
        EXPECT_TRUE(find(QString::fromLatin1(key))->isEnabled()) << key;

    recorder->gate.set(true);
    EXPECT_TRUE(waitUntil([&] { return !form->isSubmitting(); }));
    EXPECT_TRUE(submit()->isEnabled());
    EXPECT_FALSE(submit()->isLoading());
    // Every input keeps its text for another try.
    EXPECT_EQ(form->inputText(In::bank2), QStringLiteral("12345678"));
}

TEST_F(WithdrawalForm, ACallbackThatThrowsReEnablesTheButtonAndSaysSo) {
    recorder->fail = true;
    WithdrawalScreen *form = open(60000);
    ASSERT_TRUE(form);
    fillAud(form);
    ASSERT_TRUE(click(QStringLiteral("withdraw-submit")));
    ASSERT_TRUE(waitUntil([&] { return !messages().messages.isEmpty(); }));
    EXPECT_EQ(messages().messages.front().text, QStringLiteral("Something went wrong"));
    EXPECT_EQ(messages().messages.front().type, DornMessengerType::error);
    EXPECT_FALSE(form->isSubmitting());
    EXPECT_TRUE(submit()->isEnabled());
    // And the form goes on working.
    recorder->fail = false;
    ASSERT_TRUE(click(QStringLiteral("withdraw-submit")));
    // Both conditions are needed: the count reaches 2 while the callback may still be running, and
    // the submitting flag alone could be read before the second run begins.
    EXPECT_TRUE(waitUntil([&] { return recorder->calls.size() == 2 && !form->isSubmitting(); }));
}

TEST_F(WithdrawalForm, AFormClosedMidSubmitChangesNothingAfterwards) {
    // The panel slides down for long enough that the form is still there, closing, when
    // the callback ends.
    timings().panelClose = 60s;
    // Covers both endings, since a late failure must show no message and a late success must not
    // reset the button.
    for (bool fail : {false, true}) {
        SCOPED_TRACE(fail);
        // Must come before open(), which captures the recorder. On the second pass open() also
        // deletes the first form's panel, which is still sliding.
        recorder = std::make_shared<Recorder>();
        recorder->hold = true;
        recorder->fail = fail;
        WithdrawalScreen *form = open(60000);
        ASSERT_TRUE(form);
        QPointer<WithdrawalScreen> alive(form);
        fillAud(form);
        ASSERT_TRUE(click(QStringLiteral("withdraw-submit")));
        ASSERT_TRUE(waitUntil([&] { return recorder->calls.size() == 1; }));
        ASSERT_TRUE(click(QStringLiteral("withdraw-close")));
        ASSERT_TRUE(panel && panel->isClosing());
        recorder->gate.set(true);
        // Gives the released callback time to finish, so that a late reaction of the form would
        // show up in the checks below.
        settle(50ms);
        EXPECT_TRUE(messages().messages.isEmpty());
        ASSERT_FALSE(alive.isNull());
        // The form still reads as submitting although the callback has ended: once the panel is
        // closing, the result is dropped and the state stays frozen.
        EXPECT_TRUE(alive->isSubmitting());
        EXPECT_TRUE(submit()->isLoading());
        EXPECT_EQ(recorder->calls.size(), 1u);
    }
}

}  // namespace
}  // namespace orvo
