/*
 * Checks notices at three levels: the record parsed from JSON, the facade that returns the
 * service's envelope as JSON, and the provider that holds the list and the unread count. The
 * record tests need no service; the others script answers per path on an account double and sign
 * in first, because without a session no request goes out. A typical test loads a list, clears the
 * request log, runs one action and then compares the ids, the count, the requests sent and the
 * number of notifications.
 */
#include "app/service/api/notice.h"
#include "tests/service/api_double.h"

namespace orvo {
namespace {

using test::envelope;
using test::Json;
using namespace std::chrono_literals;

// The text should end in a zone such as Z: Qt reads an ISO time without one as local time, and the
// result would then depend on the machine.
QDateTime utc(const char *text) { return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs).toUTC(); }

// Title and content are both filled in, so a notice made here is kept by a load; tests for
// incomplete ones write their JSON out.
Json notice(const char *id, bool read = false) {
    return Json{{"id", id}, {"title", std::string("Title ") + id}, {"content", "Some content"}, {"is_read", read}};
}

// ---- The notice record and the id in a path

TEST(NoticeRecord, EveryValueTakenInItsTextFormWithFallbacks) {
    // The number 42 becomes the text "42". A time without a zone is taken as UTC, and one with an
    // offset is converted: 12:30 at +02:00 is 10:30 UTC.
    const Notice full = Notice::fromJson(Json{{"id", 42},
                                             {"title", "Maintenance"},
                                             {"content", "Tonight"},
                                             {"status", "draft"},
                                             {"created_at", "2024-05-01T10:00:00"},
                                             {"updated_at", "2024-05-02T12:30:00+02:00"},
                                             {"is_read", true}});
    EXPECT_EQ(full.id, QStringLiteral("42"));
    EXPECT_EQ(full.status, QStringLiteral("draft"));
    EXPECT_EQ(full.createdAt, utc("2024-05-01T10:00:00Z"));
    EXPECT_EQ(full.updatedAt, utc("2024-05-02T10:30:00Z"));
    EXPECT_TRUE(full.isRead);

    // Odd or missing values do not make the parser throw. A null title is empty, the number 1.5
    // becomes text, a missing status is "published", and is_read counts only as a real boolean, so
    // the text "true" leaves the notice unread.
    const Notice bare = Notice::fromJson(
        Json{{"title", nullptr}, {"content", 1.5}, {"created_at", "yesterday"}, {"updated_at", 5}, {"is_read", "true"}});
    EXPECT_EQ(bare.id, QString());
    EXPECT_EQ(bare.title, QString());
    EXPECT_EQ(bare.content, QStringLiteral("1.5"));
    EXPECT_EQ(bare.status, QStringLiteral("published"));
    EXPECT_FALSE(bare.createdAt.isValid());
    EXPECT_FALSE(bare.updatedAt);
    EXPECT_FALSE(bare.isRead);

    // Structured values are no text to show: their JSON form would reach the screen.
    const Notice structured = Notice::fromJson(
        Json{{"id", 7}, {"title", Json{{"a", 1}}}, {"content", Json::array({"x"})}, {"created_at", Json{{"t", 1}}}});
    EXPECT_EQ(structured.title, QString());
    EXPECT_EQ(structured.content, QString());
    EXPECT_FALSE(structured.createdAt.isValid());

    // asRead() gives back a changed copy; the original is const and stays unread.
    const Notice read = bare.asRead();
    EXPECT_TRUE(read.isRead);
    EXPECT_EQ(read.content, bare.content);
}

TEST(NoticeRecord, AnIdIsOneUriComponent) {
    // Letters, digits and the marks in the first row stay as they are, and everything else is
    // encoded byte by byte from its UTF-8 form: "ü" is C3 BC and gives %C3%BC. The percent sign is
    // encoded too, so encoding a text twice would change it again.
    const std::pair<const char *, const char *> cases[] = {
        {"abc-_.!~*'()09", "abc-_.!~*'()09"},
        {"a/b", "a%2Fb"},
        {"a b?c#d&e=f", "a%20b%3Fc%23d%26e%3Df"},
        {"100%", "100%25"},
        {"ü€", "%C3%BC%E2%82%AC"},
    };
    for (const auto &[in, out] : cases) EXPECT_EQ(encodeUriComponent(QString::fromUtf8(in)), QByteArray(out)) << in;
}

// ---- Facade

struct Notices : test::AccountDouble {
    // Scripts the answer and loads it. Without an unread value the field is left out altogether,
    // which makes the provider count for itself. The load stays in the request log, so tests that
    // count requests clear the log afterwards. A failed assertion leaves only this helper, not the
    // calling test.
    void loaded(const Json &list, std::optional<Json> unread = std::nullopt) {
        Json data{{"notices", list}};
        if (unread) data["unread_count"] = *unread;
        answer("GET", "/v1/notices", envelope(0, "ok", data));
        ASSERT_TRUE(run(provider->loadNotices()));
    }
    // Shows the list as short text in its order, with "+" behind the ids of read notices: "1",
    // "2+".
    QStringList ids() const {
        QStringList out;
        for (const Notice &n : provider->notices()) out << n.id + (n.isRead ? QStringLiteral("+") : QString());
        return out;
    }
};

TEST_F(Notices, FacadeHandsTheEnvelopeOnAndSendsNothingWithoutASession) {
    // Without a session the facade still gives a whole envelope with data set to null, so callers
    // can read the same three fields in every case. Comparing the dumped text also fixes the order
    // of the keys.
    Json out = run(api.getNotices());
    EXPECT_EQ(out.dump(), R"({"code":401,"message":"Authentication required","data":null})");
    out = run(api.publishNotice(QStringLiteral("Title"), QStringLiteral("Content")));
    EXPECT_EQ(out["code"], 401);
    EXPECT_TRUE(service.requests().isEmpty());

    signIn();
    answer("GET", "/v1/notices/unread-count", envelope(0, "counted", Json{{"unread_count", 2}}));
    out = run(api.getUnreadNoticeCount());
    EXPECT_EQ(out.dump(), R"({"code":0,"message":"counted","data":{"unread_count":2}})");
    EXPECT_EQ(service.requestsTo("/v1/notices/unread-count")[0].header("Authorization"), "Bearer tok");

    // A refusal by the service passes through with its own code and message; the facade does not
    // turn it into an error of its own.
    answer("POST", "/v1/notices/read-all", envelope(7, "not now"));
    out = run(api.markAllNoticesRead());
    EXPECT_EQ(out.dump(), R"({"code":7,"message":"not now","data":null})");
    // A call without parameters still sends an empty JSON object and not an empty body.
    EXPECT_EQ(Json::parse(service.requestsTo("/v1/notices/read-all")[0].body.toStdString()), Json::object());

    answer("POST", "/v1/admin/notices", envelope(0, "published", Json::object()));
    run(api.publishNotice(QStringLiteral("Title"), QStringLiteral("Content")));
    EXPECT_EQ(service.requestsTo("/v1/admin/notices")[0].body, R"({"title":"Title","content":"Content"})");

    // Data that is not an object is a bad answer.
    answer("GET", "/v1/notices", envelope(0, "ok", Json::array()));
    out = run(api.getNotices());
    EXPECT_EQ(out["code"], 500);
    EXPECT_EQ(out["message"], "Invalid response format from server");
}

// A slash or question mark in an id would otherwise end the path segment or start a query, and the
// request would go to another route. The double knows only the encoded path, so the call succeeds
// only if every such character was encoded.
TEST_F(Notices, MarkReadSendsTheIdAsOneSegment) {
    signIn();
    const char *odd = "a/b c?#%ü";
    loaded(Json::array({notice(odd)}));
    service.routeHandler("POST", QStringLiteral("/v1/notices/a%2Fb%20c%3F%23%25%C3%BC/read"),
                         [](const test::RecordedRequest &) { return test::DoubleReply::json(envelope(0, "ok")); });
    EXPECT_TRUE(run(provider->markNoticeRead(QString::fromUtf8(odd))));
    // One request for the load and one for the mark.
    ASSERT_EQ(service.requests().size(), 2);
    EXPECT_EQ(service.requests().last().target, "/v1/notices/a%2Fb%20c%3F%23%25%C3%BC/read");
    EXPECT_EQ(service.requests().last().body, "{}");
}

// ---- The holder

TEST_F(Notices, SignedOutLoadEmptiesEverythingAndAsksNothing) {
    signIn();
    loaded(Json::array({notice("1")}));
    api.setToken(std::nullopt);
    // Cleared after the token is gone, so that the log and the counter show only what the load
    // itself does. It empties list and count in one step and notifies once.
    service.clearLog();
    notified = 0;
    EXPECT_FALSE(run(provider->loadNotices()));
    EXPECT_TRUE(provider->notices().empty());
    EXPECT_EQ(provider->unreadNoticeCount(), 0);
    EXPECT_EQ(notified, 1);
    EXPECT_TRUE(service.requests().isEmpty());
}

TEST_F(Notices, LoadKeepsWholeNoticesAndCountsFromTheServiceOrTheList) {
    signIn();
    // Three of the six entries are dropped: one has no title, one has empty content and one is no
    // object. The numeric id is kept as "5". Of the three left, "1" and "5" are unread, which
    // gives 2 when the provider has to count.
    const Json list = Json::array({notice("1"), notice("2", true), Json{{"id", "3"}, {"content", "no title here"}},
                                   Json{{"id", "4"}, {"title", "Empty"}, {"content", ""}}, "not an object",
                                   Json{{"id", 5}, {"title", "Numeric"}, {"content", "id as a number"}}});
    struct Case {
        const char *name;
        std::optional<Json> unread;
        int count;
    };
    // A number from the service is taken even when it does not fit the list, as 9 does for three
    // notices, and 3.7 is cut to 3. The text "4" is not a number, so the list is counted instead.
    const Case cases[] = {
        {"no count: the unread ones kept", std::nullopt, 2},
        {"a fraction is cut", Json(3.7), 3},
        {"the service's count wins", Json(9), 9},
        {"a count that is no number", Json("4"), 2},
    };
    for (const Case &c : cases) {
        loaded(list, c.unread);
        EXPECT_EQ(ids(), (QStringList{"1", "2+", "5"})) << c.name;
        EXPECT_EQ(provider->unreadNoticeCount(), c.count) << c.name;
        EXPECT_FALSE(provider->isLoadingNotices()) << c.name;
    }

    // A failing load keeps what is shown.
    for (const QByteArray &body : {envelope(500, "down"), envelope(0, "ok", Json{{"notices", "none"}}), QByteArray("x")}) {
        service.route("GET", QStringLiteral("/v1/notices"), test::DoubleReply::json(body));
        EXPECT_FALSE(run(provider->loadNotices())) << body.toStdString();
        EXPECT_EQ(ids(), (QStringList{"1", "2+", "5"}));
        // The last case above left 2; a load that fails in any of the three ways must not touch
        // it.
        EXPECT_EQ(provider->unreadNoticeCount(), 2);
        EXPECT_FALSE(provider->isLoadingNotices());
    }
}

TEST_F(Notices, ASecondLoadWhileOneRunsAnswersFalseAndSendsNothing) {
    signIn();
    // The delay of 300 ms keeps the first load running while the second one starts.
    answer("GET", "/v1/notices", envelope(0, "ok", Json{{"notices", Json::array({notice("1")})}}), 300ms);
    std::optional<bool> first, second;
    test::spawn([&]() -> QCoro::Task<void> { first = co_await provider->loadNotices(); });
    test::spawn([&]() -> QCoro::Task<void> { second = co_await provider->loadNotices(); });
    // Waits until both results are there, whatever they are; an empty optional means a load that
    // has not finished, which is not the same as one that answered false.
    ASSERT_TRUE(test::waitUntil([&] { return first && second; }));
    EXPECT_TRUE(*first);
    EXPECT_FALSE(*second);
    EXPECT_EQ(requestsTo("/v1/notices"), 1);
}

TEST_F(Notices, UnreadCountFollowsTheServiceAndDropsToZeroSignedOut) {
    signIn();
    answer("GET", "/v1/notices/unread-count", envelope(0, "ok", Json{{"unread_count", 2}}));
    EXPECT_TRUE(run(provider->loadUnreadNoticeCount()));
    EXPECT_EQ(provider->unreadNoticeCount(), 2);
    // A count given as text, an answer without data and a refusal are all treated alike: the old
    // count stays and nobody is notified, since nothing changed.
    for (const QByteArray &body : {envelope(0, "ok", Json{{"unread_count", "5"}}), envelope(0, "ok"), envelope(401, "no")}) {
        answer("GET", "/v1/notices/unread-count", body);
        notified = 0;
        EXPECT_FALSE(run(provider->loadUnreadNoticeCount())) << body.toStdString();
        EXPECT_EQ(provider->unreadNoticeCount(), 2);
        EXPECT_EQ(notified, 0);
    }

    // Here the session ends because the user record is gone, while the token is left alone. The
    // first call sets the count to zero and notifies; the second finds it at zero and stays quiet.
    api.setUserMap(nullptr);
    service.clearLog();
    EXPECT_FALSE(run(provider->loadUnreadNoticeCount()));
    EXPECT_EQ(provider->unreadNoticeCount(), 0);
    EXPECT_EQ(notified, 1);
    EXPECT_FALSE(run(provider->loadUnreadNoticeCount()));
    EXPECT_EQ(notified, 1);
    EXPECT_TRUE(service.requests().isEmpty());
}

TEST_F(Notices, MarkOneOnlyWhenItIsThereAndUnread) {
    signIn();
    loaded(Json::array({notice("1"), notice("2", true), Json{{"id", 7}, {"title", "Seven"}, {"content", "numeric id"}}}));
    ASSERT_EQ(provider->unreadNoticeCount(), 2);
    service.clearLog();

    // An unknown id answers false, while a notice that is already read answers true because there
    // is nothing left to do. Neither reaches the service.
    EXPECT_FALSE(run(provider->markNoticeRead(QStringLiteral("99"))));
    EXPECT_TRUE(run(provider->markNoticeRead(QStringLiteral("2"))));
    EXPECT_TRUE(service.requests().isEmpty());

    answer("POST", "/v1/notices/7/read", envelope(0, "ok"));
    // The id arrived as the number 7 and is found by its text. Only this notice changes, and the
    // count goes from 2 to 1.
    EXPECT_TRUE(run(provider->markNoticeRead(QStringLiteral("7"))));
    EXPECT_EQ(ids(), (QStringList{"1", "2+", "7+"}));
    EXPECT_EQ(provider->unreadNoticeCount(), 1);

    answer("POST", "/v1/notices/1/read", envelope(500, "down"));
    notified = 0;
    EXPECT_FALSE(run(provider->markNoticeRead(QStringLiteral("1"))));
    EXPECT_EQ(ids(), (QStringList{"1", "2+", "7+"}));
    EXPECT_EQ(provider->unreadNoticeCount(), 1);
    // A refused mark changes neither list nor count, but it does notify once.
    EXPECT_EQ(notified, 1);

    // A count the service already put at zero stays there.
    loaded(Json::array({notice("1")}), Json(0));
    answer("POST", "/v1/notices/1/read", envelope(0, "ok"));
    EXPECT_TRUE(run(provider->markNoticeRead(QStringLiteral("1"))));
    EXPECT_EQ(provider->unreadNoticeCount(), 0);
}

TEST_F(Notices, MarkAllAsksOnlyWhileSomethingCountsAsUnread) {
    signIn();
    // The service's count says 0 although notice "1" is unread. The count decides, so marking all
    // answers true without a request.
    loaded(Json::array({notice("1"), notice("2", true)}), Json(0));
    service.clearLog();
    EXPECT_TRUE(run(provider->markAllNoticesRead()));
    EXPECT_TRUE(service.requests().isEmpty());
    EXPECT_EQ(ids(), (QStringList{"1", "2+"}));  // the list is left as it is

    loaded(Json::array({notice("1"), notice("2", true), notice("3")}));
    answer("POST", "/v1/notices/read-all", envelope(503, "busy"));
    // The notices are marked only after the service has agreed: after the refusal the count is
    // still 2, and the same call then succeeds.
    EXPECT_FALSE(run(provider->markAllNoticesRead()));
    EXPECT_EQ(provider->unreadNoticeCount(), 2);
    answer("POST", "/v1/notices/read-all", envelope(0, "ok"));
    EXPECT_TRUE(run(provider->markAllNoticesRead()));
    EXPECT_EQ(ids(), (QStringList{"1+", "2+", "3+"}));
    EXPECT_EQ(provider->unreadNoticeCount(), 0);
}

TEST_F(Notices, PublishChecksLengthsAfterTrimmingAndReloadsOnSuccess) {
    // Publishing needs a user whose role is admin; the last part of the test signs in as another
    // role to show this.
    signIn(Json{{"id", "u1"}, {"role", "admin"}});
    answer("POST", "/v1/admin/notices", envelope(0, "ok"));
    answer("GET", "/v1/notices", envelope(0, "ok", Json{{"notices", Json::array({notice("1")})}}));
    const QString ten = QStringLiteral("0123456789");
    struct Case {
        const char *name;
        QString title, content;
        bool sent;
    };
    // A title may have 5 to 100 characters and content 10 to 5000, both ends included and measured
    // after trimming. "  abcd \n" has eight characters but only four count, so it is turned down,
    // while "\t Hello " just passes with five.
    const Case cases[] = {
        {"title of four after trimming", QStringLiteral("  abcd \n"), ten, false},
        {"title of 101", QString(101, QLatin1Char('t')), ten, false},
        {"content of nine", QStringLiteral("Title"), QStringLiteral("012345678"), false},
        {"content of 5001", QStringLiteral("Title"), QString(5001, QLatin1Char('c')), false},
        {"title of 100 and content of 5000", QString(100, QLatin1Char('t')), QString(5000, QLatin1Char('c')), true},
        {"five and ten, trimmed", QStringLiteral("\t Hello "), QStringLiteral(" 0123456789  "), true},
    };
    for (const Case &c : cases) {
        service.clearLog();
        notified = 0;
        EXPECT_EQ(run(provider->publishNotice(c.title, c.content)), c.sent) << c.name;
        ASSERT_EQ(requestsTo("/v1/admin/notices"), c.sent ? 1 : 0) << c.name;
        // A text of the wrong length is turned down before anything happens, so there is neither a
        // request nor a notification.
        if (!c.sent) {
            EXPECT_EQ(notified, 0) << c.name;
            continue;
        }
        const Json body = Json::parse(service.requestsTo("/v1/admin/notices")[0].body.toStdString());
        EXPECT_EQ(QString::fromStdString(body["title"]), c.title.trimmed()) << c.name;
        EXPECT_EQ(QString::fromStdString(body["content"]), c.content.trimmed()) << c.name;
        // A successful publish loads the list again, so the notice scripted for the GET route is
        // what the provider now holds.
        EXPECT_EQ(requestsTo("/v1/notices"), 1) << c.name;
        EXPECT_EQ(ids(), QStringList{"1"}) << c.name;
    }

    // The service decides: a refusal answers false and reloads nothing.
    service.clearLog();
    answer("POST", "/v1/admin/notices", envelope(403, "forbidden"));
    EXPECT_FALSE(run(provider->publishNotice(QStringLiteral("Hello"), ten)));
    EXPECT_EQ(requestsTo("/v1/notices"), 0);

    // Someone who is no administrator is not even sent.
    signIn(Json{{"id", "u2"}, {"role", "user"}});
    // Cleared after signing in, so that the check for an empty log covers only the publish call.
    service.clearLog();
    EXPECT_FALSE(run(provider->publishNotice(QStringLiteral("Hello"), ten)));
    EXPECT_TRUE(service.requests().isEmpty());
}

}  // namespace
}  // namespace orvo
