/*
 * Checks how tickets, messages and ratings are read from JSON and written back, then how the API
 * layer and the provider above it turn service replies into results. The record tests are tables
 * of inputs and expected values. The later tests set a canned reply for a route, run a call and
 * compare both the result and the request that was sent. A session must be opened with signIn()
 * before calls that should reach the service, and the timeout tests shorten the guard's limit just
 * before a delayed reply.
 */
#include "app/service/core/outside_json.h"
#include "app/service/api/rating.h"
#include "app/service/api/support_ticket.h"
#include "app/service/api/user_profile.h"
#include "tests/service/api_double.h"

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace orvo {
namespace {

using test::bodyOf;
using test::envelopeReply;

// Dereferences the parse result unchecked, so it is meant for literals known to be readable times.
QDateTime utc(const char *iso) { return *parseServerTime(QString::fromLatin1(iso)); }

// For times filled in from the current clock: they must be in UTC and within five seconds of now
// in either direction, which leaves room for a slow run.
bool aboutNow(const QDateTime &t) {
    return t.isValid() && t.timeSpec() == Qt::UTC && std::abs(t.msecsTo(nowUtc())) < 5000;
}

// The key order from, time, txt matters. ordered_json keeps insertion order and compares it too,
// so the round-trip check against this value would fail if the message were written with its keys
// in another order.
const Json kMessageA = Json{{"from", "user"}, {"time", "2024-05-01T10:00:00Z"}, {"txt", "hello"}};
const Json kMessageB = Json{{"from", "staff"}, {"time", "2024-05-01T11:00:00Z"}, {"txt", "hi"}};

// A discarded value means that the "responses" key is left out, which differs from setting it to
// null or to an empty text. The created_at time has no zone on purpose, so readers of this ticket
// must take it as UTC.
Json ticketWith(const Json &responses) {
    Json t{{"id", 12}, {"subject", "Slow"}, {"created_at", "2024-05-01T09:00:00"}, {"updated_at", "2024-05-02T09:00:00Z"}};
    if (!responses.is_discarded()) t["responses"] = responses;
    return t;
}

// ---- Ticket and message records

TEST(TicketRecords, TheThreadIsReadFromEitherFormAndABadMessageIsLeftOut) {
    struct Case {
        const char *name;
        Json responses;  // discarded: key absent
        std::optional<std::vector<QString>> texts;  // none: no list
    };
    // The same two messages are given once as a real array and once as the text of that array,
    // since the thread is accepted in both forms.
    const Json two = Json::array({kMessageA, kMessageB});
    const Case cases[] = {
        {"array", two, std::vector<QString>{"hello", "hi"}},
        {"text of an array", two.dump(), std::vector<QString>{"hello", "hi"}},
        {"empty text", "", std::nullopt},
        {"absent", Json(Json::value_t::discarded), std::nullopt},
        {"number", 5, std::nullopt},
        {"text that is not JSON", "[{", std::vector<QString>{}},
        {"text of an object", "{\"from\":\"user\"}", std::vector<QString>{}},
        // One message that does not read costs only itself, in either form.
        {"bad elements in an array", Json::array({kMessageA, 7, Json{{"from", 5}}, Json{{"txt", true}}, kMessageB}),
         std::vector<QString>{"hello", "hi"}},
        {"bad elements in a text", Json::array({Json{{"txt", Json::array()}}, kMessageB}).dump(),
         std::vector<QString>{"hi"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const SupportTicket t = SupportTicket::fromJson(ticketWith(c.responses));
        // No list and an empty list are different results. An absent key, an empty text or a
        // number gives no list, while text that is no JSON array, such as "[{", gives an empty
        // one. The ASSERT protects the dereference below.
        ASSERT_EQ(t.responses.has_value(), c.texts.has_value());
        if (c.texts) {
            std::vector<QString> texts;
            for (const TicketMessage &m : *t.responses) texts.push_back(m.text);
            EXPECT_EQ(texts, *c.texts);
        }
        // Written back, the thread is always an array.
        EXPECT_TRUE(t.toJson()["responses"].is_array());
        // The difference between no list and an empty one ends here, because both are written as
        // an array of size 0.
        EXPECT_EQ(t.toJson()["responses"].size(), c.texts ? c.texts->size() : 0u);
    }
}

TEST(TicketRecords, MessageDefaultsAndTimes) {
    struct Case {
        const char *name;
        Json json;
        QString from, text;
        std::optional<QDateTime> time;  // none: about now
    };
    // Fractions are cut to milliseconds, so .123456789 becomes .123, and an offset is applied:
    // 12:00 at +02:00 is 10:00 UTC. A time that is missing, null, unreadable or of the wrong type
    // becomes the current time instead of failing the message.
    const Case cases[] = {
        {"nine fraction digits", {{"from", "admin"}, {"time", "2024-05-01T10:00:00.123456789Z"}, {"txt", "a"}},
         "admin", "a", utc("2024-05-01T10:00:00.123Z")},
        {"no zone is UTC", {{"time", "2024-05-01T10:00:00"}}, "user", "", utc("2024-05-01T10:00:00Z")},
        {"offset kept", {{"time", "2024-05-01T12:00:00+02:00"}}, "user", "", utc("2024-05-01T10:00:00Z")},
        {"empty object", Json::object(), "user", "", std::nullopt},
        {"unreadable time", {{"time", "soon"}}, "user", "", std::nullopt},
        {"time not a text", {{"time", 17}}, "user", "", std::nullopt},
        {"nulls", {{"from", nullptr}, {"txt", nullptr}, {"time", nullptr}}, "user", "", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TicketMessage m = TicketMessage::fromJson(c.json);
        EXPECT_EQ(m.from, c.from);
        EXPECT_EQ(m.text, c.text);
        // Comparing two QDateTime values compares instants, so a local time could pass as equal.
        // The zone is therefore checked by itself.
        EXPECT_EQ(m.time.timeSpec(), Qt::UTC);
        if (c.time) EXPECT_EQ(m.time, *c.time);
        else EXPECT_TRUE(aboutNow(m.time));
    }
    EXPECT_FALSE(TicketMessage::fromJson(Json{{"from", "staff"}}).isFromUser());
    // A sender of the wrong type does throw, although a wrong time does not. When a thread is read
    // this exception costs that one message, which is left out, and the ticket survives.
    EXPECT_THROW(TicketMessage::fromJson(Json{{"from", 1}}), FormatError);
}

TEST(TicketRecords, TicketDefaultsRoundTripAndFailingReads) {
    // An empty object is a valid ticket: the id is 0, the status is "open" and both times are
    // about now.
    const SupportTicket bare = SupportTicket::fromJson(Json::object());
    EXPECT_EQ(bare.id, 0);
    EXPECT_EQ(bare.status, QStringLiteral("open"));
    EXPECT_EQ(bare.userId, QString());
    EXPECT_TRUE(aboutNow(bare.createdAt));
    EXPECT_TRUE(aboutNow(bare.updatedAt));

    Json full = ticketWith(Json::array({kMessageA}));
    // The user id arrives as a number and is kept as text, so 42 must come back as "42".
    full["user_id"] = 42;
    full["status"] = "admin_responded";
    full["content"] = "It is slow";
    const SupportTicket t = SupportTicket::fromJson(full);
    EXPECT_EQ(t.userId, QStringLiteral("42"));
    EXPECT_EQ(t.createdAt, utc("2024-05-01T09:00:00Z"));
    const Json written = t.toJson();
    std::vector<std::string> keys;
    for (const auto &[key, value] : written.items()) keys.push_back(key);
    // The written key order is part of the expectation, which works because the JSON type keeps
    // keys in the order of insertion.
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "user_id", "subject", "content", "status", "responses",
                                              "created_at", "updated_at"}));
    EXPECT_TRUE(written["id"].is_number_integer());
    // The input had no zone; the written form carries the "Z", so the time can be read again
    // without an assumption.
    EXPECT_EQ(written["created_at"], "2024-05-01T09:00:00Z");
    EXPECT_EQ(written["responses"][0], kMessageA);
    // The written form reads back as the same ticket.
    EXPECT_EQ(SupportTicket::fromJson(written).toJson(), written);

    // Tickets are stricter than messages about times: "yesterday" in created_at throws, where an
    // unreadable message time would become now. A time that is absent is still allowed, as the
    // bare ticket above shows.
    const std::pair<const char *, Json> failing[] = {
        {"id as text", {{"id", "12"}}},
        {"id as real", {{"id", 1.5}}},
        {"unreadable created_at", {{"created_at", "yesterday"}}},
        {"updated_at not a text", {{"updated_at", 5}}},
        {"subject not a text", {{"subject", 5}}},
        {"status not a text", {{"status", Json::array()}}},
        {"not an object", Json::array()},
    };
    for (const auto &[name, json] : failing) {
        SCOPED_TRACE(name);
        EXPECT_THROW(SupportTicket::fromJson(json), FormatError);
    }
}

// ---- Rating record

TEST(RatingRecord, StarsAndTimes) {
    struct Case {
        const char *name;
        Json json;
        std::optional<int> stars;
        Json written;
    };
    // A real number such as 4.0 is read as 4 and written as an integer. Fields without a value are
    // left out when written, and an unreadable time text counts as no value, unlike in a ticket,
    // where it throws.
    const Case cases[] = {
        {"real stars", {{"stars", 4.0}, {"created_at", "2024-05-01T10:00:00"}}, 4,
         {{"stars", 4}, {"created_at", "2024-05-01T10:00:00Z"}}},
        {"integer stars", {{"stars", 5}}, 5, {{"stars", 5}}},
        {"nothing", Json::object(), std::nullopt, Json::object()},
        {"null stars, unreadable time", {{"stars", nullptr}, {"updated_at", "later"}}, std::nullopt, Json::object()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Rating r = Rating::fromJson(c.json);
        EXPECT_EQ(r.stars, c.stars);
        EXPECT_EQ(r.toJson(), c.written);
    }
    EXPECT_THROW(Rating::fromJson(Json{{"stars", "4"}}), FormatError);
    // A time of the wrong type is an error, while text that merely does not parse is dropped.
    EXPECT_THROW(Rating::fromJson(Json{{"created_at", 3}}), FormatError);
    // 1e300 does not fit an int, and in C++ converting such a value is undefined behaviour, so the
    // range has to be checked before the conversion.
    EXPECT_THROW(Rating::fromJson(Json{{"stars", 1e300}}), FormatError);
}

// ---- Tickets over the service double

using Tickets = test::ApiDouble;

TEST_F(Tickets, ListInEitherShapeAndWithoutASession) {
    // The second ticket has nothing but an id, so the "open" status expected for it further down
    // comes from the record's default.
    const Json list = Json::array({ticketWith(Json::array({kMessageA})), Json{{"id", 13}}});
    // Without a token the request routine refuses before sending.
    service.route("GET", QStringLiteral("/v1/ticket"), envelopeReply(0, "ok", list));
    Json answer = run(api.getSupportTickets());
    EXPECT_EQ(answer, (Json{{"code", 401}, {"message", "Authentication required"}, {"data", nullptr}}));
    // The route above would have answered with the list, so a count of zero shows that the 401 was
    // made locally, before anything was sent.
    EXPECT_EQ(requests("GET", "/v1/ticket"), 0);

    signIn();
    answer = run(api.getSupportTickets());
    EXPECT_EQ(answer["code"], 0);
    EXPECT_EQ(answer["message"], "Support tickets retrieved");
    // The size is asserted before the elements are indexed, because indexing past the end of a
    // constant JSON array is undefined.
    ASSERT_EQ(answer["data"].size(), 2u);
    EXPECT_EQ(answer["data"][0]["responses"][0]["txt"], "hello");
    EXPECT_EQ(answer["data"][1]["status"], "open");
    EXPECT_EQ(requestsOf("GET", "/v1/ticket").value(0).header("Authorization"), QByteArray("Bearer tok"));

    // The service may also wrap the list in an object under "tickets"; the result must be the same
    // as for the bare list.
    service.route("GET", QStringLiteral("/v1/ticket"), envelopeReply(0, "ok", Json{{"tickets", list}}));
    const Json wrapped = run(api.getSupportTickets());
    EXPECT_EQ(wrapped["data"].size(), 2u);
    EXPECT_EQ(wrapped["data"][0]["id"], answer["data"][0]["id"]);

    // A successful envelope without a list in it gives an empty array. A refusal gives null
    // instead, so callers can tell the two apart.
    for (const Json &data : {Json("none"), Json::object(), Json(nullptr)}) {
        service.route("GET", QStringLiteral("/v1/ticket"), envelopeReply(0, "ok", data));
        EXPECT_EQ(run(api.getSupportTickets())["data"], Json::array()) << data.dump();
    }
    // A ticket that does not read fails the whole answer, as the request routine's
    // failure; an empty refusal gets the method's own text.
    service.route("GET", QStringLiteral("/v1/ticket"), envelopeReply(0, "ok", Json::array({Json{{"id", "x"}}})));
    EXPECT_EQ(run(api.getSupportTickets())["code"], 500);
    service.route("GET", QStringLiteral("/v1/ticket"), envelopeReply(9, ""));
    // The service's own code, 9, is passed on, and the fixed text appears just because the refusal
    // came with an empty message.
    EXPECT_EQ(run(api.getSupportTickets()),
              (Json{{"code", 9}, {"message", "Failed to get support tickets"}, {"data", nullptr}}));
}

// Follows the difference between no tickets and no answer up to the provider: an empty optional
// means the load failed, and an optional holding an empty list means there are none. A screen that
// mixed them up would show a failed load as an empty thread list.
TEST_F(Tickets, AFailedLoadIsNotAnEmptyList) {
    signIn();
    ApiProvider &p = holder();
    service.route("GET", QStringLiteral("/v1/ticket"), envelopeReply(0, "ok", Json::array()));
    const auto empty = run(p.loadSupportTickets());
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());

    service.route("GET", QStringLiteral("/v1/ticket"), envelopeReply(0, "ok", Json::array({Json{{"id", 5}}})));
    const auto one = run(p.loadSupportTickets());
    ASSERT_TRUE(one && one->size() == 1);
    EXPECT_EQ((*one)[0]->at("id"), 5);
    // The loading flag must be down again once the call has finished.
    EXPECT_FALSE(p.isLoading());

    // A refusal: no list, and nothing for errorMessage.
    service.route("GET", QStringLiteral("/v1/ticket"), envelopeReply(3, "down"));
    EXPECT_FALSE(run(p.loadSupportTickets()).has_value());
    EXPECT_FALSE(p.errorMessage());

    // No answer within the guard's limit: no list, and the guard's text for the screen.
    timings.timings().guardedCall = 300ms;
    // The answer is held back for 1500 ms, five times the guard's 300 ms limit, so the timeout
    // comes first even on a slow machine.
    service.route("GET", QStringLiteral("/v1/ticket"), envelopeReply(0, "ok", Json::array()).afterHead(1500ms));
    const int before = notified;
    EXPECT_FALSE(run(p.loadSupportTickets()).has_value());
    EXPECT_EQ(p.errorMessage(), QStringLiteral("Request timed out. Please try again."));
    // Listeners must be told about the new error text. The check asks for at least one more
    // notification, since the exact count is not the point.
    EXPECT_GT(notified, before);
}

TEST_F(Tickets, SubmitAndReply) {
    signIn();
    ApiProvider &p = holder();
    service.route("POST", QStringLiteral("/v1/ticket"), envelopeReply(0, "ok", Json{{"id", 77}, {"subject", "S"}}));
    const JsonValue created = run(p.submitTicket(QStringLiteral("S"), QStringLiteral("Body")));
    ASSERT_TRUE(created);
    EXPECT_EQ(created->at("id"), 77);
    // The comparison covers the whole body, so an added field would fail it as well as a missing
    // one.
    EXPECT_EQ(bodyOf(requestsOf("POST", "/v1/ticket").value(0)), (Json{{"subject", "S"}, {"content", "Body"}}));

    // A refusal is raised with the text to show.
    struct Refusal {
        test::DoubleReply reply;
        const char *text;
    };
    // The service's message is shown when there is one, and the method's fixed text takes over
    // when it is empty.
    const Refusal refusals[] = {{envelopeReply(4, "Too many tickets"), "Too many tickets"},
                                {envelopeReply(4, ""), "Failed to submit support ticket"}};
    for (const Refusal &r : refusals) {
        service.route("POST", QStringLiteral("/v1/ticket"), r.reply);
        std::optional<QString> raised;
        // The exception is caught inside the coroutine and its text is handed out through raised.
        // The lambda has a name because its captures belong to the lambda object, which must
        // outlive the suspended coroutine.
        auto submit = [&]() -> QCoro::Task<void> {
            try {
                co_await p.submitTicket(QStringLiteral("S"), QStringLiteral("B"));
            } catch (const TicketSubmitError &e) {
                raised = QString::fromUtf8(e.what());
            }
        };
        test::spawn(submit);
        // The coroutine finishes later, so the test waits until the text has arrived. A submit
        // that raised nothing would end in a failed wait here, not in a passed test.
        ASSERT_TRUE(test::waitUntil([&] { return raised.has_value(); }));
        EXPECT_EQ(*raised, QString::fromLatin1(r.text));
    }

    // Replies: the PUT names the ticket; the answer is a success flag with the error.
    struct Reply {
        test::DoubleReply reply;
        Json result;
    };
    // A reply counts as accepted by its code alone: code 0 without data is a success too. The
    // "error" key appears only in refusals.
    const Reply replies[] = {
        {envelopeReply(0, "ok", Json{{"id", 12}}), Json{{"success", true}}},
        {envelopeReply(0, "ok"), Json{{"success", true}}},
        {envelopeReply(5, ""), Json{{"success", false}, {"error", "Failed to reply to ticket"}}},
        {envelopeReply(5, "Closed"), Json{{"success", false}, {"error", "Closed"}}},
    };
    for (const Reply &r : replies) {
        service.route("PUT", QStringLiteral("/v1/ticket/12"), r.reply);
        EXPECT_EQ(run(p.replyToTicket(12, QStringLiteral("thanks"))), r.result);
    }
    EXPECT_EQ(bodyOf(requestsOf("PUT", "/v1/ticket/12").value(0)), (Json{{"response", "thanks"}}));
    // Refusals travel in the returned answer and leave the holder's error text alone; the timeout
    // below is what sets it.
    EXPECT_FALSE(p.errorMessage());

    // A reply that outlasts the guard: its text in errorMessage and in the answer.
    timings.timings().guardedCall = 300ms;
    service.route("PUT", QStringLiteral("/v1/ticket/12"), envelopeReply(0, "ok").afterHead(1500ms));
    const Json late = run(p.replyToTicket(12, QStringLiteral("again")));
    // The timeout is reported in the same form as a refusal, so the caller needs no separate path
    // for it, and the text also goes to errorMessage.
    EXPECT_EQ(late, (Json{{"success", false}, {"error", "Request timed out. Please try again."}}));
    EXPECT_EQ(p.errorMessage(), QStringLiteral("Request timed out. Please try again."));
}

// The thread is sent as the text of an array, so this also follows its change of form: the loaded
// ticket has a real array, and that is what goes into the cache.
TEST_F(Tickets, LoadedTicketsKeepInTheCacheAndTheirTimesMoveTheMarks) {
    signIn();
    service.route("GET", QStringLiteral("/v1/ticket"),
                  envelopeReply(0, "ok", Json::array({ticketWith(Json::array({kMessageA, kMessageB}).dump())})));
    const auto tickets = run(holder().loadSupportTickets());
    ASSERT_TRUE(tickets && tickets->size() == 1);
    Json list = Json::array();
    // The loaded items are handles to JSON values, so each is dereferenced to put a plain value
    // into the list for the cache.
    for (const JsonValue &t : *tickets) list.push_back(*t);
    cache->setSupportTickets(list);

    // A later start reads the same tickets back from the store.
    AppCache next(cachePrefs, AppCache::RouteModeSink());
    // Loading is asynchronous, so the new cache has to finish it before its tickets are read. It
    // shares the preferences with the first cache and gets the list from there.
    ASSERT_TRUE(test::runTask(next.whenLoaded()));
    ASSERT_TRUE(next.cachedSupportTickets());
    const SupportTicket again = SupportTicket::fromJson(next.cachedSupportTickets()->at(0));
    // The stored ticket is read and written once more and must equal what was cached, so passing
    // through the cache changes neither values nor key order.
    EXPECT_EQ(again.toJson(), list[0]);
    ASSERT_EQ(again.responses->size(), 2u);

    // The written message times are marks the cache accepts, and only move forward.
    const QString id = QString::number(again.id);
    const QString first = QString::fromStdString(list[0]["responses"][0]["time"].get<std::string>());
    const QString last = QString::fromStdString(list[0]["responses"][1]["time"].get<std::string>());
    cache->markTicketSeen(id, last);
    // The marks are set in reverse order on purpose: 11:00 first, then 10:00. The earlier time
    // must be ignored, or messages already seen would count as new again.
    cache->markTicketSeen(id, first);
    EXPECT_EQ(cache->ticketLastSeen().value(id), last);
}

// ---- Ratings over the service double

using Ratings = test::ApiDouble;

TEST_F(Ratings, OnlyWhenSignedIn) {
    // Both routes are ready to answer with success, so the empty results below can come only from
    // the sign-in check and not from a missing reply.
    service.route("GET", QStringLiteral("/v1/review"), envelopeReply(0, "ok", Json{{"stars", 3}}));
    service.route("POST", QStringLiteral("/v1/review"), envelopeReply(0, "ok", Json{{"stars", 3}}));
    ApiProvider &p = holder();
    EXPECT_EQ(run(p.loadRating()), std::nullopt);
    EXPECT_FALSE(run(p.submitRating(3)));
    // A token without a user map is not signed in either.
    api.setToken(QStringLiteral("tok"));
    EXPECT_EQ(run(p.loadRating()), std::nullopt);
    // The two counts are added so that one check covers reading and submitting: neither may have
    // sent a request.
    EXPECT_EQ(requests("GET", "/v1/review") + requests("POST", "/v1/review"), 0);

    api.setToken(std::nullopt);
    const Json expected{{"code", 401}, {"status", "error"}, {"message", "Not authenticated"}, {"data", nullptr}};
    // With the token gone the API layer itself refuses, with the same answer for reading and
    // submitting. Rating answers carry a "status" key that the ticket answers do not have.
    EXPECT_EQ(run(api.getRating()), expected);
    EXPECT_EQ(run(api.submitRating(2)), expected);
    EXPECT_EQ(requests("GET", "/v1/review") + requests("POST", "/v1/review"), 0);
}

TEST_F(Ratings, ReadAndSubmit) {
    signIn();
    ApiProvider &p = holder();
    struct Read {
        const char *name;
        test::DoubleReply reply;
        std::optional<int> stars;
    };
    // At this level an absent rating, a refusal and an unreadable value all become nullopt, so the
    // caller cannot tell them apart.
    const Read reads[] = {
        {"real stars", envelopeReply(0, "ok", Json{{"stars", 4.0}}), 4},
        {"no data", envelopeReply(0, "ok"), std::nullopt},
        {"no stars", envelopeReply(0, "ok", Json{{"created_at", "2024-05-01T10:00:00Z"}}), std::nullopt},
        {"refused", envelopeReply(3, "no"), std::nullopt},
        {"bad stars", envelopeReply(0, "ok", Json{{"stars", "four"}}), std::nullopt},
    };
    for (const Read &r : reads) {
        SCOPED_TRACE(r.name);
        service.route("GET", QStringLiteral("/v1/review"), r.reply);
        EXPECT_EQ(run(p.loadRating()), r.stars);
    }

    // The envelope's message is empty, yet the answer has a full text: the API method supplies its
    // own and adds the status.
    service.route("GET", QStringLiteral("/v1/review"), envelopeReply(0, "", Json{{"stars", 2}}));
    EXPECT_EQ(run(api.getRating()), (Json{{"code", 0},
                                            {"status", "success"},
                                            {"message", "Rating retrieved successfully"},
                                            {"data", {{"stars", 2}}}}));
    service.route("GET", QStringLiteral("/v1/review"), envelopeReply(8, ""));
    EXPECT_EQ(run(api.getRating()),
              (Json{{"code", 8}, {"status", "error"}, {"message", "Failed to get rating"}, {"data", nullptr}}));

    service.route("POST", QStringLiteral("/v1/review"), envelopeReply(0, "ok", Json{{"stars", 5}}));
    EXPECT_TRUE(run(p.submitRating(5)));
    EXPECT_EQ(bodyOf(requestsOf("POST", "/v1/review").value(0)), (Json{{"stars", 5}}));
    // The service said "ok", but the method's own text is returned, so on success the service's
    // message is not passed on.
    EXPECT_EQ(run(api.submitRating(5))["message"], "Rating submitted successfully");
    service.route("POST", QStringLiteral("/v1/review"), envelopeReply(6, ""));
    // The provider reduces a refusal to false; the reason is visible only in the API answer
    // checked next.
    EXPECT_FALSE(run(p.submitRating(1)));
    EXPECT_EQ(run(api.submitRating(1))["message"], "Failed to submit rating");
    // Nothing of this reaches the holder's error text.
    EXPECT_FALSE(p.errorMessage());
}

}  // namespace
}  // namespace orvo
