#include "tests/screens/screen_host.h"

#include "app/l10n/app_localizations.h"
#include "app/screens/account/support_screen.h"
#include "app/screens/account/ticket_card.h"
#include "app/screens/account/ticket_unread.h"
#include "app/screens/account/ticket_thread_view.h"
#include "app/service/api/user_profile.h"
#include "app/service/core/timings.h"
#include "app/service/holder/app_cache.h"
#include "app/shell/app_router.h"
#include "tests/support/recording_messenger.h"
#include "tests/support/scoped_timings.h"

#include <QtCore/QPointer>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace orvo {
namespace {

using Json = nlohmann::ordered_json;

const QString kTickets = QStringLiteral("/v1/ticket");

// A time this many seconds before now, as the service writes it.
std::string ago(int seconds) { return formatServerTime(nowUtc().addSecs(-seconds)).toStdString(); }

Json message(const char *from, const std::string &time, const std::string &text) {
    return Json{{"from", from}, {"time", time}, {"txt", text}};
}

// Text long enough that a few bubbles overflow the thread.
std::string longText(const char *word) {
    std::string text;
    for (int i = 0; i < 120; ++i) text += std::string(word) + " ";
    return text;
}

struct SupportThread : test::ScreenHost {
    void SetUp() override {
        ScreenHost::SetUp();
        registerPage(QStringLiteral("support"), [](const RouteState &) { return new SupportTicketsScreen; });
        restoreSession();
        // Only the reloads a test asks for, unless it shortens this.
        timings().ticketThreadRefresh = 60s;
    }

    SupportTicketsScreen *open() {
        start();
        router().go(QStringLiteral("/support"));
        if (!waitUntil([&] { return qobject_cast<SupportTicketsScreen *>(page()) != nullptr; })) return nullptr;
        return qobject_cast<SupportTicketsScreen *>(page());
    }

    void serve(const Json &tickets, std::chrono::milliseconds delay = 0ms) {
        answer("GET", kTickets, 0, QByteArray::fromStdString(tickets.dump()), delay);
    }

    TicketCard *card(int id) { return find<TicketCard>(QStringLiteral("ticket-card-%1").arg(id)); }

    // The header's reload of the open ticket, to its end.
    bool reloadFromHeader(SupportTicketsScreen *screen) {
        if (!click(QStringLiteral("support-refresh"))) return false;
        return waitUntil([&] { return !screen->isRefreshingThread(); });
    }

    std::optional<QDateTime> seenTime(const char *id) {
        const auto marks = cache().ticketLastSeen();
        if (!marks.contains(QString::fromLatin1(id))) return std::nullopt;
        return parseServerTimeUtc(marks.value(QString::fromLatin1(id)));
    }

    std::shared_ptr<const AppLocalizations> l10n() { return AppLocalizations::of(page()); }
};

TEST_F(SupportThread, OpeningMarksStaffRepliesSeenUntilALaterOne) {
    const std::string staffTime = ago(3600);
    Json ticket{{"id", 1},
                {"subject", "Cannot connect"},
                {"content", "It fails\n\n---\nDevice: Linux 6.1"},
                {"status", "admin_responded"},
                {"created_at", ago(7200)},
                {"responses", Json::array({message("admin", staffTime, "Try again"), message("User", ago(1800), "Still")})}};
    serve(Json::array({ticket}));
    SupportTicketsScreen *screen = open();
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(waitFor(QStringLiteral("ticket-card-1")), nullptr);
    EXPECT_TRUE(card(1)->isUnread());

    ASSERT_TRUE(click(QStringLiteral("ticket-card-1")));
    ASSERT_TRUE(screen->hasOpenTicket());
    EXPECT_EQ(find<QLabel>(QStringLiteral("support-title"))->text(), QStringLiteral("#1"));
    const auto bubbles = screen->threadView()->bubbles();
    ASSERT_EQ(bubbles.size(), 3);
    EXPECT_TRUE(bubbles[0]->isUser());
    EXPECT_EQ(bubbles[0]->bodyText(), QStringLiteral("It fails"));
    EXPECT_FALSE(bubbles[1]->isUser());
    // "User" counts as the user for the unread rule but is drawn as the staff.
    EXPECT_FALSE(bubbles[2]->isUser());
    EXPECT_EQ(seenTime("1"), parseServerTimeUtc(QString::fromStdString(staffTime)));

    ASSERT_TRUE(click(QStringLiteral("support-back")));
    EXPECT_FALSE(screen->hasOpenTicket());
    EXPECT_FALSE(screen->isThreadRefreshRunning());
    ASSERT_TRUE(waitUntil([&] { return card(1) && card(1)->isVisible() && !card(1)->isUnread(); }));

    // A staff reply after the seen time, loaded with the list, is unread again.
    ticket["responses"].push_back(message("support", ago(60), "Fixed now?"));
    serve(Json::array({ticket}));
    ASSERT_TRUE(click(QStringLiteral("support-refresh")));
    EXPECT_TRUE(waitUntil([&] { return card(1) && card(1)->isUnread(); }));
}

TEST_F(SupportThread, ReloadReplacesTheThreadOnlyWhenItChanged) {
    // Only the user's messages: every seen mark is "now", so a mark written shows.
    Json ticket{{"id", 2},
                {"subject", "Slow"},
                {"content", longText("first")},
                {"status", "user_responded"},
                {"created_at", ago(7200)},
                {"responses", Json::array({message("user", ago(3000), longText("one")), message("user", ago(2000), longText("two")),
                                           message("user", ago(1000), longText("three"))})}};
    serve(Json::array({ticket}));
    SupportTicketsScreen *screen = open();
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(waitFor(QStringLiteral("ticket-card-2")), nullptr);
    ASSERT_TRUE(click(QStringLiteral("ticket-card-2")));
    QScrollBar *bar = screen->threadView()->messageList()->verticalScrollBar();
    // Opening goes to the newest message.
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }));
    const auto seenAtOpen = seenTime("2");
    ASSERT_TRUE(seenAtOpen);
    clock().advance(1h);

    {
        SCOPED_TRACE("the same four messages");
        const auto before = screen->threadView()->bubbles();
        serve(Json::array({ticket}), 150ms);
        ASSERT_TRUE(click(QStringLiteral("support-refresh")));
        // The control is a spinner until the reload ends, and takes no second tap.
        EXPECT_TRUE(screen->isRefreshingThread());
        EXPECT_NE(waitFor(QStringLiteral("support-refresh-spinner"), 1s), nullptr);
        EXPECT_FALSE(click(QStringLiteral("support-refresh")));
        ASSERT_TRUE(waitUntil([&] { return !screen->isRefreshingThread(); }));
        EXPECT_EQ(screen->threadView()->bubbles(), before);
        EXPECT_EQ(seenTime("2"), seenAtOpen);
        EXPECT_NE(waitFor(QStringLiteral("support-refresh"), 1s), nullptr);
    }
    {
        SCOPED_TRACE("the last one in another time");
        bar->setValue(0);
        const std::string moved = ago(900);
        ticket["responses"][2]["time"] = moved;
        serve(Json::array({ticket}));
        ASSERT_TRUE(reloadFromHeader(screen));
        ASSERT_EQ(screen->threadMessages().size(), 4);
        EXPECT_EQ(parseServerTimeUtc(QString::fromStdString(screen->threadMessages().last()["time"].get<std::string>())),
                  parseServerTimeUtc(QString::fromStdString(moved)))
            << screen->threadMessages().last()["time"] << " " << moved;
        settle(60ms);
        EXPECT_EQ(bar->value(), 0);
        EXPECT_GT(*seenTime("2"), *seenAtOpen);
    }
    {
        SCOPED_TRACE("a fifth message");
        ticket["responses"].push_back(message("user", ago(10), longText("four")));
        serve(Json::array({ticket}));
        ASSERT_TRUE(reloadFromHeader(screen));
        EXPECT_EQ(screen->threadMessages().size(), 5);
        EXPECT_TRUE(waitUntil([&] { return bar->value() > 0 && bar->value() == bar->maximum(); }));
    }
    {
        SCOPED_TRACE("a list without the ticket");
        serve(Json::array());
        ASSERT_TRUE(reloadFromHeader(screen));
        EXPECT_EQ(screen->threadMessages().size(), 5);
        EXPECT_EQ(screen->tickets().size(), 1u);
    }
}

TEST_F(SupportThread, TimerReloadsUntilTheThreadClosesOrTheScreenGoes) {
    timings().ticketThreadRefresh = 40ms;
    serve(Json::array({Json{{"id", 3}, {"subject", "Hi"}, {"content", "Hello"}, {"status", "open"}}}));
    QPointer<SupportTicketsScreen> screen = open();
    ASSERT_TRUE(screen);
    ASSERT_NE(waitFor(QStringLiteral("ticket-card-3")), nullptr);
    const auto loads = [&] { return requests("GET", "/v1/ticket"); };
    const auto staysAt = [&] {
        settle(100ms);  // a reload already on its way ends
        const int n = loads();
        settle(250ms);
        return loads() == n;
    };

    int before = loads();
    ASSERT_TRUE(click(QStringLiteral("ticket-card-3")));
    EXPECT_TRUE(screen->isThreadRefreshRunning());
    ASSERT_TRUE(waitUntil([&] { return loads() >= before + 2; }));
    ASSERT_TRUE(click(QStringLiteral("support-back")));
    EXPECT_FALSE(screen->isThreadRefreshRunning());
    EXPECT_TRUE(staysAt());

    before = loads();
    ASSERT_TRUE(click(QStringLiteral("ticket-card-3")));
    ASSERT_TRUE(waitUntil([&] { return loads() >= before + 2; }));
    router().go(QStringLiteral("/elsewhere"));
    ASSERT_TRUE(waitUntil([&] { return screen.isNull(); }));
    EXPECT_TRUE(staysAt());
}

TEST_F(SupportThread, Reply) {
    const Json openOne{{"id", 1}, {"subject", "Open one"}, {"content", "Hello"}, {"status", "open"}, {"created_at", ago(600)},
                    {"responses", Json::array()}};
    const Json closed{{"id", 2}, {"subject", "Done"}, {"content", "Thanks"}, {"status", "Closed"}};
    serve(Json::array({openOne, closed}));
    SupportTicketsScreen *screen = open();
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(waitFor(QStringLiteral("ticket-card-2")), nullptr);
    const auto replies = [&] { return requests("PUT", "/v1/ticket/1") + requests("PUT", "/v1/ticket/2"); };
    auto *input = find<QPlainTextEdit>(QStringLiteral("ticket-reply"));
    ASSERT_NE(input, nullptr);

    {
        SCOPED_TRACE("a closed ticket, in any letter case, is refused before any request");
        screen->openTicket(screen->tickets()[1]);
        input->setPlainText(QStringLiteral("Hello again"));
        ASSERT_TRUE(click(QStringLiteral("ticket-send")));
        ASSERT_TRUE(waitUntil([&] { return !messages().messages.isEmpty(); }));
        EXPECT_EQ(messages().messages.last().text, l10n()->thisTicketIsClosed());
        screen->closeOpenTicket();
    }
    screen->openTicket(screen->tickets()[0]);
    {
        SCOPED_TRACE("spaces only send nothing");
        const int shown = messages().messages.size();
        input->setPlainText(QStringLiteral("   \n "));
        ASSERT_TRUE(click(QStringLiteral("ticket-send")));
        settle(50ms);
        EXPECT_EQ(messages().messages.size(), shown);
    }
    {
        SCOPED_TRACE("a rate limit shows the wait and keeps the text");
        const Json refusal{{"code", 429}, {"message", "TooManyRequests: please wait 5 minutes"}, {"data", nullptr}};
        service().route("PUT", QStringLiteral("/v1/ticket/1"), test::DoubleReply::json(QByteArray::fromStdString(refusal.dump())));
        const int shown = messages().messages.size();
        input->setPlainText(QStringLiteral("  Any news?  "));
        ASSERT_TRUE(click(QStringLiteral("ticket-send")));
        ASSERT_TRUE(waitUntil([&] { return messages().messages.size() > shown && !screen->isSendingReply(); }));
        EXPECT_EQ(messages().messages.last().text, l10n()->waitMinutesBeforeNextMessage(5));
        EXPECT_EQ(input->toPlainText(), QStringLiteral("  Any news?  "));
        EXPECT_EQ(screen->threadMessages().size(), 1);
    }
    {
        SCOPED_TRACE("two quick sends give one request, which appends and writes the cache");
        const int before = replies();
        answer("PUT", QStringLiteral("/v1/ticket/1"), 0, QByteArray::fromStdString(openOne.dump()), 200ms);
        QTest::keyClick(input, Qt::Key_Return);
        QTest::keyClick(input, Qt::Key_Return);
        EXPECT_TRUE(screen->isSendingReply());
        ASSERT_TRUE(waitUntil([&] { return !screen->isSendingReply(); }));
        settle(50ms);
        EXPECT_EQ(replies(), before + 1);
        ASSERT_EQ(screen->threadMessages().size(), 2);
        EXPECT_EQ(screen->threadMessages().last()["from"], "user");
        EXPECT_EQ(screen->threadMessages().last()["txt"], "Any news?");
        const auto bubbles = screen->threadView()->bubbles();
        ASSERT_EQ(bubbles.size(), 2);
        EXPECT_TRUE(bubbles.last()->isUser());
        EXPECT_TRUE(input->toPlainText().isEmpty());
        const Json stored = cache().cachedSupportTickets()->at(0);
        ASSERT_EQ(stored["responses"].size(), 1u);
        EXPECT_EQ(stored["responses"][0]["txt"], "Any news?");
        EXPECT_EQ((*screen->openedTicket())["responses"].size(), 1u);
    }
    EXPECT_EQ(replies(), 2);  // the refused one and the sent one; none for the closed ticket
}

// The service refuses a reply to a ticket the list still shows open: its own words decide
// the message, and the input keeps the text for another try.
TEST_F(SupportThread, ServiceRefusalsOfAReply) {
    const Json openOne{{"id", 1}, {"subject", "Open one"}, {"content", "Hello"}, {"status", "open"},
                       {"created_at", ago(600)}, {"responses", Json::array()}};
    serve(Json::array({openOne}));
    SupportTicketsScreen *screen = open();
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(waitFor(QStringLiteral("ticket-card-1")), nullptr);
    screen->openTicket(screen->tickets()[0]);
    auto *input = find<QPlainTextEdit>(QStringLiteral("ticket-reply"));
    ASSERT_NE(input, nullptr);
    const auto l = l10n();
    struct Case {
        const char *refusal;
        QString shown;
    };
    const Case cases[] = {
        {"Ticket #1 has been Closed by support", l->thisTicketIsClosed()},
        {"Please wait 2 minutes between replies", l->waitMinutesBeforeNextMessage(2)},
        {"Reply could not be stored", l->somethingWentWrong()},
        {"", l->somethingWentWrong()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.refusal);
        const Json refusal{{"code", 400}, {"message", c.refusal}, {"data", nullptr}};
        service().route("PUT", QStringLiteral("/v1/ticket/1"),
                        test::DoubleReply::json(QByteArray::fromStdString(refusal.dump())));
        const int sent = requests("PUT", "/v1/ticket/1");
        messages().messages.clear();
        input->setPlainText(QStringLiteral("Still there?"));
        ASSERT_TRUE(click(QStringLiteral("ticket-send")));
        ASSERT_TRUE(waitUntil([&] { return !messages().messages.isEmpty() && !screen->isSendingReply(); }));
        EXPECT_EQ(requests("PUT", "/v1/ticket/1"), sent + 1);
        ASSERT_EQ(messages().messages.size(), 1);
        EXPECT_EQ(messages().messages.last().text, c.shown);
        EXPECT_EQ(messages().messages.last().type, DornMessengerType::error);
        EXPECT_EQ(input->toPlainText(), QStringLiteral("Still there?"));
        EXPECT_EQ(screen->threadMessages().size(), 1);
    }
}

TEST_F(SupportThread, AReplyGoesToTheTicketItWasWrittenInWhateverIsOpenWhenItReturns) {
    const Json first{{"id", 1}, {"subject", "First"}, {"content", "Hello"}, {"status", "open"}, {"created_at", ago(600)},
                     {"responses", Json::array()}};
    const Json other{{"id", 3}, {"subject", "Other"}, {"content", "Hi"}, {"status", "open"}, {"created_at", ago(300)},
                     {"responses", Json::array()}};
    serve(Json::array({first, other}));
    SupportTicketsScreen *screen = open();
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(waitFor(QStringLiteral("ticket-card-3")), nullptr);
    auto *input = find<QPlainTextEdit>(QStringLiteral("ticket-reply"));
    ASSERT_NE(input, nullptr);

    answer("PUT", QStringLiteral("/v1/ticket/1"), 0, QByteArray::fromStdString(first.dump()), 400ms);
    screen->openTicket(screen->tickets()[0]);
    input->setPlainText(QStringLiteral("For the first"));
    ASSERT_TRUE(click(QStringLiteral("ticket-send")));
    ASSERT_TRUE(screen->isSendingReply());
    // The user moves on to the other ticket and starts writing there.
    screen->closeOpenTicket();
    screen->openTicket(screen->tickets()[1]);
    input->setPlainText(QStringLiteral("Draft for the other"));
    ASSERT_TRUE(waitUntil([&] { return !screen->isSendingReply(); }));
    settle(50ms);

    // The open ticket's thread, record and draft are untouched.
    EXPECT_EQ(screen->threadMessages().size(), 1);
    EXPECT_EQ((*screen->openedTicket())["id"], 3);
    EXPECT_TRUE((*screen->openedTicket())["responses"].empty());
    EXPECT_EQ(input->toPlainText(), QStringLiteral("Draft for the other"));
    // The reply is in its own ticket, in the list and in the cache.
    const auto responsesOf = [](const Json &tickets, int id) {
        for (const Json &t : tickets)
            if (t["id"] == id) return parseTicketResponses(t);
        return QList<Json>{};
    };
    ASSERT_TRUE(cache().cachedSupportTickets());
    const Json cached = *cache().cachedSupportTickets();
    ASSERT_EQ(responsesOf(cached, 1).size(), 1u);
    EXPECT_EQ(responsesOf(cached, 1)[0]["txt"], "For the first");
    EXPECT_TRUE(responsesOf(cached, 3).empty());
    screen->closeOpenTicket();
    screen->openTicket(screen->tickets()[0]);
    ASSERT_EQ(screen->threadMessages().size(), 2);
    EXPECT_EQ(screen->threadMessages().last()["txt"], "For the first");
}

}  // namespace
}  // namespace orvo
