/*
 * Follows legal documents from the server's JSON to the stored copy. The record tests cover
 * parsing, the written map form and the filter that drops documents lacking a text. The facade
 * tests then answer the public endpoint with prepared bodies and check two layers: the API call,
 * which reports a code, a message and data, and the provider's sync, which stores a complete
 * document and otherwise falls back to the copy in the cache.
 */
#include "app/service/api/legal_document.h"
#include "app/service/core/outside_json.h"
#include "app/service/api/user_profile.h"
#include "tests/service/api_double.h"
#include "tests/support/log_capture.h"

namespace orvo {
namespace {

using test::envelope;
using test::Json;
using namespace std::chrono_literals;

// Builds the server's form of a document. The two times are written differently but mean the same
// moment: created_at has no zone and is read as UTC, and 05:04:05+02:00 is 03:04:05 UTC.
Json document(const char *hash, const char *agreement = "The agreement", const char *policy = "The policy") {
    return Json{{"id", 3},
                {"hash", hash},
                {"user_agreement", agreement},
                {"privacy_policy", policy},
                {"created_at", "2024-01-02T03:04:05"},
                {"updated_at", "2024-01-02T05:04:05+02:00"}};
}

// ---- The record

TEST(LegalRecord, MapFormHasTheSixKeysWithUtcTimes) {
    // Compares the dumped text, so the order of the keys is checked along with their values.
    EXPECT_EQ(LegalDocument::fromJson(document("h1")).toJson().dump(),
              R"({"id":3,"hash":"h1","user_agreement":"The agreement","privacy_policy":"The policy",)"
              R"("created_at":"2024-01-02T03:04:05Z","updated_at":"2024-01-02T03:04:05Z"})");

    // A missing created_at becomes the current time; the second of slack allows for rounding.
    const QDateTime before = nowUtc().addSecs(-1);
    // The id is passed through as whatever JSON it is, even an object, while a null or missing
    // text becomes an empty string.
    const LegalDocument bare = LegalDocument::fromJson(Json{{"id", Json{{"v", 1}}}, {"hash", nullptr}});
    EXPECT_EQ(bare.toJson()["id"], (Json{{"v", 1}}));
    EXPECT_EQ(bare.hash, QString());
    EXPECT_EQ(bare.userAgreement, QString());
    EXPECT_GE(bare.createdAt, before);
    EXPECT_TRUE(LegalDocument::fromJson(Json::object()).toJson()["id"].is_null());

    // Null and absent are accepted, but a value of the wrong type is not. Each entry has a single
    // defect, and the last isn't an object at all.
    for (const Json &bad : {Json{{"hash", 1}}, Json{{"user_agreement", Json::array()}}, Json{{"privacy_policy", true}},
                            Json{{"created_at", "soon"}}, Json{{"updated_at", 12}}, Json("text")}) {
        EXPECT_THROW(LegalDocument::fromJson(bad), FormatError) << bad.dump();
    }
}

TEST(LegalRecord, OnlyDocumentsWithBothTextsCount) {
    // Only "a" and "d" survive. The others have a blank agreement, a blank policy, no policy, a
    // policy that is a number, or are no object. Spaces and line breaks alone count as blank, yet
    // the texts that are kept aren't trimmed.
    const Json list = Json::array({document("a"), document("b", " \n\t", "policy"), document("c", "agreement", "  \r\n "),
                                   Json{{"user_agreement", "x"}}, Json{{"user_agreement", "x"}, {"privacy_policy", 1}},
                                   "text", document("d", "  padded  ", "kept as is ")});
    std::vector<Json> kept;
    for (const JsonValue &doc : completeLegalDocuments(list)) kept.push_back(*doc);
    EXPECT_EQ(kept, (std::vector<Json>{document("a"), document("d", "  padded  ", "kept as is ")}));
    // A document outside a list yields nothing, even when it is complete.
    EXPECT_TRUE(completeLegalDocuments(document("a")).empty());
}

// ---- Facade

struct Legal : test::AccountDouble {
    test::LogCapture log;

    // Copies the documents out of their handles so that the tests compare contents.
    std::vector<Json> sync() {
        std::vector<Json> out;
        for (const JsonValue &doc : run(provider->syncLegalDocuments())) out.push_back(*doc);
        return out;
    }
    // Keeps "nothing stored" apart from a stored list that is empty.
    std::optional<Json> stored() const {
        const AppCache::Json list = cache->loadLegalDocuments();
        return list ? std::optional<Json>(*list) : std::nullopt;
    }
};

TEST_F(Legal, TheDocumentIsTheSingleOneOrTheFirstOfTheList) {
    const Json mapForm = LegalDocument::fromJson(document("first")).toJson();
    struct Case {
        const char *name;
        QByteArray body;
        Json out;
    };
    // A list is reduced to its first entry: the second, with a number as hash, would fail to parse
    // if it were read. A success without data keeps code 0 but gets a failure message and null
    // data, so callers can't go by the code alone.
    const Case cases[] = {
        {"legal", envelope(0, "ok", Json{{"legal", document("first")}}),
         Json{{"code", 0}, {"message", "Legal documents retrieved"}, {"data", {{"legals", Json::array({mapForm})}}}}},
        {"first of legals", envelope(0, "ok", Json{{"legals", Json::array({document("first"), Json{{"hash", 5}}})}}),
         Json{{"code", 0}, {"message", "Legal documents retrieved"}, {"data", {{"legals", Json::array({mapForm})}}}}},
        {"neither", envelope(0, "ok", Json{{"legals", Json::array()}}),
         Json{{"code", 500}, {"message", "Unexpected error: No legal document found"}, {"data", nullptr}}},
        {"data of the wrong shape", envelope(0, "ok", Json::array({document("first")})),
         Json{{"code", 500}, {"message", "Invalid response format from server"}, {"data", nullptr}}},
        {"no data", envelope(0, ""), Json{{"code", 0}, {"message", "Failed to get legal documents"}, {"data", nullptr}}},
        {"refused", envelope(451, "unavailable"), Json{{"code", 451}, {"message", "unavailable"}, {"data", nullptr}}},
    };
    for (const Case &c : cases) {
        answer("GET", "/v1/public/legal", c.body);
        EXPECT_EQ(run(api.getLegalDocuments()), c.out) << c.name;
    }
    // Public: no session is asked for or sent.
    signIn();
    // Called while signed in, when a session is there to be sent; without one, the missing header
    // would prove nothing.
    run(api.getLegalDocuments());
    EXPECT_FALSE(service.requestsTo("/v1/public/legal").last().hasHeader("Authorization"));
}

TEST_F(Legal, ACompleteDocumentIsStoredAndAnswered) {
    answer("GET", "/v1/public/legal", envelope(0, "ok", Json{{"legal", document("h1")}}));
    const Json mapForm = LegalDocument::fromJson(document("h1")).toJson();
    EXPECT_EQ(sync(), std::vector<Json>{mapForm});
    // What is stored is the map form with times in UTC, not the server's own text.
    EXPECT_EQ(stored(), Json::array({mapForm}));
    // The hash is also kept under a key of its own, beside the list.
    EXPECT_EQ(cachePrefs.getString(QStringLiteral("hestral.orvovpn.v1.legal_documents_hash")), QStringLiteral("h1"));

    // A later complete document replaces the stored copy.
    answer("GET", "/v1/public/legal", envelope(0, "ok", Json{{"legal", document("h2")}}));
    EXPECT_EQ(sync()[0]["hash"], "h2");
    EXPECT_EQ((*stored())[0]["hash"], "h2");
}

TEST_F(Legal, AnIncompleteOrMissingDocumentFallsBackToTheStoredCopy) {
    // No stored copy and no service: nothing.
    service.route("GET", QStringLiteral("/v1/public/legal"), test::DoubleReply::close());
    // A dropped connection is tried again after a pause; 1 ms keeps those pauses from slowing the
    // test.
    timings.timings().retryPauseStep = 1ms;
    EXPECT_TRUE(sync().empty());
    EXPECT_TRUE(log.contains(QStringLiteral("Failed to sync legal documents: FormatException: Network error")));

    const Json kept = LegalDocument::fromJson(document("kept")).toJson();
    // Written straight to the cache, so the fallback has a copy that no earlier sync produced.
    ASSERT_TRUE(cache->saveLegalDocuments(Json::array({kept})));
    struct Case {
        const char *name;
        QByteArray body;
        const char *logLine;
    };
    // The log line repeats the message of the API result. For the blank policy that is the success
    // text, since the call itself succeeded and the document was rejected only afterwards.
    const Case cases[] = {
        {"a blank policy", envelope(0, "ok", Json{{"legal", document("new", "agreement", " \n \n")}}),
         "Failed to sync legal documents: FormatException: Legal documents retrieved"},
        {"a refusal", envelope(503, "maintenance"), "Failed to sync legal documents: FormatException: maintenance"},
        {"no document", envelope(0, "ok", Json::object()),
         "Failed to sync legal documents: FormatException: Unexpected error: No legal document found"},
    };
    for (const Case &c : cases) {
        // Without this, a line logged by an earlier row could satisfy the check.
        log.clear();
        answer("GET", "/v1/public/legal", c.body);
        EXPECT_EQ(sync(), std::vector<Json>{kept}) << c.name;
        // A failed sync must leave the stored copy as it was, or the next fallback would have
        // nothing to give.
        EXPECT_EQ(stored(), Json::array({kept})) << c.name;
        EXPECT_TRUE(log.contains(QString::fromLatin1(c.logLine))) << c.name << "\n" << log.all().toStdString();
    }
}

TEST_F(Legal, CallersDuringASyncShareIt) {
    // The 300 ms delay keeps the first sync open while the second caller arrives.
    answer("GET", "/v1/public/legal", envelope(0, "ok", Json{{"legal", document("h1")}}), 300ms);
    std::optional<std::vector<JsonValue>> first, second;
    test::spawn([&]() -> QCoro::Task<void> { first = co_await provider->syncLegalDocuments(); });
    test::spawn([&]() -> QCoro::Task<void> { second = co_await provider->syncLegalDocuments(); });
    ASSERT_TRUE(test::waitUntil([&] { return first && second; }));
    EXPECT_EQ(requestsTo("/v1/public/legal"), 1);
    ASSERT_EQ(first->size(), 1u);
    EXPECT_EQ(*first, *second);
    // Once it ended, the next call syncs again.
    sync();
    EXPECT_EQ(requestsTo("/v1/public/legal"), 2);
}

}  // namespace
}  // namespace orvo
