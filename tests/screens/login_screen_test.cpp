/*
 * Drives the sign-in page and its password reset panel through a test host with prepared service
 * replies, and compares what the user sees with what is sent. A good sign-in is answered by
 * default; tests that need a refusal, a delay or a missing endpoint change the route or the
 * discovery state before they press a button. Control then runs from the filled fields to the
 * press, on to a message or a new location, and from there to the log of requests. Messages and
 * log entries pile up during a test, so the loops over cases empty the message list before the
 * next row. Waits and the tap guard are read from timings(), which a test changes to make one of
 * them matter.
 */
#include "app/screens/connect/login_screen.h"

#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"
#include "app/screens/connect/sign_in_parts.h"
#include "app/service/core/timings.h"
#include "app/service/discovery/endpoint_discovery.h"
#include "app/service/facade/api_service.h"
#include "app/service/holder/api_provider.h"
#include "app/service/requests/network_manager.h"
#include "app/service/storage/app_config.h"
#include "app/shell/app_root.h"
#include "app/shell/app_router.h"
#include "app/shell/code_input_field.h"
#include "tests/screens/sign_in_host.h"
#include "tests/support/recording_messenger.h"

#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace orvo {
namespace {

using test::bodyOf;
using test::english;

// The sign-in page over the real root. The service signs in "ann" (user name or e-mail
// local part) and loads her account; the pages the sign-in opens are empty ones.
struct LoginPage : test::SignInFormHost {
    // A fatal assertion leaves only the function it stands in, so after a failed base set-up this
    // one has to stop by itself; otherwise it would go on to set routes on a host that is not
    // ready. What is set below are defaults that a test may replace.
    void SetUp() override {
        ScreenHost::SetUp();
        if (HasFatalFailure()) return;
        // Taps count apart unless a test keeps them together; the dashboard opens soon.
        timings().tapDebounce = 1ms;
        // This leaves a test time to find the page still at /login after the success message, yet
        // it is short enough to wait out.
        timings().signInSuccessDelay = 150ms;
        registerPage(QStringLiteral("login"), [](const RouteState &) { return new LoginScreen; });
        // The third argument is the service's own result code: 0 accepts, and the tests below pass
        // 1 with a null body for a refusal.
        answer("POST", QStringLiteral("/v1/auth/login"), 0, R"({"id": 1, "token": "tok-ann"})");
        answer("POST", QStringLiteral("/v1/user"), 0,
               R"({"id": "ann", "email": "ann@mail.test", "status": "active",
                   "created_at": "2024-05-01T10:00:00Z", "updated_at": "2024-05-01T10:00:00Z"})");
        // These three replies let the account load end without an error message of its own, which
        // the success test relies on when it expects none.
        answer("GET", QStringLiteral("/v1/member"), 0);
        answer("GET", QStringLiteral("/v1/bonus"), 0, "[]");
        answer("GET", QStringLiteral("/v1/notices"), 0, R"({"notices": []})");
    }

    // Gives null when the page does not appear in time or is of another type, so callers assert on
    // the result before they use it.
    LoginScreen *open() {
        start();
        router().go(QStringLiteral("/login"));
        return qobject_cast<LoginScreen *>(waitFor(QStringLiteral("login-screen")));
    }

    // The reset panel at step 1 for ann@mail.test with the password "newsecret".
    void reachCodeStep() {
        // An empty object is enough to accept a code request and move the panel on. The finished
        // code goes to the same path, so a test that completes it has to replace this reply first.
        answer("POST", QStringLiteral("/v1/auth/reset"), 0, "{}");
        ASSERT_TRUE(click(QStringLiteral("login-forgot")));
        fill(QStringLiteral("reset-email"), QStringLiteral("ann@mail.test"));
        fill(QStringLiteral("reset-new-password"), QStringLiteral("newsecret"));
        fill(QStringLiteral("reset-confirm"), QStringLiteral("newsecret"));
        ASSERT_TRUE(tap(QStringLiteral("reset-submit")));
        ASSERT_TRUE(waitForMessage(DornMessengerType::success));
        ASSERT_EQ(texts(DornMessengerType::success), QStringList{english().verificationCodeSent()});
        // Takes the "code sent" message out of the count, so that a caller sees only what happens
        // from the code step on. A failed assertion above ends just this helper, which is why
        // callers wrap it in ASSERT_NO_FATAL_FAILURE.
        messages().messages.clear();
    }
};

// ---- Sign-in

TEST_F(LoginPage, TheFormChecksTheIdentifierAndPasswordAndSendsThemTrimmedAndAsTyped) {
    // A row's sentKey does two jobs: it names the body key that must hold the identifier, and
    // being null it says that no request may go out.
    struct Case {
        const char *name;
        QString identifier;
        QString password;
        QString identifierError;  // empty: valid
        QString passwordError;
        const char *sentKey;      // nullptr: nothing is sent
        const char *sentValue;
    };
    const AppLocalizations &en = english();
    const Case cases[] = {
        {"a user name with blanks around", QStringLiteral("  abcd1234  "), QStringLiteral("secret"), {}, {},
         "username", "abcd1234"},
        {"seven letters and digits", QStringLiteral("abc1234"), QStringLiteral("secret"), en.enterAValidEmailAddress(),
         {}, nullptr, nullptr},
        // Eight characters with an "@": read as an address, never as a user name.
        {"an address", QStringLiteral("ab@cd.ef"), QStringLiteral("secret"), {}, {}, "email", "ab@cd.ef"},
        {"a one-letter ending", QStringLiteral("ann@mail.t"), QStringLiteral("secret"), en.enterAValidEmailAddress(),
         {}, nullptr, nullptr},
        {"a long ending", QStringLiteral("user@example.online"), QStringLiteral("secret"), {}, {}, "email",
         "user@example.online"},
        {"nothing", QString(), QString(), en.pleaseEnterYourEmailOr(), en.enterYourPassword(), nullptr, nullptr},
        {"a password of one blank", QStringLiteral("abcd1234"), QStringLiteral(" "), {}, {}, "username", "abcd1234"},
    };
    // Every sign-in is refused, so the page stays.
    answer("POST", QStringLiteral("/v1/auth/login"), 1, "null");
    ASSERT_NE(open(), nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The page is opened once for the whole table. Without emptying the log here, the size of
        // 1 expected below would hold for the first sent row only.
        service().clearLog();
        messages().messages.clear();
        fill(QStringLiteral("login-identifier"), c.identifier);
        fill(QStringLiteral("login-password"), c.password);
        ASSERT_TRUE(tap(QStringLiteral("login-submit")));
        if (c.sentKey) {
            // The refusal shows that the request has made its round trip, so the log can be read
            // from here on.
            ASSERT_TRUE(waitForMessage(DornMessengerType::error));
            const auto sent = service().requestsTo("/v1/auth/login");
            ASSERT_EQ(sent.size(), 1);
            const Json body = bodyOf(sent.first());
            EXPECT_EQ(body.value(c.sentKey, ""), c.sentValue);
            // Compared with the password exactly as typed: the row with a single blank must arrive
            // as that blank, although the identifier of the first row loses its blanks.
            EXPECT_EQ(QString::fromStdString(body.value("password", "")), c.password);
        } else {
            // Nothing signals that a request was held back, so a fixed wait has to pass before a
            // count of zero means anything.
            settle(100ms);
            EXPECT_EQ(requestsTo("/v1/auth/login"), 0);
            EXPECT_TRUE(messages().messages.isEmpty());
        }
        // Checked after sent and unsent rows alike. The second row leaves an error at the
        // identifier and the third expects none, so an error that outlives its cause fails here.
        EXPECT_EQ(fieldError(QStringLiteral("login-identifier")), c.identifierError);
        EXPECT_EQ(fieldError(QStringLiteral("login-password")), c.passwordError);
    }
}

TEST_F(LoginPage, SuccessWelcomesBackAndOpensTheDashboardAfterTheDelay) {
    ASSERT_NE(open(), nullptr);
    fill(QStringLiteral("login-identifier"), QStringLiteral("ann@mail.test"));
    fill(QStringLiteral("login-password"), QStringLiteral("secret"));
    ASSERT_TRUE(tap(QStringLiteral("login-submit")));
    ASSERT_TRUE(waitForMessage(DornMessengerType::success));
    EXPECT_EQ(texts(DornMessengerType::success), QStringList{english().welcomeBack()});
    // Being signed in comes before the change of page: the account already reports it while the
    // delay from SetUp() is still running.
    EXPECT_TRUE(account().isLoggedIn());
    // The message shows first; the page stays for the delay.
    EXPECT_EQ(location(), QStringLiteral("/login"));
    EXPECT_TRUE(waitForLocation(QStringLiteral("/dashboard")));
    // Read at the very end, so it also covers the account load and the opening of the dashboard.
    EXPECT_TRUE(texts(DornMessengerType::error).isEmpty());
}

TEST_F(LoginPage, ARefusalShowsTheServicesMessageElseLoginFailed) {
    struct Case {
        const char *name;
        QByteArray body;
        QString shown;
    };
    // Code 1 refuses in both rows and only the message differs: the first is shown word for word,
    // the empty one gives way to the localized text.
    const Case cases[] = {
        {"with a message", R"({"code": 1, "message": "Wrong password"})", QStringLiteral("Wrong password")},
        {"without one", R"({"code": 1, "message": ""})", english().loginFailed()},
    };
    ASSERT_NE(open(), nullptr);
    fill(QStringLiteral("login-identifier"), QStringLiteral("abcd1234"));
    fill(QStringLiteral("login-password"), QStringLiteral("secret"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        messages().messages.clear();
        // Sets the whole reply body, message included, where answer() is given the code and the
        // data. The fields were filled once before the loop, so the second row also needs the
        // first refusal to leave them as they were: with empty fields no request would go out and
        // no message would come.
        service().route("POST", QStringLiteral("/v1/auth/login"), test::DoubleReply::json(c.body));
        ASSERT_TRUE(tap(QStringLiteral("login-submit")));
        ASSERT_TRUE(waitForMessage(DornMessengerType::error));
        EXPECT_EQ(texts(DornMessengerType::error), QStringList{c.shown});
        EXPECT_EQ(location(), QStringLiteral("/login"));
    }
}

TEST_F(LoginPage, WithoutAnEndpointTheReasonOfTheLastDiscoveryFailureIsShownWithoutARequest) {
    using R = DiscoveryFailureReason;
    const QString support = AppConfig::current().supportEmail;
    // Every string ends with an empty one, so without a support address the endsWith() check below
    // would prove nothing.
    ASSERT_FALSE(support.isEmpty());
    struct Case {
        const char *name;
        std::optional<R> failure;
        bool discovering;
        QString shown;
    };
    // The last row keeps noNetwork as its recorded failure and still expects the waiting text,
    // which shows that a running discovery outranks the reason of an earlier failure.
    const Case cases[] = {
        {"no network", R::noNetwork, false, english().discoveryNoNetworkError(support)},
        {"blocked content delivery", R::githubBlocked, false, english().discoveryContentDeliveryBlockedError(support)},
        {"no failure recorded", std::nullopt, false, english().discoveryUnknownError(support)},
        {"discovery running", R::noNetwork, true, english().connectingToServerWait()},
    };
    ASSERT_NE(open(), nullptr);
    EndpointDiscovery &discovery = api().network().discovery();
    // The loop takes the endpoint away from the network manager the whole host uses, so the value
    // is kept here and put back after the last row.
    const std::optional<QString> endpoint = discovery.currentEndpoint();
    fill(QStringLiteral("login-identifier"), QStringLiteral("abcd1234"));
    fill(QStringLiteral("login-password"), QStringLiteral("secret"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        messages().messages.clear();
        // Endpoint, failure and running state are set afresh for each row, so that none of them
        // carries over from the row before.
        discovery.setCurrentEndpoint(std::nullopt);
        discovery.setLastFailure(c.failure ? std::optional<DiscoveryFailure>(DiscoveryFailure{*c.failure, {}})
                                           : std::nullopt);
        discovery.setRunning(c.discovering);
        ASSERT_TRUE(tap(QStringLiteral("login-submit")));
        ASSERT_TRUE(waitForMessage(DornMessengerType::error));
        EXPECT_EQ(texts(DornMessengerType::error), QStringList{c.shown});
        // The waiting text is built without the support address, so only the failure texts are
        // checked for ending with it.
        if (!c.discovering) {
            EXPECT_TRUE(texts(DornMessengerType::error).value(0).endsWith(support));
        }
        // This loop does not empty the log, so the zero covers the rows so far and not just the
        // current one.
        EXPECT_EQ(requestsTo("/v1/auth/login"), 0);
    }
    discovery.setRunning(false);
    discovery.setCurrentEndpoint(endpoint);
}

// The guard is lengthened after the page has been built. The test therefore holds only if the
// guard takes its length from timings() at the press, not once at construction.
TEST_F(LoginPage, TwoTapsWithinTheGuardSendOneRequest) {
    answer("POST", QStringLiteral("/v1/auth/login"), 1, "null");
    ASSERT_NE(open(), nullptr);
    fill(QStringLiteral("login-identifier"), QStringLiteral("abcd1234"));
    fill(QStringLiteral("login-password"), QStringLiteral("secret"));
    ASSERT_TRUE(tap(QStringLiteral("login-submit")));
    ASSERT_TRUE(waitForMessage(DornMessengerType::error));
    // The first sign-in is over and the button takes presses again; only the guard,
    // now far longer than the time since the first tap, holds the second one back.
    timings().tapDebounce = 10s;
    ASSERT_TRUE(click(QStringLiteral("login-submit")));
    // A second sign-in would log another request and bring another refusal. A dropped press gives
    // no sign, so both counts are read after a wait.
    settle(200ms);
    EXPECT_EQ(requestsTo("/v1/auth/login"), 1);
    EXPECT_EQ(texts(DornMessengerType::error).size(), 1);
}

// The sign-in runs in the account holder and ends without the page, so the account is signed in
// afterwards. The page's own part, the welcome message and the way to the dashboard, must end with
// the page. The 300 ms reply leaves time to delete the page in between.
TEST_F(LoginPage, APageGoneWhileItsSignInRunsShowsAndOpensNothing) {
    answer("POST", QStringLiteral("/v1/auth/login"), 0, R"({"id": 1, "token": "tok-ann"})", 300ms);
    LoginScreen *page = open();
    ASSERT_NE(page, nullptr);
    fill(QStringLiteral("login-identifier"), QStringLiteral("abcd1234"));
    fill(QStringLiteral("login-password"), QStringLiteral("secret"));
    ASSERT_TRUE(tap(QStringLiteral("login-submit")));
    ASSERT_TRUE(waitUntil([&] { return account().isLoading(); }));
    // Deleted at once and not through deleteLater(), so the page is gone before the event loop can
    // deliver the reply.
    delete page;
    ASSERT_TRUE(waitUntil([&] { return !account().isLoading(); }));
    // Longer than the 150 ms between a sign-in and the dashboard, so a message or page change that
    // outlived the page would show by now.
    settle(300ms);
    EXPECT_TRUE(account().isLoggedIn());
    EXPECT_TRUE(messages().messages.isEmpty());
    EXPECT_EQ(location(), QStringLiteral("/login"));
}

// The page is not shown, so its methods are called directly instead of pressing buttons. The two
// errors expected at the end come from submitLogin() and requestResetCode(); a third one would
// mean that confirmCode() spoke up.
TEST_F(LoginPage, WithoutAnAccountHolderSignInAndCodeRequestReportTheServiceUnavailableAndTheCodeIsSilent) {
    // A page outside the root: nothing above it holds an account.
    LoginScreen page;
    page.resize(800, 900);
    auto *identifier = page.findChild<QLineEdit *>(QStringLiteral("login-identifier"));
    auto *password = page.findChild<QLineEdit *>(QStringLiteral("login-password"));
    ASSERT_TRUE(identifier && password);
    identifier->setText(QStringLiteral("ann@mail.test"));
    password->setText(QStringLiteral("secret"));
    page.submitLogin();
    // Opening the panel carries the address typed above into its e-mail field, which is why only
    // the two passwords are filled in here.
    page.openResetPanel();
    page.findChild<QLineEdit *>(QStringLiteral("reset-new-password"))->setText(QStringLiteral("newsecret"));
    page.findChild<QLineEdit *>(QStringLiteral("reset-confirm"))->setText(QStringLiteral("newsecret"));
    page.requestResetCode();
    // A whole code, as if it had been mailed: its confirmation has nobody to ask and
    // says nothing.
    auto *code = page.findChild<CodeInputField *>(QStringLiteral("reset-code"));
    ASSERT_NE(code, nullptr);
    for (int i = 0; i < 6; ++i) code->cell(i)->setText(QString::number(i + 1));
    // A short code brings an error message of its own, as the reset test checks, so the silence
    // expected from confirmCode() has a meaning only when the code is whole.
    ASSERT_EQ(code->code(), QStringLiteral("123456"));
    page.confirmCode();
    settle(50ms);
    EXPECT_EQ(texts(DornMessengerType::error),
              (QStringList{english().serviceUnavailable(), english().serviceUnavailable()}));
}

// ---- Password reset

TEST_F(LoginPage, ForgotPasswordPrefillsAnAddressButNotAUserName) {
    struct Case {
        const char *name;
        QString identifier;
        QString prefilled;
        bool informed;
    };
    // Blanks are cut before the identifier is judged: " abcd1234 " counts as a user name, leaves
    // the field empty and explains why in an info message. "ann" is neither a user name nor an
    // address and is carried over for the user to complete.
    const Case cases[] = {
        {"a user name", QStringLiteral(" abcd1234 "), QString(), true},
        {"an address", QStringLiteral(" ann@mail.test "), QStringLiteral("ann@mail.test"), false},
        {"neither", QStringLiteral("ann"), QStringLiteral("ann"), false},
    };
    LoginScreen *page = open();
    ASSERT_NE(page, nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        messages().messages.clear();
        fill(QStringLiteral("login-identifier"), c.identifier);
        ASSERT_TRUE(click(QStringLiteral("login-forgot")));
        EXPECT_TRUE(page->isResetPanelShown());
        EXPECT_EQ(fieldText(QStringLiteral("reset-email")), c.prefilled);
        EXPECT_EQ(texts(DornMessengerType::info),
                  c.informed ? QStringList{english().anAccountRegisteredWithA()} : QStringList());
        // Leaving from the first step empties the panel, so the next row's prefilled text can only
        // come from its own identifier. The form also has to be back before "login-forgot" can be
        // pressed again.
        ASSERT_TRUE(click(QStringLiteral("login-back")));
        ASSERT_TRUE(waitUntil([&] { return !page->isResetPanelShown(); }));
    }
}

// Address faults appear at the field, password faults as an error message, hence the two expected
// texts in a row.
TEST_F(LoginPage, TheCodeRequestChecksAddressThenMismatchThenLengthBeforeSendingAnything) {
    struct Case {
        const char *name;
        QString email;
        QString password;
        QString confirmation;
        QString fieldError;
        QString shown;
    };
    const AppLocalizations &en = english();
    // "short1" and "short2" break two rules at once, being too short and different, and the
    // mismatch is what is reported; that row fixes the order of the two password checks. The row
    // after it shows that passwords are compared untrimmed, since one blank more makes them
    // differ.
    const Case cases[] = {
        {"no address", QStringLiteral("  "), QStringLiteral("newsecret"), QStringLiteral("newsecret"),
         en.enterYourEmail(), {}},
        {"a user name", QStringLiteral("abcd1234"), QStringLiteral("newsecret"), QStringLiteral("newsecret"),
         en.anAccountRegisteredWithA(), {}},
        // The address is tested as typed, although it would be sent trimmed.
        {"a trailing blank", QStringLiteral("ann@mail.test "), QStringLiteral("newsecret"),
         QStringLiteral("newsecret"), en.pleaseEnterAValidEmail(), {}},
        {"short and different", QStringLiteral("ann@mail.test"), QStringLiteral("short1"), QStringLiteral("short2"), {},
         en.passwordsDoNotMatch()},
        {"a blank more in the confirmation", QStringLiteral("ann@mail.test"), QStringLiteral("newsecret"),
         QStringLiteral("newsecret "), {}, en.passwordsDoNotMatch()},
        {"seven characters", QStringLiteral("ann@mail.test"), QStringLiteral("1234567"), QStringLiteral("1234567"), {},
         en.passwordMustBeAtLeast()},
    };
    LoginScreen *page = open();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(click(QStringLiteral("login-forgot")));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        messages().messages.clear();
        fill(QStringLiteral("reset-email"), c.email);
        fill(QStringLiteral("reset-new-password"), c.password);
        fill(QStringLiteral("reset-confirm"), c.confirmation);
        ASSERT_TRUE(tap(QStringLiteral("reset-submit")));
        settle(100ms);
        // From the fourth row on the address is valid, so the error left at the field by the row
        // before must be gone again.
        EXPECT_EQ(fieldError(QStringLiteral("reset-email")), c.fieldError);
        // An empty expected text stands for no message at all, not for a message without words.
        EXPECT_EQ(texts(DornMessengerType::error), c.shown.isEmpty() ? QStringList() : QStringList{c.shown});
        EXPECT_EQ(requestsTo("/v1/auth/reset"), 0);
        EXPECT_EQ(page->resetStep(), 0);
    }
}

TEST_F(LoginPage, ARefusedCodeRequestShowsItsMessageAndStaysAtTheFirstStep) {
    LoginScreen *page = open();
    ASSERT_NE(page, nullptr);
    // The 404 stands in the reply body as the service's code. Like code 1 in the sign-in tests it
    // refuses, and the message beside it is shown unchanged.
    service().route("POST", QStringLiteral("/v1/auth/reset"),
                    test::DoubleReply::json(R"({"code": 404, "message": "No such account"})"));
    ASSERT_TRUE(click(QStringLiteral("login-forgot")));
    fill(QStringLiteral("reset-email"), QStringLiteral("ann@mail.test"));
    fill(QStringLiteral("reset-new-password"), QStringLiteral("newsecret"));
    fill(QStringLiteral("reset-confirm"), QStringLiteral("newsecret"));
    ASSERT_TRUE(tap(QStringLiteral("reset-submit")));
    ASSERT_TRUE(waitForMessage(DornMessengerType::error));
    EXPECT_EQ(texts(DornMessengerType::error), QStringList{QStringLiteral("No such account")});
    EXPECT_EQ(page->resetStep(), 0);
}

TEST_F(LoginPage, AShortCodeSendsNothingAndAFullOneResetsAndOpensTheDashboardAtOnce) {
    // Only the sign-in's wait is long: the reset does not wait for it.
    timings().signInSuccessDelay = 60s;
    LoginScreen *page = open();
    ASSERT_NE(page, nullptr);
    fill(QStringLiteral("login-identifier"), QStringLiteral("ann@mail.test"));
    ASSERT_NO_FATAL_FAILURE(reachCodeStep());
    EXPECT_EQ(page->resetStep(), 1);
    // Both stages post to the same path, and the "code" key tells them apart: the first request
    // carries the address without it, the second adds it.
    const auto first = service().requestsTo("/v1/auth/reset");
    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(bodyOf(first.first()).value("email", ""), "ann@mail.test");
    EXPECT_FALSE(bodyOf(first.first()).contains("code"));

    // Five digits fill the cells 0 to 4. They stay in place after the error below, so one more
    // digit in cell 5 makes the code whole.
    typeCode(QStringLiteral("12345"));
    ASSERT_TRUE(tap(QStringLiteral("reset-submit")));
    ASSERT_TRUE(waitForMessage(DornMessengerType::error));
    EXPECT_EQ(texts(DornMessengerType::error), QStringList{english().enterVerificationCode()});
    EXPECT_EQ(requestsTo("/v1/auth/reset"), 1);

    messages().messages.clear();
    // Replaces the reply set by reachCodeStep(), because a finished reset signs the user in and
    // its reply carries a token just as a sign-in does.
    answer("POST", QStringLiteral("/v1/auth/reset"), 0, R"({"id": 1, "token": "tok-ann"})");
    // The sixth digit completes the code, which confirms it without a tap.
    type(QStringLiteral("code-cell-5"), QStringLiteral("6"));
    // Five seconds lie far below the 60 s set above, so a reset that waited like a sign-in would
    // miss this limit.
    ASSERT_TRUE(waitForLocation(QStringLiteral("/dashboard"), 5s));
    EXPECT_EQ(texts(DornMessengerType::success), QStringList{english().passwordResetSuccessfully()});
    const auto sent = service().requestsTo("/v1/auth/reset");
    // One request for the mail and one for the reset: a completed code that was confirmed twice
    // would add a third.
    ASSERT_EQ(sent.size(), 2);
    const Json body = bodyOf(sent.last());
    EXPECT_EQ(body.value("email", ""), "ann@mail.test");
    EXPECT_EQ(body.value("password", ""), "newsecret");
    EXPECT_EQ(body.value("code", ""), "123456");
}

// One back button has three meanings, chosen by where the page stands, so the presses below depend
// on their order: each starts from the state the one before has left.
TEST_F(LoginPage, BackKeepsTheFieldsFromTheCodeStepEmptiesThemFromTheFirstAndThenLeavesForTheProfile) {
    LoginScreen *page = open();
    ASSERT_NE(page, nullptr);
    ASSERT_NO_FATAL_FAILURE(reachCodeStep());
    // A part of a code is typed so that the check for an empty code further down has something to
    // find if it is not cleared.
    typeCode(QStringLiteral("123"));

    ASSERT_TRUE(click(QStringLiteral("login-back")));
    EXPECT_TRUE(page->isResetPanelShown());
    EXPECT_EQ(page->resetStep(), 0);
    EXPECT_EQ(fieldText(QStringLiteral("reset-email")), QStringLiteral("ann@mail.test"));
    EXPECT_EQ(fieldText(QStringLiteral("reset-new-password")), QStringLiteral("newsecret"));
    EXPECT_EQ(fieldText(QStringLiteral("reset-confirm")), QStringLiteral("newsecret"));

    ASSERT_TRUE(click(QStringLiteral("login-back")));
    ASSERT_TRUE(waitUntil([&] { return !page->isResetPanelShown(); }));
    EXPECT_TRUE(find(QStringLiteral("login-form"))->isVisible());
    // Closing hides the panel and does not destroy it, so its fields can still be read here.
    for (const char *key : {"reset-email", "reset-new-password", "reset-confirm"})
        EXPECT_EQ(fieldText(QString::fromLatin1(key)), QString()) << key;
    EXPECT_EQ(find<CodeInputField>(QStringLiteral("reset-code"))->code(), QString());

    ASSERT_TRUE(click(QStringLiteral("login-back")));
    EXPECT_TRUE(waitForLocation(QStringLiteral("/profile")));
}

// ---- View

TEST_F(LoginPage, TextsFollowTheLanguageAndThePasswordEyeShowsTheText) {
    LoginScreen *page = open();
    ASSERT_NE(page, nullptr);
    const auto german = AppLocalizations::forLocale(Locale(QStringLiteral("de")));
    // The locale changes while the page is open, and the buttons are read straight afterwards:
    // their new texts have to be in place without a wait.
    root().localizationScope()->setLocale(Locale(QStringLiteral("de")));
    EXPECT_EQ(find<QPushButton>(QStringLiteral("login-forgot"))->text(), german->forgotPassword());
    EXPECT_EQ(find<QPushButton>(QStringLiteral("login-create-account"))->text(), german->createAccount());

    auto *password = find<QLineEdit>(QStringLiteral("login-password"));
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    ASSERT_TRUE(click(QStringLiteral("login-password-toggle")));
    EXPECT_EQ(password->echoMode(), QLineEdit::Normal);
}

}  // namespace
}  // namespace orvo
