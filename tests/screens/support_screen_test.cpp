/*
 * Drives the support ticket page through its first load, a failing refresh, submissions and the
 * form's own checks, with the ticket route of the service double scripted in each test. The
 * fixture registers the page and restores a session; a test then sets the list's answer before
 * open(), which starts the root, and the page loads the list by itself. Results are read from the
 * widgets by key, the ticket cache, the recorded messages and the requests the double received.
 * Timings are changed per test so that guards and animations end, or hold, exactly where the test
 * needs it.
 */
#include "tests/screens/screen_host.h"

#include "app/l10n/app_localizations.h"
#include "app/screens/account/support_screen.h"
#include "app/screens/account/ticket_card.h"
#include "app/service/core/timings.h"
#include "app/service/holder/app_cache.h"
#include "app/shell/action_button.h"
#include "app/shell/app_router.h"
#include "app/shell/entrance_animations.h"
#include "tests/support/recording_messenger.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace orvo {
namespace {

using Json = nlohmann::ordered_json;

const QString kTickets = QStringLiteral("/v1/ticket");

// The first ticket has a status in capitals, an admin response and a footer after "---". The
// second has an unknown status and leaves out the date and the responses, so the page must also
// cope with missing fields.
const char *kTwoTickets = R"([
    {"id": 1, "subject": "Cannot connect", "content": "It fails\n\n---\nDevice: Linux 6.1",
     "status": "ADMIN_RESPONDED", "created_at": "2025-03-05T12:00:00Z",
     "responses": [{"from": "admin", "time": "2025-03-05T13:00:00Z", "txt": "Try again"}]},
    {"id": 2, "subject": "Billing", "content": "Question", "status": "escalated"}])";

struct SupportScreen : test::ScreenHost {
    // The base comes first: it sets up the world that the page builder and the session go into.
    void SetUp() override {
        ScreenHost::SetUp();
        registerPage(QStringLiteral("support"), [](const RouteState &) { return new SupportTicketsScreen; });
        restoreSession();
    }

    // Null when the page did not come in time, so callers assert on the result. The wait goes by
    // the page's type, since another page is on top until the router has switched.
    SupportTicketsScreen *open() {
        start();
        router().go(QStringLiteral("/support"));
        if (!waitUntil([&] { return qobject_cast<SupportTicketsScreen *>(page()) != nullptr; })) return nullptr;
        return qobject_cast<SupportTicketsScreen *>(page());
    }

    // The data is JSON text and is parsed before it goes in, so "null" becomes a JSON null and not
    // a string; malformed text throws. A refusal is told by the code in the body.
    static test::DoubleReply envelope(int code, const char *data, const char *message = "ok") {
        const Json body{{"code", code}, {"message", message}, {"data", Json::parse(data)}};
        return test::DoubleReply::json(QByteArray::fromStdString(body.dump()));
    }

    // Sets the texts directly, without key presses. Both fields must exist already, so this comes
    // after open().
    void fillForm(const QString &subject, const QString &message) {
        find<QLineEdit>(QStringLiteral("ticket-subject"))->setText(subject);
        find<QPlainTextEdit>(QStringLiteral("ticket-message"))->setPlainText(message);
    }

    std::shared_ptr<const AppLocalizations> l10n() { return AppLocalizations::of(page()); }
};

TEST_F(SupportScreen, ListShowsStatusesUnreadMarksAndPlainText) {
    answer("GET", kTickets, 0, kTwoTickets);
    SupportTicketsScreen *screen = open();
    ASSERT_NE(screen, nullptr);
    auto *first = qobject_cast<TicketCard *>(waitFor(QStringLiteral("ticket-card-1")));
    ASSERT_NE(first, nullptr);
    // A status in capitals is styled as its lower-case form; an unknown one is grey and upper-cased.
    EXPECT_EQ(first->chip()->labelText(), l10n()->respondedStatus());
    EXPECT_EQ(first->chip()->colour(), QColor(0x21, 0x96, 0xF3));
    EXPECT_TRUE(first->isUnread());
    // No wait is needed here: both cards come from the same answer, and the first is already
    // there.
    auto *second = find<TicketCard>(QStringLiteral("ticket-card-2"));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->chip()->labelText(), QStringLiteral("ESCALATED"));
    EXPECT_EQ(second->chip()->colour(), QColor(0x9E, 0x9E, 0x9E));
    EXPECT_FALSE(second->isUnread());
    // The footer is gone from the card, and the list reached the cache.
    bool footerShown = false;
    // The search goes through every depth of the card and reads the "text" property, so it needs
    // no widget types; a widget without that property gives an empty string.
    for (QWidget *w : first->findChildren<QWidget *>())
        if (w->property("text").toString().contains(QStringLiteral("Device:"))) footerShown = true;
    EXPECT_FALSE(footerShown);
    EXPECT_EQ(cache().cachedSupportTickets()->size(), 2u);
}

TEST_F(SupportScreen, PageFadesIn) {
    // Long enough for the fade to be still running when open() returns. With the few milliseconds
    // the fixture sets, the effect could be gone before it is looked at.
    timings().entranceLong = 600ms;
    answer("GET", kTickets, 0, "[]");
    SupportTicketsScreen *screen = open();
    ASSERT_NE(screen, nullptr);
    auto *fade = screen->findChild<EntranceEffect *>();
    ASSERT_NE(fade, nullptr);
    EXPECT_LT(fade->opacity(), 1.0);
    // In full view the effect goes, so it costs no drawing.
    ASSERT_TRUE(waitUntil([&] { return screen->findChild<EntranceEffect *>() == nullptr; }, 5s));
}

TEST_F(SupportScreen, FailingLoadKeepsTheListAndTheCache) {
    // The request routine's retries of the failing answer come at once.
    timings().retryPauseStep = 1ms;
    // The first load uses up the good answer, so the refresh and its retries meet the failure.
    service().routeSequence("GET", kTickets, {envelope(0, kTwoTickets), test::DoubleReply::json(R"({"code": 500, "message": "Internal Server Error", "data": null})", 500)});
    SupportTicketsScreen *screen = open();
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(waitFor(QStringLiteral("ticket-card-2")), nullptr);
    // Counted before the click, so that the wait ends on a new message and not on an earlier one.
    const int before = messages().messages.size();
    ASSERT_TRUE(click(QStringLiteral("support-refresh")));
    ASSERT_TRUE(waitUntil([&] { return messages().messages.size() > before; }));
    // Lets work queued behind the message run, so a list cleared late would still be caught.
    settle();
    EXPECT_EQ(screen->tickets().size(), 2u);
    EXPECT_NE(waitFor(QStringLiteral("ticket-card-1")), nullptr);
    EXPECT_EQ(cache().cachedSupportTickets()->size(), 2u);
    // The user sees the general text, not the server's "Internal Server Error".
    EXPECT_EQ(messages().messages.last().text, l10n()->somethingWentWrong());
    EXPECT_EQ(messages().messages.last().type, DornMessengerType::error);
}

TEST_F(SupportScreen, SubmissionSuccessPutsTheTicketFirst) {
    timings().supportSubmitTap = 1ms;
    answer("GET", kTickets, 0, kTwoTickets);
    answer("POST", kTickets, 0, R"({"id": 9, "subject": "New one", "content": "Body", "status": "open"})");
    SupportTicketsScreen *screen = open();
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(waitFor(QStringLiteral("ticket-card-1")), nullptr);
    ASSERT_TRUE(click(QStringLiteral("support-tab-new")));
    fillForm(QStringLiteral("  New one "), QStringLiteral(" Body "));
    ASSERT_TRUE(click(QStringLiteral("ticket-submit")));
    // The list's answer still holds two tickets, so a reload could not give three: the third is
    // the one from the submission's answer.
    ASSERT_TRUE(waitUntil([&] { return screen->tickets().size() == 3u; }));
    EXPECT_EQ(screen->tickets().front()["id"], 9);
    EXPECT_EQ(cache().cachedSupportTickets()->front()["id"], 9);
    EXPECT_EQ(screen->currentTab(), 0);
    EXPECT_TRUE(find<QLineEdit>(QStringLiteral("ticket-subject"))->text().isEmpty());
    EXPECT_TRUE(find<QPlainTextEdit>(QStringLiteral("ticket-message"))->toPlainText().isEmpty());
    EXPECT_EQ(messages().messages.last().text, l10n()->yourSupportRequestHasBeen());
    // The trimmed texts went out.
    const auto sent = service().requests();
    // Whole objects are compared, so an extra field in the body would fail the test, and so would
    // another field order, as Json keeps its order.
    bool trimmed = false;
    for (const auto &request : sent)
        if (request.method == "POST" && request.path == "/v1/ticket")
            trimmed = Json::parse(request.body.toStdString()) == Json{{"subject", "New one"}, {"content", "Body"}};
    EXPECT_TRUE(trimmed);
}

TEST_F(SupportScreen, SubmissionFailuresKeepTheInputs) {
    timings().supportSubmitTap = 1ms;
    answer("GET", kTickets, 0, "[]");
    // The refusal's guard is far longer than its round trip on a busy machine. The time-out's
    // guard starts before its request goes out and is shorter than the hold of the second
    // answer, so it always ends first.
    service().routeSequence("POST", kTickets,
                            {envelope(1, "null", "BadRequest: Field: Subject is not allowed"),
                             envelope(0, "null").afterHead(600ms)});
    SupportTicketsScreen *screen = open();
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(waitFor(QStringLiteral("support-empty")), nullptr);
    ASSERT_TRUE(click(QStringLiteral("support-empty-new")));
    fillForm(QStringLiteral("Subject here"), QStringLiteral("Message"));
    struct Case {
        const char *name;
        std::chrono::milliseconds guard;
        QString shown;
    };
    // The order must match the answers queued above. The refusal's "BadRequest: Field: " prefix is
    // dropped from what is shown. The second answer would be a success if it were waited for, but
    // it is held for 600 ms against a guard of 150 ms, so only the time-out can give its message.
    // The table needs the open page for its texts.
    const Case cases[] = {{"refusal", 10min, QStringLiteral("Subject is not allowed")},
                          {"time-out", 150ms, l10n()->somethingWentWrong()}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        timings().guardedCall = c.guard;
        const int before = messages().messages.size();
        // Longer than the 1 ms tap guard, so the second case's click is not swallowed as a repeat
        // of the first.
        settle(5ms);
        ASSERT_TRUE(click(QStringLiteral("ticket-submit")));
        // Both conditions count: the message alone could come while the button is still loading,
        // and the next case has to click it again.
        ASSERT_TRUE(waitUntil([&] {
            return messages().messages.size() > before && !find<ActionButton>(QStringLiteral("ticket-submit"))->isLoading();
        }));
        EXPECT_EQ(messages().messages.last().text, c.shown);
        EXPECT_EQ(find<QLineEdit>(QStringLiteral("ticket-subject"))->text(), QStringLiteral("Subject here"));
        EXPECT_EQ(find<QPlainTextEdit>(QStringLiteral("ticket-message"))->toPlainText(), QStringLiteral("Message"));
        EXPECT_EQ(screen->currentTab(), 1);
    }
    EXPECT_TRUE(screen->tickets().empty());
}

TEST_F(SupportScreen, SecondTapWithinTheGuardSendsOneRequest) {
    // The first tap is let through whatever earlier tests tapped; the guard then holds
    // for far longer than the test runs.
    timings().supportSubmitTap = 1ms;
    answer("GET", kTickets, 0, "[]");
    // A refusal keeps the inputs, so the second tap has a valid form to send and only the guard
    // can stop it.
    answer("POST", kTickets, 1, "null");
    SupportTicketsScreen *screen = open();
    ASSERT_NE(screen, nullptr);
    screen->setCurrentTab(1);
    fillForm(QStringLiteral("Subject here"), QStringLiteral("Message"));
    settle(5ms);
    ASSERT_TRUE(click(QStringLiteral("ticket-submit")));
    // Raised only after the first tap; set earlier, it could have blocked that one too.
    timings().supportSubmitTap = 60s;
    // The first request has ended and the button is free again; the guard still holds.
    ASSERT_TRUE(waitUntil([&] { return requests("POST", "/v1/ticket") == 1 && !find<ActionButton>(QStringLiteral("ticket-submit"))->isLoading(); }));
    // The click succeeds even though the guard swallows it: it only tells that the button was
    // there to press. The proof is the request count, after a pause in which a second request
    // would have shown up.
    ASSERT_TRUE(click(QStringLiteral("ticket-submit")));
    settle(100ms);
    EXPECT_EQ(requests("POST", "/v1/ticket"), 1);
}

TEST_F(SupportScreen, FormChecksAndCounters) {
    answer("GET", kTickets, 0, "[]");
    SupportTicketsScreen *screen = open();
    ASSERT_NE(screen, nullptr);
    screen->setCurrentTab(1);
    EXPECT_EQ(find<QLabel>(QStringLiteral("ticket-subject-counter"))->text(), QStringLiteral("0/100"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("ticket-message-counter"))->text(), QStringLiteral("0/1000"));
    // 81 of 100 is enough for orange, and 951 of 1000, or 95.1 per cent, for red, so one fill
    // shows both warning colours.
    fillForm(QString(81, QLatin1Char('a')), QString(951, QLatin1Char('b')));
    auto *subjectCounter = find<QLabel>(QStringLiteral("ticket-subject-counter"));
    auto *messageCounter = find<QLabel>(QStringLiteral("ticket-message-counter"));
    EXPECT_EQ(subjectCounter->text(), QStringLiteral("81/100"));
    EXPECT_EQ(subjectCounter->palette().color(QPalette::WindowText), QColor(0xFF, 0x98, 0x00));
    EXPECT_EQ(messageCounter->palette().color(QPalette::WindowText), QColor(0xF4, 0x43, 0x36));
    // Pasted text stops at the limit.
    find<QPlainTextEdit>(QStringLiteral("ticket-message"))->setPlainText(QString(1200, QLatin1Char('c')));
    EXPECT_EQ(find<QPlainTextEdit>(QStringLiteral("ticket-message"))->toPlainText().size(), 1000);
    // A short subject is refused before any request.
    timings().supportSubmitTap = 1ms;
    // Eight characters as typed but four once trimmed, so the refusal shows that the length is
    // taken after trimming. The message is filled in, which leaves the subject as the only reason.
    fillForm(QStringLiteral("  abcd  "), QStringLiteral("Message"));
    ASSERT_TRUE(click(QStringLiteral("ticket-submit")));
    ASSERT_TRUE(waitUntil([&] { return !messages().messages.isEmpty(); }));
    EXPECT_EQ(messages().messages.last().text, l10n()->subjectMustBeAtLeast());
    EXPECT_EQ(requests("POST", "/v1/ticket"), 0);
}

}  // namespace
}  // namespace orvo
