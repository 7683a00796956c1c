/*
 * Checks how discovery turns seeds, which are base64 host labels, into endpoint URLs, picks one
 * that answers with a proper key, and keeps the choice across starts. The seed, key response and
 * override rules are tested on direct calls. Verification runs against a service double that tells
 * endpoints apart by host, and the restore tests share one preferences file per test. Many tests
 * also pin the run log, so the wording and number of its lines matter as much as the returned
 * values.
 */
#include "app/service/discovery/endpoint_discovery.h"
#include "app/service/storage/preferences.h"
#include "tests/support/log_capture.h"
#include "tests/support/run_task.h"
#include "tests/support/scoped_timings.h"
#include "tests/support/service_double.h"
#include "tests/support/test_certificates.h"
#include "tests/support/temp_dir.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QRegularExpression>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace orvo {
namespace {

// Takes raw bytes rather than text, so a test can also wrap malformed UTF-8. "alpha" becomes
// "YWxwaGE=".
QString seedOf(const QByteArray &label) { return QString::fromLatin1(label.toBase64()); }

// Leaves the fallback seeds empty; a test that needs them fills them in on its own copy.
EndpointSettings testSettings(QString overrideText = {}) {
    return {QStringLiteral("api"), QStringLiteral("orvo.test"), {}, std::move(overrideText)};
}

// A seed passes only if it is strict base64 and decodes to one host label. The length rows sit on
// either side of the 63-character DNS label limit. The padding rows are near misses of good seeds:
// "LQ==" is the hyphen accepted above, and "YWJj" is "abc", so one missing or extra character
// alone must cause the refusal.
TEST(EndpointSeedTest, Validity) {
    struct Case {
        QString seed;
        bool valid;
        const char *why;
    };
    const Case cases[] = {
        {seedOf("alpha"), true, "a plain label"},
        {seedOf("-"), true, "a hyphen alone"},
        {seedOf(QByteArray(63, 'a')), true, "63 characters"},
        {seedOf(QByteArray(64, 'a')), false, "64 characters"},
        {seedOf("a.b"), false, "a dot"},
        {seedOf("a_b"), false, "an underscore"},
        {seedOf("\xc3\x28"), false, "malformed UTF-8"},
        {seedOf("caf\xc3\xa9"), false, "well-formed UTF-8 outside the label alphabet"},
        {QStringLiteral("LQ"), false, "missing padding"},
        {QStringLiteral("YWJj="), false, "a length that is not a multiple of four"},
        {QStringLiteral("YW=j"), false, "padding inside"},
        {QStringLiteral("!!!!"), false, "not base64"},
        {QStringLiteral(" YWJj"), false, "not trimmed"},
        {QStringLiteral("YWJj\u00e9"), false, "a non-ASCII character"},
        {QString(), false, "empty"},
    };
    // The reason is printed on failure because the loop would otherwise not show which row broke.
    for (const Case &c : cases) EXPECT_EQ(EndpointDiscovery::isValidSeed(c.seed), c.valid) << c.why;
}

// Building a URL asks less of a seed than isValidSeed does: it has to decode to text, but need not
// be a proper label. The stricter check has to come before any request is sent.
TEST(EndpointSeedTest, EndpointFormAndCandidates) {
    test::LogCapture log;
    EndpointDiscovery discovery(testSettings());
    EXPECT_EQ(discovery.seedToEndpoint(seedOf("alpha")), QStringLiteral("https://api.alpha.orvo.test/v1"));
    // Decodable but not a label: a URL still (it is never verified).
    EXPECT_EQ(discovery.seedToEndpoint(seedOf("a.b")), QStringLiteral("https://api.a.b.orvo.test/v1"));
    // Valid base64 around broken text: 0xC3 opens a two-byte UTF-8 sequence and 0x28 cannot
    // continue it. The next seed already fails at the base64 stage.
    EXPECT_EQ(discovery.seedToEndpoint(seedOf("\xc3\x28")), std::nullopt);
    EXPECT_EQ(discovery.seedToEndpoint(QStringLiteral("@@@@")), std::nullopt);

    // The bad seed stands in the middle to show that it is skipped without ending the loop or
    // disturbing the order of the seeds around it.
    const auto candidates = discovery.candidatesFromSeeds({seedOf("beta"), QStringLiteral("@@@@"), seedOf("alpha")});
    ASSERT_EQ(candidates.size(), 2);
    EXPECT_EQ(candidates[0], (EndpointCandidate{seedOf("beta"), QStringLiteral("https://api.beta.orvo.test/v1")}));
    EXPECT_EQ(candidates[1].seed, seedOf("alpha"));
    EXPECT_EQ(log.count(QStringLiteral("[Step 6/7] Skipping undecodable seed")), 1);
    // The skipped seed accounts for the only line; seeds that convert add nothing to the run log.
    EXPECT_EQ(discovery.runLog().size(), 1);

    EndpointSettings withFallbacks = testSettings();
    // Fallback candidates come from the settings in listed order, so index 2 has to be "three".
    withFallbacks.fallbackSeeds = {seedOf("one"), seedOf("two"), seedOf("three")};
    EndpointDiscovery fallback(withFallbacks);
    const auto f = fallback.fallbackCandidates();
    ASSERT_EQ(f.size(), 3);
    EXPECT_EQ(f[2].url, QStringLiteral("https://api.three.orvo.test/v1"));
}

// Acceptance needs status 200 exactly, a numeric code of 0, a string message and a data object
// holding a non-null id and key. The second row marks how loose the rest is: an empty message, a
// numeric id and an object as key still pass. A 201 with a perfect body does not.
TEST(KeyResponseTest, Acceptance) {
    struct Case {
        int status;
        const char *body;
        bool ok;
    };
    const Case cases[] = {
        {200, R"({"code":0,"message":"ok","data":{"id":"k1","key":"AAAA"}})", true},
        {200, R"({"code":0,"message":"","data":{"id":1,"key":{}}})", true},
        {201, R"({"code":0,"message":"ok","data":{"id":"k1","key":"AAAA"}})", false},
        {500, R"({"code":0,"message":"ok","data":{"id":"k1","key":"AAAA"}})", false},
        {200, R"({"code":1,"message":"ok","data":{"id":"k1","key":"AAAA"}})", false},
        {200, R"({"code":"0","message":"ok","data":{"id":"k1","key":"AAAA"}})", false},
        {200, R"({"message":"ok","data":{"id":"k1","key":"AAAA"}})", false},
        {200, R"({"code":0,"message":null,"data":{"id":"k1","key":"AAAA"}})", false},
        {200, R"({"code":0,"data":{"id":"k1","key":"AAAA"}})", false},
        {200, R"({"code":0,"message":"ok","data":{"id":"k1"}})", false},
        {200, R"({"code":0,"message":"ok","data":{"id":null,"key":"AAAA"}})", false},
        {200, R"({"code":0,"message":"ok","data":["k1"]})", false},
        {200, R"([{"code":0}])", false},
    };
    // The parser throws on malformed text, so each body here must be well-formed JSON. A reply
    // that is not JSON at all is covered by the HTML route in the verification test.
    for (const Case &c : cases)
        EXPECT_EQ(EndpointDiscovery::isValidKeyResponse(c.status, nlohmann::ordered_json::parse(c.body)), c.ok)
            << c.status << " " << c.body;
}

const QByteArray kGoodKey = R"({"code":0,"message":"ok","data":{"id":"k1","key":"AAAA"}})";

// The double is declared before the discovery object and so outlives it on teardown. It has to be
// installed before the first request, and a failed assertion in SetUp keeps the test body from
// running against a double that did not start.
struct DiscoveryFixture : ::testing::Test {
    test::ServiceDouble service;
    EndpointDiscovery discovery{testSettings()};
    void SetUp() override {
        ASSERT_TRUE(service.error().isEmpty()) << service.error().toStdString();
        service.install();
    }
    // Calling value() on an empty result throws, so a run that yields no answer fails the test
    // instead of passing for a refused endpoint.
    bool verify(const QString &url) { return test::runTask(discovery.verifyEndpoint(url), 20s).value(); }
};

// Each host differs from the good one in a single respect, so a wrong result points to the check
// that let it through or refused it.
TEST_F(DiscoveryFixture, VerificationAcceptsOnlyAGoodKeyAnswer) {
    test::ScopedTimings timings{Timings()};
    // Must stay below the 5 s delay of the slow host, or that host's good answer would arrive in
    // time and be accepted.
    timings.timings().discoveryRequest = 3000ms;
    const QString key = QStringLiteral("/v1/ed25519.pub");
    // The path is the same for all hosts, so the host name alone selects the reply.
    service.route("GET", key, test::DoubleReply::json(kGoodKey), QStringLiteral("api.good.orvo.test"));
    service.route("GET", key, test::DoubleReply::json(kGoodKey, 404), QStringLiteral("api.status.orvo.test"));
    service.route("GET", key, test::DoubleReply::text("<html>", "text/html"), QStringLiteral("api.html.orvo.test"));
    service.route("GET", key, test::DoubleReply::json(R"({"code":0,"message":null,"data":{"id":"k1","key":"A"}})"),
                  QStringLiteral("api.nullmsg.orvo.test"));
    service.route("GET", key, test::DoubleReply::json(R"({"code":0,"message":"ok","data":{"id":"k1"}})"),
                  QStringLiteral("api.nokey.orvo.test"));
    service.route("GET", key, test::DoubleReply::json(kGoodKey).afterHead(5s), QStringLiteral("api.slow.orvo.test"));
    // A valid answer padded past 64 KiB is not read to its end.
    QByteArray padded = kGoodKey;
    // Index 1 lies just behind the opening brace, so the body remains valid JSON with its required
    // fields intact. The filler is 70 * 1024 = 71680 bytes, above the 65536 of 64 KiB, which
    // leaves size as the only ground for refusal.
    padded.insert(1, "\"pad\":\"" + QByteArray(70 * 1024, 'x') + "\",");
    service.route("GET", key, test::DoubleReply::json(padded), QStringLiteral("api.huge.orvo.test"));

    struct Case {
        const char *host;
        bool ok;
    };
    const Case cases[] = {{"good", true},  {"status", false}, {"html", false}, {"nullmsg", false},
                          {"nokey", false}, {"slow", false},   {"huge", false}};
    // Certificates are made by the openssl tool on first use; make them before the clock
    // runs, so a loaded machine cannot turn a good answer into a time-out.
    for (const Case &c : cases)
        test::TestCertificates::shared().serverIdentity({QStringLiteral("api.%1.orvo.test").arg(QLatin1String(c.host))});
    for (const Case &c : cases)
        EXPECT_EQ(verify(QStringLiteral("https://api.%1.orvo.test/v1").arg(QLatin1String(c.host))), c.ok) << c.host;

    // The key request carries none of the API's own headers.
    const auto seen = service.requestsTo("/v1/ed25519.pub");
    // Has to be fatal, since the next line indexes the first request.
    ASSERT_FALSE(seen.isEmpty());
    for (const char *h : {"Authorization", "X-Room-Id", "X-Platform", "X-Route-Mode"}) EXPECT_FALSE(seen[0].hasHeader(h)) << h;
}

// List position decides, not speed: a later candidate that has already verified must wait until
// those listed before it have failed.
TEST_F(DiscoveryFixture, TheEarliestListedCandidateThatVerifiesWins) {
    struct Case {
        bool alphaVerifies;
        const char *winner;
    };
    // With alpha failing, beta fails too and gamma wins on the answer it gave long before. With
    // alpha verifying, alpha wins although it answers last.
    const Case cases[] = {{false, "gamma"}, {true, "alpha"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.winner);
        // Both rounds use the same discovery object. Without this the second round would see six
        // lines instead of three.
        discovery.clearRunLog();
        const QString key = QStringLiteral("/v1/ed25519.pub");
        // gamma answers first and well, beta fails next, alpha decides last.
        service.route("GET", key, test::DoubleReply::json(kGoodKey).afterHead(100ms), QStringLiteral("api.gamma.orvo.test"));
        // Delays of 100, 400 and 900 ms keep the answers well apart, so the order of the log lines
        // below is predictable.
        service.route("GET", key, test::DoubleReply::json("{}", 503).afterHead(400ms), QStringLiteral("api.beta.orvo.test"));
        // The second round routes this host again, and its result depends on the new reply taking
        // the place of the earlier 503.
        service.route("GET", key,
                      c.alphaVerifies ? test::DoubleReply::json(kGoodKey).afterHead(900ms)
                                      : test::DoubleReply::json("{}", 503).afterHead(900ms),
                      QStringLiteral("api.alpha.orvo.test"));
        const auto candidates = discovery.candidatesFromSeeds({seedOf("alpha"), seedOf("beta"), seedOf("gamma")});
        QElapsedTimer clock;
        clock.start();
        const auto winner = test::runTask(discovery.verifyInOrder(candidates), 20s).value();
        ASSERT_TRUE(winner.has_value());
        EXPECT_EQ(winner->seed, seedOf(c.winner));
        EXPECT_GE(clock.elapsed(), 900);  // not decided before alpha answered
        const QStringList lines = discovery.runLog();
        // The lines follow the order of answers, the reverse of the list order. That also shows
        // the requests overlap: sent one after another, alpha's line would come first.
        ASSERT_EQ(lines.size(), 3) << lines.join('\n').toStdString();
        // Compares the end only, because each line starts with a time stamp.
        EXPECT_TRUE(lines[0].endsWith(QStringLiteral("[Step 7/7] %1 -> verified").arg(seedOf("gamma"))));
        EXPECT_TRUE(lines[1].endsWith(QStringLiteral("[Step 7/7] %1 -> failed").arg(seedOf("beta"))));
        EXPECT_TRUE(lines[2].endsWith(QStringLiteral("[Step 7/7] %1 -> %2")
                                          .arg(seedOf("alpha"), c.alphaVerifies ? QStringLiteral("verified")
                                                                                : QStringLiteral("failed"))));
    }
}

// The request count at the end covers both runs, so it also proves that the empty list contacted
// nobody.
TEST_F(DiscoveryFixture, NoneVerifiesOrNoneListedAndMalformedLabelsAreNeverContacted) {
    service.route("GET", QStringLiteral("/v1/ed25519.pub"), test::DoubleReply::json("{}", 503));
    EXPECT_EQ(test::runTask(discovery.verifyInOrder({}), 5s).value(), std::nullopt);
    auto candidates = discovery.candidatesFromSeeds({seedOf("alpha"), seedOf("evil.example#")});
    ASSERT_EQ(candidates.size(), 2);
    EXPECT_EQ(test::runTask(discovery.verifyInOrder(candidates), 20s).value(), std::nullopt);
    const auto seen = service.requests();
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].host, QStringLiteral("api.alpha.orvo.test"));
}

// An accepted override is trimmed, loses its trailing slash and gains "/v1" unless the path
// already ends in it, so ":8443/base" becomes ":8443/base/v1". Queries, fragments, user
// information and a missing scheme or host are refused as malformed, while plain HTTP has its own
// message.
TEST(EndpointOverrideTest, Rules) {
    struct Case {
        const char *text;
        const char *expected;  // nullptr: rejected
        const char *logPart;
    };
    const Case cases[] = {
        {"", nullptr, nullptr},
        {"   ", nullptr, nullptr},
        {"https://api.example.test", "https://api.example.test/v1", nullptr},
        {"  https://api.example.test/  ", "https://api.example.test/v1", nullptr},
        {"https://api.example.test/v1", "https://api.example.test/v1", nullptr},
        {"https://api.example.test/v1/", "https://api.example.test/v1", nullptr},
        {"https://api.example.test:8443/base", "https://api.example.test:8443/base/v1", nullptr},
        {"https://api.example.test/v1?x=1", nullptr, "Rejected malformed OrvoVPN API endpoint"},
        {"https://api.example.test/v1#top", nullptr, "Rejected malformed OrvoVPN API endpoint"},
        {"https://user:pw@api.example.test", nullptr, "Rejected malformed OrvoVPN API endpoint"},
        {"api.example.test", nullptr, "Rejected malformed OrvoVPN API endpoint"},
        {"https://", nullptr, "Rejected malformed OrvoVPN API endpoint"},
        {"http://api.example.test", nullptr,
         "Rejected insecure OrvoVPN API endpoint; HTTPS is required outside local debug development"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EndpointDiscovery discovery(testSettings(QString::fromLatin1(c.text)));
        const auto url = discovery.configuredEndpoint();
        EXPECT_EQ(url, c.expected ? std::optional<QString>(QString::fromLatin1(c.expected)) : std::nullopt);
        // No expected message means the log must stay empty: a blank override counts as none
        // given, not as a mistake to report.
        if (c.logPart) {
            ASSERT_EQ(discovery.runLog().size(), 1);
            EXPECT_TRUE(discovery.runLog()[0].endsWith(QLatin1String(c.logPart))) << discovery.runLog()[0].toStdString();
        } else {
            EXPECT_TRUE(discovery.runLog().isEmpty());
        }
    }
}

// The directory must be declared first, because the path of the preferences file is taken from it;
// it is also destroyed last.
struct RestoreFixture : ::testing::Test {
    test::TempDir dir;
    IniPreferences prefs{dir.filePath(QStringLiteral("preferences.ini"))};
};

TEST_F(RestoreFixture, FromTheStoredSeedOrTheOverride) {
    // Stored for all rows, so the override rows show that the override takes precedence over a
    // usable seed.
    prefs.setString(EndpointDiscovery::kStoredEndpointKey, seedOf("beta"));
    struct Case {
        const char *overrideText;
        const char *endpoint;  // nullptr: none
        bool offline;
        std::optional<NetworkStatus> published;
    };
    // A refused override does not fall back to the stored seed: the last two rows end offline with
    // no endpoint, although "beta" would have worked.
    const Case cases[] = {
        {"", "https://api.beta.orvo.test/v1", false, NetworkStatus::connected},
        {"https://fixed.example.test/", "https://fixed.example.test/v1", false, NetworkStatus::connected},
        {"http://fixed.example.test", nullptr, true, NetworkStatus::offline},
        {"https://fixed.example.test?q", nullptr, true, NetworkStatus::offline},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.overrideText);
        EndpointDiscovery discovery(testSettings(QString::fromLatin1(c.overrideText)));
        std::optional<NetworkStatus> published;
        // Connected before initialize, which is when the status is sent. The optional keeps "no
        // signal" distinct from any status value.
        QObject::connect(&discovery, &EndpointDiscovery::statusChanged, [&](NetworkStatus s) { published = s; });
        ASSERT_TRUE(test::runTask(discovery.initialize(prefs)));
        EXPECT_EQ(discovery.currentEndpoint(), c.endpoint ? std::optional<QString>(QString::fromLatin1(c.endpoint)) : std::nullopt);
        EXPECT_EQ(discovery.isOffline(), c.offline);
        EXPECT_EQ(discovery.needsStartup(), c.endpoint == nullptr || c.offline);
        EXPECT_EQ(published, c.published);
    }
}

// A bad stored seed ends in the same state as an empty store, with the key removed so that it is
// not met again on the next start.
TEST_F(RestoreFixture, AMissingOrInvalidSeedIsTreatedAsAbsent) {
    struct Case {
        const char *why;
        std::optional<QString> stored;
    };
    const Case cases[] = {
        {"nothing stored", std::nullopt},
        {"not base64", QStringLiteral("@@@@")},
        // Decodes to a URL whose host is evil.test: the label would choose the host.
        {"a label with user information", seedOf("x@evil.test#")},
        {"a label with a dot", seedOf("a.b")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        // The rows share one preferences file, so each sets or clears the key itself instead of
        // relying on what the previous row left.
        if (c.stored) prefs.setString(EndpointDiscovery::kStoredEndpointKey, *c.stored);
        else prefs.remove(EndpointDiscovery::kStoredEndpointKey);
        EndpointDiscovery discovery(testSettings());
        bool published = false;
        QObject::connect(&discovery, &EndpointDiscovery::statusChanged, [&] { published = true; });
        test::runTask(discovery.initialize(prefs));
        EXPECT_FALSE(discovery.hasEndpoint());
        // Differs from a refused override, which publishes offline: here no status is sent and
        // only needsStartup tells the caller to act.
        EXPECT_FALSE(published);
        EXPECT_TRUE(discovery.needsStartup());
        EXPECT_FALSE(prefs.contains(EndpointDiscovery::kStoredEndpointKey));
        // Dropping a stored seed leaves one line, while finding nothing stored is normal and
        // leaves none.
        EXPECT_EQ(discovery.runLog().size(), c.stored ? 1 : 0);
    }
}

// Fails string writes only; reads and removal still work, so initialize succeeds and the error
// appears at the save.
class FailingPreferences : public IniPreferences {
public:
    using IniPreferences::IniPreferences;
    bool setString(const QString &, const QString &) override { return false; }
};

// Storing the seed lets a later start rebuild the URL from its own settings and apply the label
// check again.
TEST_F(RestoreFixture, SaveStoresTheSeedNotTheUrl) {
    EndpointDiscovery discovery(testSettings());
    // Hands over the preferences that saveEndpoint writes to, since that call takes none itself;
    // it has to come first.
    test::runTask(discovery.initialize(prefs));
    ASSERT_TRUE(test::runTask(discovery.saveEndpoint(seedOf("gamma"), QStringLiteral("https://api.gamma.orvo.test/v1"))));
    EXPECT_EQ(prefs.getString(EndpointDiscovery::kStoredEndpointKey), seedOf("gamma"));
    EXPECT_EQ(discovery.currentEndpoint(), QStringLiteral("https://api.gamma.orvo.test/v1"));

    // A separate file, because the first one now holds "gamma": the second object would restore it
    // and the final check for no endpoint could not hold.
    FailingPreferences failing(dir.filePath(QStringLiteral("other.ini")));
    EndpointDiscovery other(testSettings());
    test::runTask(other.initialize(failing));
    // The exception is caught inside the coroutine and turned into a plain false for runTask. The
    // lambda is a named variable because its captures live in the lambda object, which must exist
    // until the task has finished.
    auto attempt = [&]() -> QCoro::Task<bool> {
        try {
            co_await other.saveEndpoint(seedOf("gamma"), QStringLiteral("https://api.gamma.orvo.test/v1"));
        } catch (const StorageError &) {
            co_return false;
        }
        co_return true;
    };
    EXPECT_EQ(test::runTask(attempt()), std::optional<bool>(false));
    // An endpoint that could not be stored is not adopted for the running session either.
    EXPECT_FALSE(other.hasEndpoint());
}

// The text forms are compared in full, so renaming an enum value or its printed form breaks these
// checks.
TEST(DiscoveryStateTest, FailuresAndTextForms) {
    test::LogCapture log;
    EndpointDiscovery discovery(testSettings());
    EXPECT_FALSE(discovery.lastFailure());
    discovery.recordFailure(DiscoveryFailureReason::noNetwork, std::nullopt);
    // A failure without detail prints the word "null" rather than an empty string.
    EXPECT_EQ(discovery.lastFailure()->toString(), QStringLiteral("DiscoveryFailure(reason: DiscoveryFailureReason.noNetwork, detail: null)"));
    discovery.recordFailure(DiscoveryFailureReason::serverUnreachable, QStringLiteral("Request timeout after 4 attempts"));
    // The second failure replaces the first; only the latest is kept.
    EXPECT_EQ(discovery.lastFailure(), (DiscoveryFailure{DiscoveryFailureReason::serverUnreachable,
                                                         QStringLiteral("Request timeout after 4 attempts")}));
    EXPECT_TRUE(log.contains(QStringLiteral(
        "API call failure recorded: DiscoveryFailureReason.serverUnreachable - Request timeout after 4 attempts")));
    discovery.clearLastFailure();
    EXPECT_FALSE(discovery.lastFailure());

    EXPECT_EQ(textForm(DiscoveryFailureReason::cloudflareBlocked), QStringLiteral("DiscoveryFailureReason.cloudflareBlocked"));
    EXPECT_EQ(textForm(DiscoveryFailureReason::bitlyBlocked), QStringLiteral("DiscoveryFailureReason.bitlyBlocked"));
    EXPECT_EQ(textForm(DiscoveryFailureReason::githubBlocked), QStringLiteral("DiscoveryFailureReason.githubBlocked"));
    EXPECT_EQ(textForm(DiscoveryFailureReason::unknown), QStringLiteral("DiscoveryFailureReason.unknown"));
    EXPECT_EQ(textForm(DiscoveryStepType::checkingPermission), QStringLiteral("DiscoveryStepType.checkingPermission"));
    EXPECT_EQ(textForm(NetworkStatus::discovering), QStringLiteral("NetworkStatus.discovering"));

    std::optional<DiscoveryStepType> heard;
    QObject::connect(&discovery, &EndpointDiscovery::stepStarted, [&](DiscoveryStepType s) { heard = s; });
    // One call has to do both: send the signal and update the step that currentStep returns.
    discovery.setStep(DiscoveryStepType::testingBitly);
    EXPECT_EQ(heard, DiscoveryStepType::testingBitly);
    EXPECT_EQ(discovery.currentStep(), DiscoveryStepType::testingBitly);
}

// The run log is capped and the developer log is not, so the same 600 calls leave 500 lines in one
// and 600 in the other.
TEST(DiscoveryRunLogTest, KeepsTheNewestFiveHundredAndNumbersEveryDeveloperLine) {
    test::LogCapture log;
    EndpointDiscovery discovery(testSettings());
    for (int i = 1; i <= 600; ++i) discovery.log(QStringLiteral("line %1").arg(i));
    const QStringList kept = discovery.runLog();
    ASSERT_EQ(kept.size(), 500);
    // With 600 lines written and 500 kept, the oldest survivor is 600 - 500 + 1 = 101.
    EXPECT_TRUE(kept.first().endsWith(QStringLiteral("] line 101")));
    EXPECT_TRUE(kept.last().endsWith(QStringLiteral("] line 600")));
    // Anchored at both ends, so the stamp must be a bracketed date and time with exactly three
    // millisecond digits and nothing around it.
    const QRegularExpression stamp(QStringLiteral("^\\[\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\] line 600$"));
    EXPECT_TRUE(stamp.match(kept.last()).hasMatch()) << kept.last().toStdString();

    const QStringList dev = log.texts(QStringLiteral("NetworkManager"));
    ASSERT_EQ(dev.size(), 600);
    const QRegularExpression numbered(QStringLiteral("^#(\\d+) line (\\d+)$"));
    // A negative value means no line has been read yet. The first number is accepted as it is, so
    // the test does not depend on where the counter stands when it starts.
    qint64 previous = -1;
    for (const QString &line : dev) {
        const auto m = numbered.match(line);
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        const qint64 seq = m.captured(1).toLongLong();
        if (previous >= 0) {
            // Steps of exactly one rule out gaps, repeats and reordering among the developer
            // lines.
            EXPECT_EQ(seq, previous + 1);
        }
        previous = seq;
    }
}

}  // namespace
}  // namespace orvo
