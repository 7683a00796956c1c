/*
 * Drives the sign-up page inside the application root against a scripted service, and checks what
 * the page shows, what it sends and where it leads. A test may first change timings(), then opens
 * the page, fills fields by key, taps and waits. Requests to /v1/auth/register reach
 * registration(), which picks its answer from the body and from the fixture's refusal and
 * registrationDelay. The e-mail path takes two requests, the first without a code, so request
 * counts and indexes there include the one sent by reachCodeStep().
 */
#include "app/screens/connect/register_screen.h"

#include "app/l10n/app_localizations.h"
#include "app/screens/connect/register_parts.h"
#include "app/screens/connect/sign_in_parts.h"
#include "app/service/core/detached.h"
#include "app/service/core/timings.h"
#include "app/service/holder/api_provider.h"
#include "app/shell/app_router.h"
#include "app/shell/code_input_field.h"
#include "tests/screens/sign_in_host.h"
#include "tests/support/recording_messenger.h"
#include "tests/support/run_task.h"

#include <QtGui/QClipboard>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace orvo {
namespace {

using test::bodyOf;
using test::english;

// Code 0 stands for success and another code, with its message, for a refusal; data is null unless
// given.
test::DoubleReply envelope(int code, const char *message, const Json &data = nullptr) {
    const Json body{{"code", code}, {"message", message}, {"data", data}};
    return test::DoubleReply::json(QByteArray::fromStdString(body.dump()));
}

constexpr char kCode[] = "123456";

// The sign-up page over the real root. The service registers any user name at once; an
// e-mail registration without a code is refused with "Email verification required" (a
// code is mailed), with kCode it signs in, with any other code it is refused as invalid.
struct RegisterPage : test::SignInFormHost {
    void SetUp() override {
        ScreenHost::SetUp();
        // A fatal failure in the base set-up returns only from that function, so without this
        // check the rest would run on a host that is not ready.
        if (HasFatalFailure()) return;
        // Taps count apart unless a test keeps them together; the dashboard opens soon.
        timings().tapDebounce = 1ms;
        timings().signInSuccessDelay = 100ms;
        timings().codeFocusDelay = 10ms;
        registerPage(QStringLiteral("register"), [](const RouteState &) { return new RegisterScreen; });
        service().routeHandler("POST", QStringLiteral("/v1/auth/register"),
                               [this](const test::RecordedRequest &request) { return registration(request); });
        answer("POST", QStringLiteral("/v1/user"), 0,
               R"({"id": "new", "username": "newuser01", "status": "active",
                   "created_at": "2024-05-01T10:00:00Z", "updated_at": "2024-05-01T10:00:00Z"})");
        answer("GET", QStringLiteral("/v1/member"), 0);
        answer("GET", QStringLiteral("/v1/bonus"), 0, "[]");
        answer("POST", QStringLiteral("/v1/bonus"), 0, R"({"name": "welcome_bonus"})");
        answer("GET", QStringLiteral("/v1/notices"), 0, R"({"notices": []})");
    }

    test::DoubleReply registration(const test::RecordedRequest &request) {
        const Json body = bodyOf(request);
        test::DoubleReply reply;
        // The user name decides first: a body that has one is never asked for a code, and refusal
        // applies to it alone.
        if (body.contains("username")) {
            reply = refusal ? envelope(409, refusal) : envelope(0, "ok", {{"id", 1}, {"token", "tok-new"}});
        } else if (!body.contains("code")) {
            reply = envelope(401, "Email verification required");
        } else if (body.value("code", "") == kCode) {
            reply = envelope(0, "ok", {{"id", 1}, {"token", "tok-new"}});
        } else {
            reply = envelope(400, "Invalid verification code");
        }
        // The delay holds back refusals as well as successes, which gives a test time to look at
        // the page while its request is under way.
        return reply.afterHead(registrationDelay);
    }

    // Returns null when the page does not come up or is of another type, so callers check the
    // result before they use it.
    RegisterScreen *open() {
        start();
        router().go(QStringLiteral("/register"));
        return qobject_cast<RegisterScreen *>(waitFor(QStringLiteral("register-screen")));
    }

    // The values pass the form's checks, the default name with nine characters being within eight
    // to twenty, so a test that uses them depends only on what it changes itself.
    void fillUsernameForm(const QString &username = QStringLiteral("newuser01")) {
        fill(QStringLiteral("register-username"), username);
        fill(QStringLiteral("register-password"), QStringLiteral("secret123"));
        fill(QStringLiteral("register-confirm"), QStringLiteral("secret123"));
    }
    // The code step for ann@mail.test with the password "secret123".
    void reachCodeStep(RegisterScreen *page) {
        // The submit sends an e-mail registration without a code, and the refusal with code 401
        // brings up the code step. A failed ASSERT_ ends this helper only, not the test that
        // called it.
        ASSERT_TRUE(click(QStringLiteral("register-mode-email")));
        fill(QStringLiteral("register-email"), QStringLiteral("ann@mail.test"));
        fill(QStringLiteral("register-password"), QStringLiteral("secret123"));
        fill(QStringLiteral("register-confirm"), QStringLiteral("secret123"));
        ASSERT_TRUE(tap(QStringLiteral("register-submit")));
        ASSERT_TRUE(waitUntil([page] { return page->isCodeStepShown(); }));
        ASSERT_NE(waitFor(QStringLiteral("register-code")), nullptr);
    }

    QList<Json> registrationBodies() const {
        QList<Json> out;
        for (const test::RecordedRequest &r : const_cast<RegisterPage *>(this)->service().requestsTo("/v1/auth/register"))
            out << bodyOf(r);
        return out;
    }

    // Null lets a user name register; otherwise this text goes out with code 409.
    const char *refusal = nullptr;
    // Read when a request arrives, so a test can set it after reachCodeStep() and slow down the
    // registrations that follow.
    std::chrono::milliseconds registrationDelay{0};
};

// ---- Form

TEST_F(RegisterPage, AFreshPageRegistersAUserNameAtOnceWithoutACode) {
    RegisterScreen *page = open();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->mode(), SignupMode::username);
    // Both consents start ticked, so filling the fields is enough for the form to go out.
    EXPECT_TRUE(find<ConsentBox>(QStringLiteral("register-age-check"))->isChecked());
    EXPECT_TRUE(find<ConsentBox>(QStringLiteral("register-terms-check"))->isChecked());
    EXPECT_TRUE(find(QStringLiteral("register-notice-username"))->isVisible());
    EXPECT_FALSE(find(QStringLiteral("register-email"))->isVisible());

    fill(QStringLiteral("register-username"), QStringLiteral("newuser01"));
    fill(QStringLiteral("register-password"), QStringLiteral("secret123"));
    fill(QStringLiteral("register-confirm"), QStringLiteral("secret123"));
    // Blanks are refused by the invite field: a blank invite is an empty one.
    fill(QStringLiteral("register-invite"), QStringLiteral("  "));
    ASSERT_TRUE(tap(QStringLiteral("register-submit")));
    ASSERT_TRUE(waitForMessage(DornMessengerType::success));
    EXPECT_EQ(texts(DornMessengerType::success), QStringList{english().registrationSuccessful()});
    EXPECT_TRUE(account().isLoggedIn());
    // The message shows first; the page stays for the delay.
    EXPECT_EQ(location(), QStringLiteral("/register"));
    EXPECT_TRUE(waitForLocation(QStringLiteral("/dashboard")));

    // The absent keys matter as much as the present ones: username is what marks this kind of
    // sign-up for the service, and a blank invite must not go out as an empty referrer.
    const QList<Json> sent = registrationBodies();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].value("username", ""), "newuser01");
    EXPECT_EQ(sent[0].value("password", ""), "secret123");
    EXPECT_FALSE(sent[0].contains("email"));
    EXPECT_FALSE(sent[0].contains("code"));
    EXPECT_FALSE(sent[0].contains("referrer"));  // the invite was blank
    EXPECT_TRUE(texts(DornMessengerType::error).isEmpty());
}

// Key presses outside the allowed set are dropped and the others stay in order: "an_n-a 8" becomes
// "anna8". Once 20 or 32 characters are in, further keys change nothing. The capitals are made in
// the field itself, so the user sees the invite exactly as it will be sent.
TEST_F(RegisterPage, TheUserNameAndInviteFieldsTakeOnlyTheirCharactersAndTheInviteGoesOutInCapitals) {
    struct Case {
        const char *name;
        const char *key;
        QString typed;  // key presses
        QString shown;
    };
    const Case cases[] = {
        {"user name: letters and digits", "register-username", QStringLiteral("Ann2024x"), QStringLiteral("Ann2024x")},
        {"user name: \"_\", \"-\" and blanks refused", "register-username", QStringLiteral("an_n-a 8"),
         QStringLiteral("anna8")},
        {"user name: the 21st character refused", "register-username", QString(21, u'a'), QString(20, u'a')},
        {"invite: lower case shown in capitals", "register-invite", QStringLiteral("abc-12x"),
         QStringLiteral("ABC-12X")},
        {"invite: \"_\" and blanks refused", "register-invite", QStringLiteral("a_b c"), QStringLiteral("ABC")},
        {"invite: the 33rd character refused", "register-invite", QString(33, u'k'), QString(32, u'K')},
    };
    ASSERT_NE(open(), nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fill(QString::fromLatin1(c.key), c.typed);
        EXPECT_EQ(fieldText(QString::fromLatin1(c.key)), c.shown);
    }

    // A paste goes through the same rules, in their order: the invite is cut to its
    // limit first, then filtered, then put in capitals.
    const Case pastes[] = {
        {"user name: letters of other alphabets refused", "register-username", QStringLiteral("Ä-bc_d 9é"),
         QStringLiteral("bcd9")},
        {"invite: cut, then filtered", "register-invite", QStringLiteral("ab_cd") + QString(30, u'z') + "yy",
         QStringLiteral("ABCD") + QString(27, u'Z')},
    };
    // The invite case shows the order with 37 characters: the cut to 32 leaves "ab_cd" and 27 z,
    // and dropping "_" then leaves 31. Filtering before the cut would have kept 28 z.
    for (const Case &c : pastes) {
        SCOPED_TRACE(c.name);
        auto *edit = find<QLineEdit>(QString::fromLatin1(c.key));
        // The typed cases left both fields filled to their limit, and a paste into a full field
        // would have no room.
        edit->clear();
        QApplication::clipboard()->setText(c.typed);
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(edit->text(), c.shown);
    }

    // What the field shows is what goes out.
    fillUsernameForm();
    fill(QStringLiteral("register-invite"), QStringLiteral(" ref-9x"));
    ASSERT_TRUE(tap(QStringLiteral("register-submit")));
    ASSERT_TRUE(waitForMessage(DornMessengerType::success));
    const QList<Json> sent = registrationBodies();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].value("referrer", ""), "REF-9X");
}

// The fields are checked independently, so one submit can mark several: with "secret1" and
// "secret12" the password is too short and the confirmation differs, and both errors show. The
// address is not trimmed, so a blank at its end makes it invalid. These errors stay at their
// fields and raise no message.
TEST_F(RegisterPage, TheFormChecksOnlyTheFieldsOfItsModeAndSendsNothingWhileOneFails) {
    struct Case {
        const char *name;
        SignupMode mode;
        QString identifier;
        QString password;
        QString confirmation;
        // An empty text means that the field shows no error; Qt treats a null and an empty QString
        // as equal.
        QString identifierError;
        QString passwordError;
        QString confirmationError;
    };
    const AppLocalizations &en = english();
    const Case cases[] = {
        {"no user name", SignupMode::username, QString(), QStringLiteral("secret123"), QStringLiteral("secret123"),
         en.pleaseEnterAUsername(), {}, {}},
        {"seven characters", SignupMode::username, QStringLiteral("abc1234"), QStringLiteral("secret123"),
         QStringLiteral("secret123"), en.useEightToTwentyCharacters(), {}, {}},
        {"short password, other confirmation", SignupMode::username, QStringLiteral("abcd1234"),
         QStringLiteral("secret1"), QStringLiteral("secret12"), {}, en.passwordMustBeAtLeastAlt(),
         en.passwordsDoNotMatchAlt()},
        {"no confirmation", SignupMode::username, QStringLiteral("abcd1234"), QStringLiteral("secret123"), QString(),
         {}, {}, en.passwordsDoNotMatchAlt()},
        {"an address with a blank after it", SignupMode::email, QStringLiteral("ann@mail.test "),
         QStringLiteral("secret123"), QStringLiteral("secret123"), en.pleaseEnterAValidEmail(), {}, {}},
        {"no address", SignupMode::email, QString(), QStringLiteral("secret123"), QStringLiteral("secret123"),
         en.pleaseEnterAValidEmail(), {}, {}},
    };
    RegisterScreen *page = open();
    ASSERT_NE(page, nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        messages().messages.clear();
        page->setMode(c.mode);
        const QString key = c.mode == SignupMode::username ? QStringLiteral("register-username")
                                                           : QStringLiteral("register-email");
        fill(key, c.identifier);
        fill(QStringLiteral("register-password"), c.password);
        fill(QStringLiteral("register-confirm"), c.confirmation);
        ASSERT_TRUE(tap(QStringLiteral("register-submit")));
        // There is no event to wait for when nothing should happen, so the page gets 100 ms in
        // which a stray message or request could appear.
        settle(100ms);
        EXPECT_EQ(fieldError(key), c.identifierError);
        EXPECT_EQ(fieldError(QStringLiteral("register-password")), c.passwordError);
        EXPECT_EQ(fieldError(QStringLiteral("register-confirm")), c.confirmationError);
        EXPECT_TRUE(messages().messages.isEmpty());
    }
    // One count covers the six cases, since the recorded requests are not cleared between them.
    EXPECT_EQ(requestsTo("/v1/auth/register"), 0);
}

// With both boxes cleared only the age message is shown, so the user meets the two consents one
// after the other. The order has to hold in both modes.
TEST_F(RegisterPage, TheAgeConsentIsAskedForBeforeTheTerms) {
    struct Case {
        const char *name;
        bool age;
        bool terms;
        QString shown;
    };
    const Case cases[] = {
        {"age cleared", false, true, english().pleaseConfirmThatYouAre()},
        {"both cleared", false, false, english().pleaseConfirmThatYouAre()},
        {"terms cleared", true, false, english().pleaseAcceptTheTermsOf()},
    };
    RegisterScreen *page = open();
    ASSERT_NE(page, nullptr);
    auto *age = find<ConsentBox>(QStringLiteral("register-age-check"));
    auto *terms = find<ConsentBox>(QStringLiteral("register-terms-check"));
    // The fields keep their contents across the switch of mode.
    fillUsernameForm();
    page->setMode(SignupMode::email);
    // Both modes now have valid fields, so the consents alone can stop a submit. The passwords
    // filled above serve the two modes alike.
    fill(QStringLiteral("register-email"), QStringLiteral("ann@mail.test"));
    for (SignupMode mode : {SignupMode::username, SignupMode::email}) {
        page->setMode(mode);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (mode == SignupMode::email ? ", e-mail" : ", user name"));
            messages().messages.clear();
            // A click toggles the box, so it is made only where the state differs from the case.
            if (age->isChecked() != c.age) {
                ASSERT_TRUE(click(QStringLiteral("register-age-check")));
            }
            if (terms->isChecked() != c.terms) {
                ASSERT_TRUE(click(QStringLiteral("register-terms-check")));
            }
            ASSERT_TRUE(tap(QStringLiteral("register-submit")));
            ASSERT_TRUE(waitForMessage(DornMessengerType::error));
            EXPECT_EQ(texts(DornMessengerType::error), QStringList{c.shown});
        }
        // The last case leaves the terms cleared. Ticking them again lets the next mode start with
        // both boxes ticked, as the first one did.
        ASSERT_TRUE(click(QStringLiteral("register-terms-check")));
    }
    // A click on the age text ticks or clears its box, as on a check box's own label.
    ASSERT_TRUE(age->isChecked());
    ASSERT_TRUE(click(QStringLiteral("register-age-text")));
    EXPECT_FALSE(age->isChecked());
    settle(100ms);
    EXPECT_EQ(requestsTo("/v1/auth/register"), 0);
}

// The known refusal is recognised whatever its case and gets a localized message, while another
// text is shown as the service wrote it. The page stays open with its fields intact, so the loop
// can submit the same form again without refilling it.
TEST_F(RegisterPage, ARefusedUserNameShowsTheTakenMessageOrTheServicesText) {
    struct Case {
        const char *name;
        const char *message;
        QString shown;
    };
    const Case cases[] = {
        {"taken, in any case", "Username Already Taken", english().thisUsernameIsAlreadyTaken()},
        {"another refusal", "Too many sign-ups from this device", QStringLiteral("Too many sign-ups from this device")},
    };
    ASSERT_NE(open(), nullptr);
    fillUsernameForm();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, the wait below would be satisfied by the message of the case before.
        messages().messages.clear();
        refusal = c.message;
        ASSERT_TRUE(tap(QStringLiteral("register-submit")));
        ASSERT_TRUE(waitForMessage(DornMessengerType::error));
        EXPECT_EQ(texts(DornMessengerType::error), QStringList{c.shown});
        EXPECT_EQ(location(), QStringLiteral("/register"));
    }
    EXPECT_FALSE(account().isLoggedIn());
}

TEST_F(RegisterPage, TheInviteHintNamesTheDaysOfTheFirstReferBonus) {
    struct Case {
        const char *name;
        QByteArray bonuses;
        QString hint;
    };
    const Case cases[] = {
        {"days truncated", R"([{"name": "welcome_bonus", "days": 3}, {"name": "refer_bonus", "days": 7.9}])",
         english().getExtraFreeDays(7)},
        {"the first one counts", R"([{"name": "refer_bonus"}, {"name": "refer_bonus", "days": 5}])", QString()},
        {"no refer bonus", R"([{"name": "welcome_bonus", "days": 3}])", QString()},
        {"days not a number", R"([{"name": "refer_bonus", "days": "7"}])", QString()},
    };
    ASSERT_NE(open(), nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both bonus endpoints get the same list, so the result does not depend on which of them
        // loadBonuses asks.
        answer("GET", QStringLiteral("/v1/bonus"), 0, c.bonuses);
        answer("POST", QStringLiteral("/v1/public/bonus"), 0, c.bonuses);
        test::runTask(account().loadBonuses(true));
        // The page was opened before the loop, so this also checks that an open page follows a
        // reload of the bonuses.
        EXPECT_EQ(find<QLineEdit>(QStringLiteral("register-invite"))->placeholderText(), c.hint);
    }
}

// ---- E-mail and code

TEST_F(RegisterPage, AnEmailSignUpAsksForACodeAndRegistersWithIt) {
    RegisterScreen *page = open();
    ASSERT_NE(page, nullptr);
    reachCodeStep(page);
    EXPECT_FALSE(find(QStringLiteral("register-form"))->isVisible());
    EXPECT_EQ(find<QLabel>(QStringLiteral("register-code-address"))->text(), QStringLiteral("ann@mail.test"));
    // The first code needs no wait: the resend link is active at once.
    auto *resend = find<LinkText>(QStringLiteral("register-resend"));
    EXPECT_TRUE(resend->isEnabled());
    EXPECT_EQ(resend->text(), english().resendCode());
    // The first box takes the keyboard once the step has slid in.
    EXPECT_TRUE(waitUntil([this] { return find<CodeInputField>(QStringLiteral("register-code"))->focusedCell() == 0; }));

    // The sixth digit sends the code by itself; the verify button is not tapped here.
    typeCode(QString::fromLatin1(kCode));
    ASSERT_TRUE(waitForMessage(DornMessengerType::success));
    EXPECT_TRUE(waitForLocation(QStringLiteral("/dashboard")));
    const QList<Json> sent = registrationBodies();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].value("email", ""), "ann@mail.test");
    EXPECT_FALSE(sent[0].contains("code"));
    // The second request has to be complete in itself: the first was refused, so the address and
    // the password go out again beside the code.
    EXPECT_EQ(sent[1].value("email", ""), "ann@mail.test");
    EXPECT_EQ(sent[1].value("password", ""), "secret123");
    EXPECT_EQ(sent[1].value("code", ""), kCode);
    EXPECT_FALSE(sent[1].contains("username"));
    EXPECT_FALSE(sent[1].contains("referrer"));
}

// Five digits leave the last cell, code-cell-5, empty. The verify tap then puts a prompt on the
// page and sends nothing; filling that cell later completes the code and sends it without another
// tap.
TEST_F(RegisterPage, AShortCodeAsksForTheCodeAndAnInvalidOneMarksIt) {
    RegisterScreen *page = open();
    ASSERT_NE(page, nullptr);
    reachCodeStep(page);
    auto *code = find<CodeInputField>(QStringLiteral("register-code"));
    typeCode(QStringLiteral("12345"));
    ASSERT_TRUE(tap(QStringLiteral("register-verify")));
    EXPECT_EQ(page->codeError(), english().enterVerificationCode());
    EXPECT_EQ(find<QLabel>(QStringLiteral("register-code-error"))->text(), english().enterVerificationCode());
    EXPECT_TRUE(find(QStringLiteral("register-code-error"))->isVisible());
    EXPECT_TRUE(code->showError());

    // Another digit clears the prompt at once, and the completed code goes out.
    registrationDelay = 150ms;
    type(QStringLiteral("code-cell-5"), QStringLiteral("9"));
    // The delayed reply leaves time to see the prompt gone before the refusal puts a new error in
    // its place.
    EXPECT_EQ(page->codeError(), QString());
    EXPECT_FALSE(code->showError());
    EXPECT_FALSE(find(QStringLiteral("register-code-error"))->isVisible());

    ASSERT_TRUE(waitForMessage(DornMessengerType::error));
    EXPECT_EQ(texts(DornMessengerType::error), QStringList{english().invalidVerificationCode()});
    EXPECT_EQ(page->codeError(), english().invalidVerificationCode());
    EXPECT_TRUE(code->showError());
    EXPECT_EQ(location(), QStringLiteral("/register"));
    // Index 0 is the request without a code from reachCodeStep(), and index 1 holds 12345 followed
    // by 9.
    EXPECT_EQ(registrationBodies().value(1).value("code", ""), "123459");
}

TEST_F(RegisterPage, AResendCountsDownFromSixtyBackToTheLinkAndTapsWithinASecondSendOne) {
    // A tick counts as one second, so 600 ms in ticks of 10 ms give a countdown from 60 that ends
    // after about 0.6 s.
    timings().countdownTick = 10ms;
    timings().codeResendCountdown = 600ms;
    RegisterScreen *page = open();
    ASSERT_NE(page, nullptr);
    reachCodeStep(page);
    // Drops whatever reachCodeStep() left, so the single info message expected below belongs to
    // the resend.
    messages().messages.clear();
    // The resend takes a while to be answered: until then only the tap guard holds a
    // second tap back.
    registrationDelay = 200ms;
    ASSERT_TRUE(click(QStringLiteral("register-resend")));
    ASSERT_TRUE(click(QStringLiteral("register-resend")));
    ASSERT_TRUE(waitForMessage(DornMessengerType::info));
    EXPECT_EQ(texts(DornMessengerType::info), QStringList{english().verificationCodeSent()});
    EXPECT_EQ(requestsTo("/v1/auth/register"), 2);  // the first code and one resend

    auto *resend = find<LinkText>(QStringLiteral("register-resend"));
    // Some ticks may run between the reply and this check, so the count is not expected to be
    // exactly 60.
    EXPECT_GE(page->resendSecondsLeft(), 55);
    EXPECT_FALSE(resend->isEnabled());
    // The text and the count are read without a return to the event loop, so no tick can come
    // between them.
    EXPECT_EQ(resend->text(), english().resendCodeIn(QString::number(page->resendSecondsLeft())));
    ASSERT_TRUE(waitUntil([page] { return page->resendSecondsLeft() == 0; }, 3s));
    EXPECT_TRUE(resend->isEnabled());
    EXPECT_EQ(resend->text(), english().resendCode());
}

TEST_F(RegisterPage, BackFromTheCodeStepKeepsTheFieldsAndTheCountdownRunsOn) {
    // Sixty ticks of 20 ms last about 1.2 s, which is meant to keep the countdown running beyond
    // the step back to the form.
    timings().countdownTick = 20ms;
    timings().codeResendCountdown = 1200ms;
    // The guard's table outlives a test: the resend tapped by the test before must not hold this one back.
    timings().resendTapGuard = 1ms;
    RegisterScreen *page = open();
    ASSERT_NE(page, nullptr);
    reachCodeStep(page);
    ASSERT_TRUE(tap(QStringLiteral("register-resend")));
    ASSERT_TRUE(waitUntil([page] { return page->resendSecondsLeft() > 0; }));
    // Two digits are too few to be sent, and they give the step something to clear: the code must
    // be empty after going back, while the form keeps its fields.
    typeCode(QStringLiteral("12"));

    ASSERT_TRUE(click(QStringLiteral("register-back")));
    ASSERT_TRUE(waitUntil([page] { return !page->isCodeStepShown(); }));
    EXPECT_TRUE(find(QStringLiteral("register-form"))->isVisible());
    EXPECT_EQ(location(), QStringLiteral("/register"));
    EXPECT_EQ(page->mode(), SignupMode::email);
    EXPECT_EQ(fieldText(QStringLiteral("register-email")), QStringLiteral("ann@mail.test"));
    EXPECT_EQ(fieldText(QStringLiteral("register-password")), QStringLiteral("secret123"));
    EXPECT_EQ(fieldText(QStringLiteral("register-confirm")), QStringLiteral("secret123"));
    EXPECT_EQ(find<CodeInputField>(QStringLiteral("register-code"))->code(), QString());
    // The count has to be above 0 here, since from 0 the wait for a lower one could not succeed.
    const int left = page->resendSecondsLeft();
    ASSERT_GT(left, 0);
    EXPECT_TRUE(waitUntil([page, left] { return page->resendSecondsLeft() < left; }));

    // From the form the way back leads to the profile.
    ASSERT_TRUE(click(QStringLiteral("register-back")));
    EXPECT_TRUE(waitForLocation(QStringLiteral("/profile")));
}

TEST_F(RegisterPage, SignInGoesBackToThePageBelow) {
    start();
    // The sign-in page is put in place with go and the sign-up page is pushed on top of it, so the
    // link has a page below to return to.
    router().go(QStringLiteral("/login"));
    ASSERT_TRUE(waitForLocation(QStringLiteral("/login")));
    // The task from push is passed as a parameter, which the coroutine keeps in its own frame. A
    // capture would vanish with the temporary lambda while the coroutine is still suspended.
    detached(QStringLiteral("test"), [](QCoro::Task<QVariant> pushed) -> QCoro::Task<void> {
        co_await std::move(pushed);
    }(router().push(QStringLiteral("/register"))));
    ASSERT_NE(waitFor(QStringLiteral("register-screen")), nullptr);
    ASSERT_TRUE(click(QStringLiteral("register-sign-in")));
    EXPECT_TRUE(waitForLocation(QStringLiteral("/login")));
}

}  // namespace
}  // namespace orvo
