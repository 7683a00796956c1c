/*
 * Runs sign-in, registration, password reset and guest creation against a service double and
 * checks the requests sent, the session kept and the text shown. The SignIn fixture ties a name to
 * a token and a profile, so the account that won can be read from the token alone. Calls enter
 * either through the facade api, which returns the envelope as JSON, or through the ApiProvider
 * holder, which adds tunnel handling, account data and error texts; both act on the same session.
 * Several table tests clear the request log or reset the session between rows, because that state
 * outlives a row.
 */
#include "app/service/holder/api_provider.h"
#include "app/service/facade/api_service.h"
#include "app/service/holder/app_cache.h"
#include "app/service/storage/app_config.h"
#include "app/service/api/auth_records.h"
#include "app/service/core/clock.h"
#include "app/service/storage/session_store.h"
#include "app/service/transport/shared_http_client.h"
#include "app/service/core/tunnel_control.h"
#include "tests/service/api_double.h"

#include <QtCore/QElapsedTimer>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace orvo {
namespace {

using test::bodyOf;
using test::envelopeReply;

const QString kStarted = QStringLiteral("STARTED");
const QString kStopped = QStringLiteral("STOPPED");

// The profile the double answers for "tok-<name>": account <name>, a guest for "guest…".
Json profileOf(const QString &name) {
    // Uses the name as the id, so tests compare userId() with the name directly. The numeric
    // device id 7 later turns up in the preferences as the text "7".
    return Json{{"id", name.toStdString()},
                {"email", (name + QStringLiteral("@mail.test")).toStdString()},
                {"status", name.startsWith(QStringLiteral("guest")) ? "guest" : "active"},
                {"device", {{"id", 7}, {"name", "Box"}}},
                {"created_at", "2024-05-01T10:00:00Z"},
                {"updated_at", "2024-05-01T10:00:00Z"}};
}

// Json keeps insertion order, so the result shows the order in which a body was written as well as
// its fields; comparisons against it fail on an extra, missing or moved key.
std::vector<std::string> keysOf(const Json &object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
    return keys;
}

// A tunnel that is stopped on request, at once or never.
struct FakeTunnel : TunnelControl {
    QString status = kStopped;
    bool goesDown = true;
    int stops = 0;
    std::function<void()> onStop;

    QString tunnelStatus() const override { return status; }
    bool tunnelBusy() const override { return false; }
    // Counts the call and runs onStop before suspending, so the hook sees the state as it was when
    // the stop was asked for. The status changes 10 ms later at the earliest, and only with
    // goesDown set, so completion of the task alone does not prove that the tunnel is down.
    QCoro::Task<void> stopTunnel() override {
        ++stops;
        if (onStop) onStop();
        co_await QCoro::sleepFor(10ms);
        if (goesDown) status = kStopped;
    }
};

// The facade and the account holder over the service double, with a cache and a tunnel
// of their own. The double signs in "<name>" (user name or e-mail local part) with the
// token "tok-<name>" and answers that account's profile for it.
struct SignIn : test::ApiDouble {
    FakeTunnel tunnel;
    // Profiles answered instead of the account's own, by token.
    QHash<QByteArray, test::DoubleReply> profileOverride;

    // Shrinks the waits so that the failing paths finish quickly. The 200 ms limit for a tunnel
    // stop is the figure that the stand-down test measures against. tunnelHolder points at a
    // member of this fixture and must not be used after the fixture is gone.
    SignIn() {
        timings.timings().retryPauseStep = 10ms;
        timings.timings().authTunnelStopPoll = 20ms;
        timings.timings().authTunnelStopMax = 200ms;
        tunnelHolder = &tunnel;
    }

    void SetUp() override {
        ApiDoubleOver::SetUp();
        // A fatal assertion leaves only the function it is in, so a failed base set-up returns
        // here normally and has to be noticed before the service is used.
        if (HasFatalFailure()) return;
        service.routeHandler("POST", QStringLiteral("/v1/auth/login"), [](const test::RecordedRequest &r) {
            const Json body = bodyOf(r);
            const std::string who = body.contains("username") ? body["username"].get<std::string>()
                                                              : body["email"].get<std::string>();
            const QString name = QString::fromStdString(who).section(QLatin1Char('@'), 0, 0);
            return envelopeReply(0, QStringLiteral("ok"), Json{{"id", 1}, {"token", ("tok-" + name).toStdString()}});
        });
        // The account comes from the bearer token alone. An override is looked up first, so it can
        // replace the answer for a token that would otherwise succeed; then a token without the
        // "tok-" prefix gets 401; the rest is cut after four characters, so "tok-bob" yields bob's
        // profile.
        service.routeHandler("POST", QStringLiteral("/v1/user"), [this](const test::RecordedRequest &r) {
            const QByteArray auth = r.header("Authorization");
            const QByteArray token = auth.mid(int(qstrlen("Bearer ")));
            if (profileOverride.contains(token)) return profileOverride.value(token);
            if (!token.startsWith("tok-")) return envelopeReply(401, QStringLiteral("Unauthorized"));
            return envelopeReply(0, QStringLiteral("ok"), profileOf(QString::fromUtf8(token.mid(4))));
        });
        service.route("GET", QStringLiteral("/v1/member"), envelopeReply(0, QStringLiteral("ok")));
        service.route("GET", QStringLiteral("/v1/bonus"), envelopeReply(0, QStringLiteral("ok"), Json::array()));
        service.route("POST", QStringLiteral("/v1/bonus"), envelopeReply(0, QStringLiteral("claimed")));
        service.route("GET", QStringLiteral("/v1/notices"), envelopeReply(0, QStringLiteral("ok"), Json{{"notices", Json::array()}}));
    }

    // Puts a session in place without a sign-in: token and user in the facade, the token in the
    // manager. It writes nothing to storage itself, so a stored token found later points to the
    // code under test.
    void holdSession(const QString &name) {
        api.setToken(QStringLiteral("tok-") + name);
        api.setUserMap(std::make_shared<const Json>(profileOf(name)));
        manager.setToken(api.token());
    }
    std::optional<QString> storedToken() const {
        const auto values = secure.values();
        if (!values.contains(SessionStore::kAuthToken)) return std::nullopt;
        return values.value(SessionStore::kAuthToken);
    }
};

// ---- Request bodies

TEST_F(SignIn, IdentifierGoesTrimmedIntoEmailOrUsernameAndTheBodyCarriesOnlyTheDescriptorsThreeFields) {
    // appVersion is a fourth field in the descriptor, and the key list checked below shows that
    // only name, serial and system are sent.
    api.setDeviceDescriptor(std::make_shared<const Json>(
        Json{{"name", "Box"}, {"serial", "S-1"}, {"system", "linux 6.1"}, {"appVersion", "1.2.3"}}));
    struct Case {
        QString identifier;
        const char *key;
        const char *value;
    };
    // An @ makes the identifier an address, even in "carol@" with nothing behind it; without one
    // it is a user name. Spaces, tabs and newlines at the ends are cut.
    const Case cases[] = {
        {QStringLiteral("  ann@mail.test \t"), "email", "ann@mail.test"},
        {QStringLiteral("\n bob  "), "username", "bob"},
        {QStringLiteral("carol@"), "email", "carol@"},
        {QStringLiteral("d.e-f"), "username", "d.e-f"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.identifier.toStdString());
        service.clearLog();
        const Json result = run(api.login(c.identifier, QStringLiteral("secret")));
        EXPECT_EQ(result["code"], 0);
        EXPECT_EQ(result["message"], "Login successful");
        const auto sent = service.requestsTo("/v1/auth/login");
        ASSERT_EQ(sent.size(), 1);
        // From the second row on the facade already holds the token of the previous login, and the
        // request must still go out without it.
        EXPECT_FALSE(sent[0].hasHeader("Authorization"));
        const Json body = bodyOf(sent[0]);
        EXPECT_EQ(keysOf(body), (std::vector<std::string>{c.key, "password", "name", "serial", "system"}));
        EXPECT_EQ(body[c.key], c.value);
        EXPECT_EQ(body["password"], "secret");
        EXPECT_EQ(body["name"], "Box");
        EXPECT_EQ(body["serial"], "S-1");
        EXPECT_EQ(body["system"], "linux 6.1");
    }
    // Each login has to close the flow it opened. A count left above zero would make guest
    // creation stand aside, as it does for a sign-in under way.
    EXPECT_EQ(api.authFlowCount(), 0);
}

TEST_F(SignIn, RegistrationBodyNamesAUserNameOrAnAddressAndOnlyWhatIsGiven) {
    service.route("POST", QStringLiteral("/v1/auth/register"),
                  envelopeReply(0, QStringLiteral("ok"), Json{{"id", "9"}, {"token", "tok-new"}}));
    struct Case {
        const char *name;
        std::optional<QString> email, code, referrer, username;
        std::vector<std::string> keys;
    };
    // The optional fields follow the fixed ones in the body. With both a user name and an address
    // given, the address is left out. An absent value produces no key at all instead of an empty
    // one, unlike the descriptor's fields.
    const Case cases[] = {
        {"user name wins over address", QStringLiteral("a@mail.test"), QStringLiteral("123456"), QStringLiteral("REF"),
         QStringLiteral("ann"), {"username", "password", "name", "serial", "system", "code", "referrer"}},
        {"address and code", QStringLiteral("a@mail.test"), QStringLiteral("123456"), std::nullopt, std::nullopt,
         {"email", "password", "name", "serial", "system", "code"}},
        {"nothing optional", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         {"password", "name", "serial", "system"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service.clearLog();
        run(api.registerAccount(c.email, QStringLiteral("pw"), c.code, c.referrer, c.username));
        const auto sent = service.requestsTo("/v1/auth/register");
        ASSERT_EQ(sent.size(), 1);
        const Json body = bodyOf(sent[0]);
        EXPECT_EQ(keysOf(body), c.keys);
        // No descriptor: its fields are sent empty.
        EXPECT_EQ(body["name"], "");
        EXPECT_EQ(body["serial"], "");
        EXPECT_EQ(body["system"], "");
    }
}

// ---- Verification code

TEST_F(SignIn, TheServicesDemandForVerificationIsTheCodeRequest) {
    struct Case {
        const char *name;
        test::DoubleReply answer;
        std::optional<QString> code;
        int wantCode;
        const char *wantMessage;
    };
    // A 401 that speaks of verification means different things depending on the request. Sent
    // without a code, it confirms that the code is on its way and becomes code 0; sent with one,
    // it stays a 401. The upper-case VERIFICATION in the first row shows that the match ignores
    // case. The last row has code 0 and an empty token, which is turned into 500.
    const Case cases[] = {
        {"no code: the demand means the code was sent", envelopeReply(401, QStringLiteral("Email VERIFICATION required")),
         std::nullopt, 0, "Verification code sent"},
        {"with a code the demand passes through", envelopeReply(401, QStringLiteral("Email verification required")),
         QStringLiteral("111111"), 401, "Email verification required"},
        {"another refusal passes through", envelopeReply(409, QStringLiteral("Email taken")), std::nullopt, 409,
         "Email taken"},
        {"a refusal without text", envelopeReply(409, QString()), std::nullopt, 409, "Registration failed"},
        {"a code that brings no session is no registration",
         envelopeReply(0, QStringLiteral("ok"), Json{{"id", "9"}, {"token", ""}}), QStringLiteral("111111"), 500,
         "Registration failed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service.clearLog();
        service.route("POST", QStringLiteral("/v1/auth/register"), c.answer);
        const Json result = run(api.registerAccount(QStringLiteral("a@mail.test"), QStringLiteral("pw"), c.code));
        EXPECT_EQ(result["code"], c.wantCode);
        EXPECT_EQ(result["message"], c.wantMessage);
        EXPECT_TRUE(result["data"].is_null());
        EXPECT_EQ(requests("POST", "/v1/user"), 0);
        EXPECT_FALSE(api.token());
    }
}

TEST_F(SignIn, CodeRequestThenRegistrationWithTheCodeSignsInAndClaimsTheBonuses) {
    ApiProvider &p = holder();
    service.route("POST", QStringLiteral("/v1/auth/register"), envelopeReply(401, QStringLiteral("verification required")));
    EXPECT_TRUE(run(p.requestRegistrationCode(QStringLiteral("new@mail.test"), QStringLiteral("pw"))));
    EXPECT_FALSE(p.errorMessage());
    EXPECT_FALSE(p.isLoggedIn());
    EXPECT_FALSE(bodyOf(service.requestsTo("/v1/auth/register").at(0)).contains("code"));

    service.route("POST", QStringLiteral("/v1/auth/register"), envelopeReply(400, QString()));
    EXPECT_FALSE(run(p.requestRegistrationCode(QStringLiteral("new@mail.test"), QStringLiteral("pw"))));
    // The facade's own text stands in for the service's missing one.
    EXPECT_EQ(p.errorMessage(), QStringLiteral("Registration failed"));

    struct Case {
        const char *name;
        std::optional<QString> referrer;
        std::vector<std::string> claims;
    };
    // An empty QString is a present optional, yet it must behave like nullopt and claim no
    // refer_bonus.
    const Case cases[] = {
        {"with a referrer", QStringLiteral("REF1"), {"welcome_bonus", "refer_bonus"}},
        {"empty referrer", QString(), {"welcome_bonus"}},
        {"no referrer", std::nullopt, {"welcome_bonus"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service.clearLog();
        service.route("POST", QStringLiteral("/v1/auth/register"),
                      envelopeReply(0, QStringLiteral("ok"), Json{{"id", "9"}, {"token", "tok-newbie"}}));
        EXPECT_TRUE(run(p.registerAccount(QStringLiteral("newbie@mail.test"), QStringLiteral("pw"),
                                          QStringLiteral("123456"), c.referrer)));
        EXPECT_FALSE(p.errorMessage());
        EXPECT_TRUE(p.isLoggedIn());
        EXPECT_EQ(storedToken(), QStringLiteral("tok-newbie"));
        EXPECT_EQ(prefs.getString(SessionStore::kCurrentDeviceId), QStringLiteral("7"));
        std::vector<std::string> claimed;
        // The same path also serves the GET that lists bonuses, so only POSTs are counted as
        // claims. The comparison below includes their order, welcome_bonus first.
        for (const auto &r : service.requestsTo("/v1/bonus")) {
            if (r.method == "POST") claimed.push_back(bodyOf(r)["name"].get<std::string>());
        }
        EXPECT_EQ(claimed, c.claims);
        EXPECT_GE(requests("GET", "/v1/member"), 1);
    }
}

TEST_F(SignIn, RegistrationAnsweredWithoutATokenFailsAndClaimsNothing) {
    ApiProvider &p = holder();
    // The answer carries code 0 and a friendly message, but without a token there is no session.
    // That message must not reach the user, and neither the profile nor a bonus may be asked for.
    service.route("POST", QStringLiteral("/v1/auth/register"),
                  envelopeReply(0, QStringLiteral("Welcome!"), Json{{"id", "9"}, {"token", ""}}));
    EXPECT_FALSE(run(p.registerAccount(QStringLiteral("x@mail.test"), QStringLiteral("pw"), QStringLiteral("1"),
                                       QStringLiteral("REF"))));
    EXPECT_EQ(p.errorMessage(), QStringLiteral("Registration failed"));
    EXPECT_FALSE(p.isLoggedIn());
    EXPECT_EQ(requests("POST", "/v1/user"), 0);
    EXPECT_EQ(requests("POST", "/v1/bonus"), 0);
    EXPECT_FALSE(p.isLoading());
}

// ---- Profile after the sign-in

TEST_F(SignIn, AProfileFailureAfterAGoodLoginIsAFailureAndTheNewTokenIsDropped) {
    struct Case {
        const char *name;
        test::DoubleReply profile;
        const char *message;
        bool signedInBefore;
    };
    // The login request itself succeeds in these rows and only the profile step fails. The
    // service's text is shown when there is one; an answer with code 0 but no data counts as a
    // failure too. The last row starts as guest1 and must end as guest1.
    const Case cases[] = {
        {"profile refused", envelopeReply(503, QStringLiteral("Profile store down")), "Profile store down", false},
        {"profile without data", envelopeReply(0, QStringLiteral("ok")), "Failed to retrieve user profile", false},
        {"profile refused while a guest", envelopeReply(503, QString()), "Failed to retrieve user profile", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        provider.reset();
        api.setToken(std::nullopt);
        api.setUserMap(nullptr);
        if (c.signedInBefore) holdSession(QStringLiteral("guest1"));
        ApiProvider &p = holder();
        profileOverride.insert("tok-zed", c.profile);
        EXPECT_FALSE(run(p.login(QStringLiteral("zed"), QStringLiteral("pw"))));
        EXPECT_EQ(p.errorMessage(), QString::fromUtf8(c.message));
        // A failed sign-in puts back the token that was held before, which is the guest's in the
        // last row and none in the others. Facade and manager must agree on it.
        const std::optional<QString> before =
            c.signedInBefore ? std::optional<QString>(QStringLiteral("tok-guest1")) : std::nullopt;
        EXPECT_EQ(api.token(), before);
        EXPECT_EQ(manager.token(), before);
        EXPECT_EQ(p.isLoggedIn(), c.signedInBefore);
        EXPECT_FALSE(storedToken());
        EXPECT_FALSE(prefs.contains(SessionStore::kCurrentUser));
        EXPECT_EQ(api.authFlowCount(), 0);
    }
}

// ---- Failure texts

TEST_F(SignIn, WithoutAnEndpointTheTextFollowsTheRecordedFailureAndNothingIsSent) {
    ApiProvider &p = holder();
    // The tunnel counts as started, yet the stop count must remain 0 at the end: without an
    // endpoint the login gives up before it touches a working tunnel.
    tunnel.status = kStarted;
    discovery.setCurrentEndpoint(std::nullopt);
    LoginOptions options;
    options.fallbackText = QStringLiteral("T-fallback");
    options.discoveringText = QStringLiteral("T-discovering");
    options.reasonTexts = DiscoveryErrorTexts{QStringLiteral("T-noNetwork"), QStringLiteral("T-cloudflare"),
                                              QStringLiteral("T-bitly"), QStringLiteral("T-github"),
                                              QStringLiteral("T-server"), QStringLiteral("T-unknown")};
    using R = DiscoveryFailureReason;
    struct Case {
        const char *name;
        bool discovering;
        std::optional<R> failure;
        const char *text;
    };
    // A running discovery outranks a recorded failure, as the first row shows with
    // cloudflareBlocked set. With neither a run nor a record the unknown text is used.
    const Case cases[] = {
        {"discovery running", true, R::cloudflareBlocked, "T-discovering"},
        {"no network", false, R::noNetwork, "T-noNetwork"},
        {"cdn blocked", false, R::cloudflareBlocked, "T-cloudflare"},
        {"shortener blocked", false, R::bitlyBlocked, "T-bitly"},
        {"seed pool blocked", false, R::githubBlocked, "T-github"},
        {"server unreachable", false, R::serverUnreachable, "T-server"},
        {"unknown", false, R::unknown, "T-unknown"},
        {"nothing recorded", false, std::nullopt, "T-unknown"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        discovery.setRunning(c.discovering);
        discovery.setLastFailure(c.failure ? std::optional<DiscoveryFailure>(DiscoveryFailure{*c.failure, {}})
                                           : std::nullopt);
        EXPECT_FALSE(run(p.login(QStringLiteral("ann"), QStringLiteral("pw"), options)));
        EXPECT_EQ(p.errorMessage(), QString::fromUtf8(c.text));
        EXPECT_FALSE(p.isLoading());
    }
    discovery.setRunning(false);
    EXPECT_TRUE(service.requests().isEmpty());
    EXPECT_EQ(tunnel.stops, 0);

    // Without texts of its own the caller gets the English ones with the support address.
    discovery.setLastFailure(DiscoveryFailure{R::serverUnreachable, {}});
    EXPECT_FALSE(run(p.login(QStringLiteral("ann"), QStringLiteral("pw"))));
    const QString support = AppConfig::current().supportEmail;
    ASSERT_FALSE(support.isEmpty());
    EXPECT_EQ(p.errorMessage(),
              QStringLiteral("Server is currently unreachable. Please try again later. For assistance, contact: ") +
                  support);
}

TEST_F(SignIn, FailedLoginsShowTheReasonTextOnlyForNetworkErrorsAndTimeOuts) {
    ApiProvider &p = holder();
    LoginOptions options;
    options.fallbackText = QStringLiteral("T-fallback");
    options.reasonTexts = DiscoveryErrorTexts{QStringLiteral("T-noNetwork"), QStringLiteral("T-cloudflare"),
                                              QStringLiteral("T-bitly"), QStringLiteral("T-github"),
                                              QStringLiteral("T-server"), QStringLiteral("T-unknown")};
    struct Case {
        const char *name;
        std::function<void()> arrange;
        const char *text;
    };
    // An answer that arrives does not lead to a reason text: a refusal shows its own message, and
    // one without a message, or an acceptance without a token, shows "Login failed". "T-fallback"
    // is therefore not expected in any row. Only a time-out and a host that cannot be reached pick
    // a reason, T-server and T-noNetwork.
    const Case cases[] = {
        {"refused with a message",
         [this] { service.route("POST", QStringLiteral("/v1/auth/login"), envelopeReply(400, QStringLiteral("Wrong password"))); },
         "Wrong password"},
        {"refused without a message",
         [this] { service.route("POST", QStringLiteral("/v1/auth/login"), envelopeReply(400, QString())); }, "Login failed"},
        {"accepted without a token",
         [this] { service.route("POST", QStringLiteral("/v1/auth/login"), envelopeReply(0, QStringLiteral("ok"))); },
         "Login failed"},
        {"no answer in time: time-out",
         [this] {
             // The limit of 300 ms is far below the 2 s for which the answer is held back, so the
             // client gives up first. The setting stays in force for the next row.
             timings.timings().request = 300ms;
             auto slow = envelopeReply(0, QStringLiteral("ok"));
             slow.afterHead(2s);
             service.route("POST", QStringLiteral("/v1/auth/login"), slow);
         },
         "T-server"},
        // Last: the host stays refused.
        {"unreachable host: network error", [this] { service.refuseHost(test::kApiHost); }, "T-noNetwork"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        manager.clearLastFailure();
        c.arrange();
        EXPECT_FALSE(run(p.login(QStringLiteral("ann"), QStringLiteral("pw"), options)));
        EXPECT_EQ(p.errorMessage(), QString::fromUtf8(c.text));
        EXPECT_FALSE(p.isLoggedIn());
    }
}

// ---- Tunnel stand-down

TEST_F(SignIn, OnlyAStartedTunnelIsStoppedWaitedForAndFollowedByAFreshClient) {
    struct Case {
        const char *name;
        bool holder;
        QString status;
        bool goesDown;
        int stops;
        bool retired;
        bool waitsTheLimit;
    };
    // Only the status STARTED leads to a stop; STARTING is left alone. Once a stop was asked for,
    // the shared client is replaced even if the tunnel stays up, so later requests do not go out
    // through the old client.
    const Case cases[] = {
        {"no tunnel holder", false, kStarted, true, 0, false, false},
        {"stopped", true, kStopped, true, 0, false, false},
        {"starting", true, QStringLiteral("STARTING"), true, 0, false, false},
        {"started, stops", true, kStarted, true, 1, true, false},
        {"started, stays up", true, kStarted, false, 1, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A holder of its own for each row, because the first row needs one that was given no
        // tunnel.
        ApiProvider p{api};
        if (c.holder) p.setTunnelHolder(&tunnel);
        tunnel.status = c.status;
        tunnel.goesDown = c.goesDown;
        tunnel.stops = 0;
        // Keeping this pointer also keeps the old client alive, so a new client cannot be placed
        // at the same address and be mistaken for it.
        const std::shared_ptr<SharedHttpClient> before = SharedHttpClient::current();
        QElapsedTimer elapsed;
        elapsed.start();
        run(p.stopTunnelForAuth());
        EXPECT_EQ(tunnel.stops, c.stops);
        EXPECT_EQ(SharedHttpClient::current() != before, c.retired);
        if (c.waitsTheLimit) {
            EXPECT_GE(elapsed.elapsed(), 200);
            EXPECT_LT(elapsed.elapsed(), 5000);
        }
    }
}

TEST_F(SignIn, AStartedTunnelIsStoppedBeforeTheLoginWhichLeavesOnANewConnection) {
    ApiProvider &p = holder();
    ASSERT_TRUE(run(p.login(QStringLiteral("ann"), QStringLiteral("pw"))));
    const int firstConnection = service.requestsTo("/v1/auth/login").at(0).connectionId;
    const int connectionsBefore = service.connectionCount();

    tunnel.status = kStarted;
    // -1 stands for a hook that did not run. At the stop the value must be 1, ann's login only,
    // which proves that bob's request was not sent until the stop had been asked for.
    int loginsAtStop = -1;
    tunnel.onStop = [&] { loginsAtStop = int(service.requestsTo("/v1/auth/login").size()); };
    ASSERT_TRUE(run(p.login(QStringLiteral("bob"), QStringLiteral("pw"))));
    EXPECT_EQ(tunnel.stops, 1);
    EXPECT_EQ(loginsAtStop, 1);
    const auto logins = service.requestsTo("/v1/auth/login");
    ASSERT_EQ(logins.size(), 2);
    EXPECT_NE(logins[1].connectionId, firstConnection);
    EXPECT_GT(service.connectionCount(), connectionsBefore);
    ASSERT_TRUE(test::waitUntil([&] { return p.userId() == QStringLiteral("bob"); }, 2s));
}

// ---- Session check and account switch

TEST_F(SignIn, SessionCheckLoadsTheAccountDataOnlyForAValidSession) {
    ApiProvider &p = holder();
    EXPECT_FALSE(run(p.checkAuth(false)));
    EXPECT_EQ(requests("GET", "/v1/member"), 0);
    holdSession(QStringLiteral("ann"));
    EXPECT_TRUE(run(p.checkAuth(false)));
    EXPECT_GE(requests("GET", "/v1/member"), 1);
    EXPECT_GE(requests("GET", "/v1/bonus"), 1);
    // The notices may be fetched after checkAuth() has returned, so this request is waited for
    // instead of checked at once.
    ASSERT_TRUE(test::waitUntil([&] { return requests("GET", "/v1/notices") == 1; }, 5s));
}

TEST_F(SignIn, AnotherAccountSigningInFindsNothingOfThePreviousOne) {
    // A password reset signs in the account whose password it set.
    service.routeHandler("POST", QStringLiteral("/v1/auth/reset"), [](const test::RecordedRequest &r) {
        const QString name = QString::fromStdString(bodyOf(r)["email"].get<std::string>()).section(QLatin1Char('@'), 0, 0);
        return envelopeReply(0, QStringLiteral("ok"), Json{{"id", 1}, {"token", ("tok-" + name).toStdString()}});
    });
    struct Case {
        const char *name;
        QString held;
        QString next;
        bool byReset;
        bool kept;
    };
    // What counts is whether the account stays the same, not how it signed in: ann to ann keeps
    // the data by login and by reset, while ann to bob and guest1 to bob drop it.
    const Case cases[] = {
        {"same account again", QStringLiteral("ann"), QStringLiteral("ann"), false, true},
        {"another account", QStringLiteral("ann"), QStringLiteral("bob"), false, false},
        {"a reset of the held account", QStringLiteral("ann"), QStringLiteral("ann"), true, true},
        {"a guest resetting a member's password", QStringLiteral("guest1"), QStringLiteral("bob"), true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        provider.reset();
        holdSession(c.held);
        ApiProvider &p = holder();
        // Leaves two marks of the held account, a cached downline and a device called d-held. The
        // checks below expect both kept or both gone.
        ASSERT_TRUE(cache->setDownline(Json{{"downline", Json::array()}}));
        api.setDevices({std::make_shared<const Json>(Json{{"id", "d-held"}})});
        if (c.byReset)
            ASSERT_TRUE(run(p.resetPassword(c.next + QStringLiteral("@mail.test"), QStringLiteral("123456"),
                                            QStringLiteral("pw"))));
        else
            ASSERT_TRUE(run(p.login(c.next, QStringLiteral("pw"))));
        EXPECT_EQ(p.userId(), c.next);
        EXPECT_EQ(cache->cachedDownline() != nullptr, c.kept);
        EXPECT_EQ(api.devices().size(), c.kept ? 1u : 0u);
        EXPECT_FALSE(p.isLoading());
    }
}

// ---- Guest account

TEST_F(SignIn, GuestCreationIsSkippedOrStandsDownWithoutSendingAnything) {
    ApiProvider &p = holder();
    struct Case {
        const char *name;
        std::function<void()> arrange;
        bool answer;
    };
    // The answer tells the reasons for not sending apart. false means no session could be made: no
    // endpoint, or a tunnel that is up and is not stopped for a guest. true means that a session
    // exists or a sign-in is under way, so nothing is left to do.
    const Case cases[] = {
        {"no endpoint", [this] { discovery.setCurrentEndpoint(std::nullopt); }, false},
        {"tunnel up", [this] { tunnel.status = kStarted; }, false},
        {"a token without a user", [this] { api.setToken(QStringLiteral("tok-x")); }, true},
        {"a sign-in under way", [this] { api.beginAuthFlow(); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        EXPECT_EQ(run(p.bootstrapGuestSession(true)), c.answer);
        EXPECT_TRUE(service.requests().isEmpty());
        EXPECT_EQ(tunnel.stops, 0);
        discovery.setCurrentEndpoint(test::kApiEndpoint);
        tunnel.status = kStopped;
        api.setToken(std::nullopt);
        api.endAuthFlow();
    }

    api.setToken(QStringLiteral("tok-x"));
    // Asked directly, the facade answers code 0 without any request; guarded set to true is what
    // marks this answer as coming from the check. user is null because only a token was set.
    const Json result = run(api.createGuestSession());
    EXPECT_EQ(keysOf(result), (std::vector<std::string>{"code", "guarded", "message", "data"}));
    EXPECT_EQ(result["code"], 0);
    EXPECT_EQ(result["guarded"], true);
    EXPECT_EQ(result["message"], "Session already exists or is being established");
    EXPECT_EQ(result["data"], (Json{{"token", "tok-x"}, {"user", nullptr}}));
}

TEST_F(SignIn, GuestAccountIsRegisteredWithExactlyTheThreeDescriptorKeysAndHeld) {
    ApiProvider &p = holder();
    service.route("POST", QStringLiteral("/v1/auth/register"),
                  envelopeReply(0, QStringLiteral("ok"), Json{{"id", "g"}, {"token", "tok-guest7"}}));
    EXPECT_TRUE(run(p.bootstrapGuestSession(true)));
    const auto sent = service.requestsTo("/v1/auth/register");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_FALSE(sent[0].hasHeader("Authorization"));
    EXPECT_EQ(keysOf(bodyOf(sent[0])), (std::vector<std::string>{"name", "serial", "system"}));
    EXPECT_TRUE(p.isLoggedIn());
    EXPECT_TRUE(p.isGuest());
    EXPECT_EQ(storedToken(), QStringLiteral("tok-guest7"));
    EXPECT_GE(requests("GET", "/v1/member"), 1);

    // Without any descriptor the three keys are still there, empty.
    api.setToken(std::nullopt);
    // Both the token and the user are cleared first, since a held token alone makes
    // createGuestSession() return without sending.
    api.setUserMap(nullptr);
    api.setDeviceDescriptor(nullptr);
    service.clearLog();
    EXPECT_EQ(run(api.createGuestSession())["code"], 0);
    EXPECT_EQ(bodyOf(service.requestsTo("/v1/auth/register").at(0)),
              (Json{{"name", ""}, {"serial", ""}, {"system", ""}}));
}

TEST_F(SignIn, GuestCreationFailuresLeaveNoSession) {
    ApiProvider &p = holder();
    struct Case {
        const char *name;
        test::DoubleReply guest;
        std::optional<test::DoubleReply> profile;
        int profileRequests;
    };
    // The steps fail one after the other: the registration, the missing token, then the profile.
    // Only the third row gets as far as a profile request, hence the 1, and it is not repeated
    // after the 500.
    const Case cases[] = {
        {"refused", envelopeReply(403, QStringLiteral("Guests disabled")), std::nullopt, 0},
        {"no token", envelopeReply(0, QStringLiteral("ok"), Json{{"id", "g"}}), std::nullopt, 0},
        {"profile refused", envelopeReply(0, QStringLiteral("ok"), Json{{"token", "tok-guest8"}}),
         envelopeReply(500, QStringLiteral("boom")), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service.clearLog();
        service.route("POST", QStringLiteral("/v1/auth/register"), c.guest);
        if (c.profile) profileOverride.insert("tok-guest8", *c.profile);
        EXPECT_FALSE(run(p.bootstrapGuestSession()));
        EXPECT_EQ(requests("POST", "/v1/user"), c.profileRequests);
        // The third row had a token in hand when the profile failed, so it must be absent from the
        // facade, the manager and the secure store alike.
        EXPECT_FALSE(api.token());
        EXPECT_FALSE(manager.token());
        EXPECT_FALSE(storedToken());
        EXPECT_FALSE(p.isLoggedIn());
    }
}

TEST_F(SignIn, ALoginThatEndsDuringTheGuestRequestWins) {
    // The guest answer is held for 2 s so that the login completes in between. When it arrives,
    // the facade finds a session and must discard tok-guest9 without storing it.
    auto slow = envelopeReply(0, QStringLiteral("ok"), Json{{"id", "g"}, {"token", "tok-guest9"}});
    slow.afterHead(2s);
    service.route("POST", QStringLiteral("/v1/auth/register"), slow);
    std::optional<Json> guest;
    // Starts the guest creation without waiting for it. The coroutine writes to guest by
    // reference, so the test may not end before guest has a value, which the later waitUntil sees
    // to.
    test::spawn([&]() -> QCoro::Task<void> { guest = co_await api.createGuestSession(); });
    // Once the service has the request, the guest call is past its check for an existing session;
    // a login begun earlier would have been caught by that check instead.
    ASSERT_TRUE(test::waitUntil([&] { return service.requestsTo("/v1/auth/register").size() == 1; }, 5s));
    EXPECT_EQ(run(api.login(QStringLiteral("ann"), QStringLiteral("pw")))["code"], 0);
    ASSERT_TRUE(test::waitUntil([&] { return guest.has_value(); }, 10s));
    EXPECT_EQ((*guest)["guarded"], true);
    EXPECT_EQ((*guest)["message"], "Session established during guest registration");
    EXPECT_EQ((*guest)["data"]["token"], "tok-ann");
    EXPECT_EQ(api.token(), QStringLiteral("tok-ann"));
    EXPECT_EQ(storedToken(), QStringLiteral("tok-ann"));
    // The single profile request is ann's. A second one would mean that the late guest token was
    // still used.
    EXPECT_EQ(requests("POST", "/v1/user"), 1);
}

TEST_F(SignIn, ALoginThatStartsDuringTheGuestProfileFetchIsNeverOverwritten) {
    service.route("POST", QStringLiteral("/v1/auth/register"),
                  envelopeReply(0, QStringLiteral("ok"), Json{{"id", "g"}, {"token", "tok-guest9"}}));
    // The delays set the order: the guest profile is due after 600 ms, the login answer after 1200
    // ms. The guest call therefore finishes while the login is still open, with no new token yet
    // to reveal it.
    auto slowProfile = envelopeReply(0, QStringLiteral("ok"), profileOf(QStringLiteral("guest9")));
    slowProfile.afterHead(600ms);
    profileOverride.insert("tok-guest9", slowProfile);
    auto slowLogin = envelopeReply(0, QStringLiteral("ok"), Json{{"id", 1}, {"token", "tok-ann"}});
    slowLogin.afterHead(1200ms);
    service.route("POST", QStringLiteral("/v1/auth/login"), slowLogin);

    std::optional<Json> guest;
    std::optional<Json> login;
    test::spawn([&]() -> QCoro::Task<void> { guest = co_await api.createGuestSession(); });
    ASSERT_TRUE(test::waitUntil([&] { return service.requestsTo("/v1/user").size() == 1; }, 5s));
    test::spawn([&]() -> QCoro::Task<void> { login = co_await api.login(QStringLiteral("ann"), QStringLiteral("pw")); });
    ASSERT_TRUE(test::waitUntil([&] { return guest.has_value(); }, 10s));
    EXPECT_EQ((*guest)["guarded"], true);
    EXPECT_EQ((*guest)["message"], "Session replaced during guest bootstrap");
    // At this moment the guest must have written nothing and the login has not answered, so
    // storage is still empty.
    EXPECT_FALSE(storedToken());
    EXPECT_FALSE(prefs.contains(SessionStore::kCurrentUser));
    ASSERT_TRUE(test::waitUntil([&] { return login.has_value(); }, 10s));
    EXPECT_EQ((*login)["code"], 0);
    EXPECT_EQ(api.token(), QStringLiteral("tok-ann"));
    EXPECT_EQ(storedToken(), QStringLiteral("tok-ann"));
    EXPECT_EQ((*api.userMap())["id"], "ann");
}

}  // namespace
}  // namespace orvo
