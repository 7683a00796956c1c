#include "app/screens/account/ticket_thread.h"

#include "app/l10n/app_localizations.h"
#include "app/service/api/user_profile.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <memory>

namespace orvo {
namespace {

using Json = nlohmann::ordered_json;

std::unique_ptr<AppLocalizations> english() { return AppLocalizations::forLocale(Locale::fromTag(QStringLiteral("en"))); }

TEST(TicketThread, TheTicketComesFirstThenItsResponses) {
    const std::string deep = std::string(100, '[') + std::string(100, ']');
    struct Case {
        const char *name;
        Json responses;  // null: absent
        int messages;
        QString responseLine;  // the diagnostic line before the total; empty: none
    };
    const Case cases[] = {
        {"json text of two maps", R"([{"from": "admin", "txt": "a"}, {"txt": "b"}])", 3,
         QStringLiteral("[SUPPORT DEBUG] parsed from string, count: 2")},
        {"empty text", "", 1, {}},
        {"json text of an object", R"({"txt": "a"})", 1, QStringLiteral("[SUPPORT DEBUG] parse error: ")},
        {"text that does not decode", "[{", 1, QStringLiteral("[SUPPORT DEBUG] parse error: ")},
        {"text nested deeper than outside json may be", deep, 1, QStringLiteral("[SUPPORT DEBUG] parse error: ")},
        {"list with a non-map skipped", Json::parse(R"([{"txt": "a"}, 7, {"txt": "b"}])"), 3,
         QStringLiteral("[SUPPORT DEBUG] is List, count: 3")},
        {"absent", nullptr, 1, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Json ticket{{"id", 4}, {"content", "Help\n\n---\nDevice: Linux 6.1"}, {"created_at", "2025-03-05T12:00:00"}};
        if (!c.responses.is_null()) ticket["responses"] = c.responses;
        QStringList log;
        const QList<Json> thread = ticketThread(ticket, &log);
        ASSERT_EQ(thread.size(), c.messages);
        // The ticket itself opens the thread as the user's, its time as it came.
        EXPECT_EQ(thread[0], (Json{{"from", "user"}, {"time", "2025-03-05T12:00:00"}, {"txt", "Help"}}));
        ASSERT_EQ(log.size(), c.responseLine.isEmpty() ? 1 : 2);
        if (!c.responseLine.isEmpty()) {
            EXPECT_TRUE(log[0].startsWith(c.responseLine)) << log[0].toStdString();
        }
        EXPECT_EQ(log.last(), QStringLiteral("[SUPPORT DEBUG] total messages: %1").arg(c.messages));
    }
    // Order as given, nothing sorted: the later staff reply listed first stays first.
    const QList<Json> ordered = ticketThread(Json::parse(R"({"responses": [
        {"from": "admin", "time": "2025-03-09T00:00:00Z", "txt": "late"},
        {"from": "admin", "time": "2025-03-01T00:00:00Z", "txt": "early"}]})"));
    ASSERT_EQ(ordered.size(), 3);
    EXPECT_EQ(ordered[0]["txt"], "");
    EXPECT_EQ(ordered[1]["txt"], "late");
    EXPECT_EQ(ordered[2]["txt"], "early");
}

TEST(TicketThread, SidesAndTheChangeRule) {
    struct Side {
        const char *message;
        bool user;
    };
    const Side sides[] = {{R"({"from": "user"})", true},   {R"({})", true},         {R"({"from": null})", true},
                          {R"({"from": "User"})", false},  {R"({"from": "admin"})", false}};
    for (const Side &s : sides) {
        SCOPED_TRACE(s.message);
        EXPECT_EQ(isUserMessage(Json::parse(s.message)), s.user);
    }

    const auto thread = [](std::initializer_list<const char *> messages) {
        QList<Json> list;
        for (const char *m : messages) list.append(Json::parse(m));
        return list;
    };
    const QList<Json> shown = thread({R"({"txt": "a"})", R"({"from": "admin", "time": "2025-03-05T12:00:00Z", "txt": "b"})"});
    struct Change {
        const char *name;
        QList<Json> reloaded;
        bool same;
    };
    const Change changes[] = {
        {"same messages", shown, true},
        {"an earlier message differs only", thread({R"({"txt": "other"})", R"({"from": "admin", "time": "2025-03-05T12:00:00Z", "txt": "b"})"}), true},
        {"last differs in time", thread({R"({"txt": "a"})", R"({"from": "admin", "time": "2025-03-05T12:00:01Z", "txt": "b"})"}), false},
        {"last lost its sender", thread({R"({"txt": "a"})", R"({"time": "2025-03-05T12:00:00Z", "txt": "b"})"}), false},
        {"one more", thread({R"({"txt": "a"})", R"({"from": "admin", "time": "2025-03-05T12:00:00Z", "txt": "b"})", R"({"txt": "c"})"}), false},
    };
    for (const Change &c : changes) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sameThread(shown, c.reloaded), c.same);
    }
    EXPECT_TRUE(sameThread({}, {}));
}

TEST(TicketThread, MessageTime) {
    const auto l10n = english();
    const QDateTime now = nowUtc();
    const auto iso = [](const QDateTime &t, const char *fraction) {
        return t.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")) + QString::fromLatin1(fraction) + QLatin1Char('Z');
    };
    struct Case {
        const char *name;
        std::optional<QString> text;
        QString shown;
    };
    const Case cases[] = {
        {"nine fraction digits", iso(now.addSecs(-90 * 60), ".123456789"), l10n->hAgo(1)},
        {"twelve fraction digits, cut to six", iso(now.addSecs(-330), ".123456789012"), l10n->mAgo(5)},
        {"40 days: no date form", iso(now.addDays(-40), ""), l10n->dAgo(40)},
        {"58 seconds", iso(now.addSecs(-58), ""), l10n->justNow()},
        {"the future", iso(now.addDays(2), ""), l10n->justNow()},
        {"empty text is now", QString(), l10n->justNow()},
        {"unreadable", QStringLiteral("yesterday.1234567"), QStringLiteral("yesterday.1234567")},
        {"missing", std::nullopt, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(formatMessageTime(c.text, *l10n), c.shown);
    }
}

TEST(TicketThread, ReplyCounterTones) {
    struct Case {
        int length;
        CounterTone tone;
    };
    const Case cases[] = {{0, CounterTone::faded},     {450, CounterTone::faded}, {451, CounterTone::warning},
                          {480, CounterTone::warning}, {481, CounterTone::alarm}, {500, CounterTone::alarm}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(replyCounterTone(c.length), c.tone);
    }
}

}  // namespace
}  // namespace orvo
