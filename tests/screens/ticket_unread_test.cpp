#include "app/screens/account/ticket_unread.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace orvo {
namespace {

using Json = nlohmann::ordered_json;

Json ticket(const char *text) {
    return Json::parse(text);
}

TEST(TicketResponses, ReadsListsAndJsonTextAndSkipsTheRest) {
    struct Case {
        const char *name;
        const char *ticket;
        int count;
    };
    const Case cases[] = {
        {"json text of two maps", R"({"responses": "[{\"txt\": \"a\"}, {\"txt\": \"b\"}]"})", 2},
        {"list with a non-map skipped", R"({"responses": [{"txt": "a"}, 3, "x", {"txt": "b"}]})", 2},
        {"blank text", R"({"responses": "   "})", 0},
        {"json text of an object", R"({"responses": "{\"txt\": \"a\"}"})", 0},
        {"text that does not decode", R"({"responses": "[{"})", 0},
        {"a number", R"({"responses": 5})", 0},
        {"absent", R"({})", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseTicketResponses(ticket(c.ticket)).size(), c.count);
    }
    const auto kept = parseTicketResponses(ticket(R"({"responses": [{"txt": "a"}, 1, {"txt": "b"}]})"));
    ASSERT_EQ(kept.size(), 2);
    EXPECT_EQ(kept[1]["txt"], "b");
}

TEST(TicketUnread, LatestStaffReplyIgnoresTheUserAndUnreadableTimes) {
    // "User" in any case is the user; an unreadable staff time is skipped; the later
    // staff time wins even when listed first.
    const Json t = ticket(R"({"responses": [
        {"from": "admin", "time": "2025-03-05T12:00:00"},
        {"from": "User", "time": "2025-03-09T12:00:00Z"},
        {"time": "2025-03-08T12:00:00Z"},
        {"from": "Support", "time": "not a time"},
        {"from": "support", "time": "2025-03-04T12:00:00Z"}]})");
    const auto latest = latestStaffReplyTime(t);
    ASSERT_TRUE(latest.has_value());
    EXPECT_EQ(*latest, QDateTime(QDate(2025, 3, 5), QTime(12, 0), Qt::UTC));
    EXPECT_FALSE(latestStaffReplyTime(ticket(R"({"responses": [{"from": "user", "time": "2025-03-05T12:00:00Z"}]})")));
}

TEST(TicketUnread, Rule) {
    const char *staffReply = R"("responses": [{"from": "admin", "time": "2025-03-05T12:00:00Z"}])";
    struct Case {
        const char *name;
        QString ticket;
        QMap<QString, QString> seen;
        bool unread;
    };
    const auto t = [&](const char *head) { return QStringLiteral("{%1, %2}").arg(QLatin1String(head), QLatin1String(staffReply)); };
    const Case cases[] = {
        {"responded, no seen time", t(R"("id": 7, "status": "admin_responded")"), {}, true},
        {"responded in capitals", t(R"("id": 7, "status": "ADMIN_RESPONDED")"), {}, true},
        {"responded without staff messages", QStringLiteral(R"({"id": 7, "status": "admin_responded"})"), {}, true},
        {"seen equal to the latest reply", t(R"("id": 7, "status": "admin_responded")"),
         {{QStringLiteral("7"), QStringLiteral("2025-03-05T12:00:00Z")}}, false},
        {"seen before the latest reply", t(R"("id": 7, "status": "admin_responded")"),
         {{QStringLiteral("7"), QStringLiteral("2025-03-05T11:59:59Z")}}, true},
        {"seen time unreadable", t(R"("id": 7, "status": "admin_responded")"),
         {{QStringLiteral("7"), QStringLiteral("yesterday")}}, true},
        {"seen time of another ticket", t(R"("id": 7, "status": "admin_responded")"),
         {{QStringLiteral("8"), QStringLiteral("2025-03-06T00:00:00Z")}}, true},
        {"open", t(R"("id": 7, "status": "open")"), {}, false},
        {"user_responded", t(R"("id": 7, "status": "user_responded")"), {}, false},
        {"no id", t(R"("status": "admin_responded")"), {}, false},
        {"staff reply without a readable time, seen stored",
         QStringLiteral(R"({"id": 7, "status": "admin_responded", "responses": [{"from": "admin", "time": "?"}]})"),
         {{QStringLiteral("7"), QStringLiteral("2025-03-01T00:00:00Z")}}, false},
        {"a later reply by \"User\" is the user's",
         QStringLiteral(R"({"id": 7, "status": "admin_responded", "responses": [
             {"from": "admin", "time": "2025-03-05T12:00:00Z"}, {"from": "User", "time": "2025-03-07T12:00:00Z"}]})"),
         {{QStringLiteral("7"), QStringLiteral("2025-03-05T12:00:00Z")}}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hasUnreadStaffReply(Json::parse(c.ticket.toStdString()), c.seen), c.unread);
    }
}

TEST(TicketUnread, AnyTicket) {
    const QMap<QString, QString> seen{{QStringLiteral("1"), QStringLiteral("2025-03-05T12:00:00Z")}};
    const Json read = ticket(R"({"id": 1, "status": "admin_responded", "responses": [{"from": "a", "time": "2025-03-05T12:00:00Z"}]})");
    const Json unread = ticket(R"({"id": 2, "status": "admin_responded"})");
    EXPECT_FALSE(anyTicketHasUnreadStaffReply(Json(), seen));
    EXPECT_FALSE(anyTicketHasUnreadStaffReply(Json::array(), seen));
    EXPECT_FALSE(anyTicketHasUnreadStaffReply(Json::array({read}), seen));
    EXPECT_TRUE(anyTicketHasUnreadStaffReply(Json::array({read, unread}), seen));
}

}  // namespace
}  // namespace orvo
