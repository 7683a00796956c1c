// The account page: the values its rows show, the avatar's look, the redirect when the
// user is signed out, a guest's local sign-out, and account deletion in one step (user
// name) or with a mailed code (e-mail), with its refusals, resend countdown and way back.

#include "app/screens/account/account_screen.h"

#include "app/l10n/app_localizations.h"
#include "app/l10n/locale.h"
#include "app/service/core/timings.h"
#include "app/service/holder/api_provider.h"
#include "app/shell/app_router.h"
#include "app/shell/code_input_field.h"
#include "app/shell/elided_label.h"
#include "tests/screens/sign_in_host.h"
#include "tests/support/recording_messenger.h"
#include "tests/support/run_task.h"

#include <QtCore/QTimer>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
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

// nlohmann's parse throws on malformed text, so a typo in a literal fails the test at this call.
// The shared pointer to const is the form the membership check takes, with nullptr standing for no
// record.
std::shared_ptr<const Json> record(const char *json) { return std::make_shared<const Json>(Json::parse(json)); }

// ---- Values

TEST(AccountValues, InformationRows) {
    const AppLocalizations &l = english();
    // The base facts that the cases start from. A case states just what it changes, so the values
    // it leaves alone, such as the e-mail in the guest case, are still set and must lose to the
    // rule under test.
    account_page::AccountFacts member;
    member.displayName = QStringLiteral("Ann");
    member.email = QStringLiteral("ann@b.test");
    member.userId = QStringLiteral("aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee");
    member.registrationDate = QStringLiteral("2023-05-06T10:20:30Z");
    member.referralCode = QStringLiteral("ANN42");

    // `change` edits a copy of the base facts and `check` reads the rows made from them. Generic
    // lambdas fit `change` because std::function fixes their parameter type.
    struct Case {
        const char *what;
        std::function<void(account_page::AccountFacts &)> change;
        std::function<void(const account_page::InfoRows &)> check;
    };
    const Case cases[] = {
        {"e-mail member", [](auto &) {},
         [](const account_page::InfoRows &r) {
             EXPECT_EQ(r.name, QStringLiteral("Ann"));
             EXPECT_FALSE(r.accountIsUsername);
             EXPECT_EQ(r.account, QStringLiteral("ann@b.test"));
             // The mask keeps the first and the fifth group and puts one "****" in place of the
             // three between them. The copied value stays whole, so the shown text must not be
             // used as the source of a copy.
             EXPECT_EQ(r.userIdShown, QStringLiteral("aaaaaaaa-****-eeeeeeeeeeee"));
             EXPECT_EQ(r.userIdCopied, QStringLiteral("aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee"));
             EXPECT_EQ(r.registered, QStringLiteral("2023-05-06"));
             EXPECT_EQ(r.referral, QStringLiteral("ANN42"));
         }},
        {"four groups and no date",
         [](auto &f) {
             // Four groups are too few for the mask, which needs a fifth group to end on, so the
             // id is shown as it stands.
             f.userId = QStringLiteral("a-b-c-d");
             f.registrationDate = QString();
         },
         [](const account_page::InfoRows &r) {
             EXPECT_EQ(r.userIdShown, QStringLiteral("a-b-c-d"));
             EXPECT_EQ(r.registered, QStringLiteral("-"));
         }},
        {"six groups, a short date", [](auto &f) {
             // With six groups the mask still ends on the fifth, not on the last: "a-b-c-d-e-f"
             // shows as "a-****-e", and "f" appears just in the copied value.
             f.userId = QStringLiteral("a-b-c-d-e-f");
             // A date shorter than year, month and day passes through unchanged, while a missing
             // one becomes "-" in the case above.
             f.registrationDate = QStringLiteral("2023");
         },
         [](const account_page::InfoRows &r) {
             EXPECT_EQ(r.userIdShown, QStringLiteral("a-****-e"));
             EXPECT_EQ(r.userIdCopied, QStringLiteral("a-b-c-d-e-f"));
             EXPECT_EQ(r.registered, QStringLiteral("2023"));
         }},
        {"no referral code", [](auto &f) { f.referralCode.clear(); },
         [](const account_page::InfoRows &r) { EXPECT_FALSE(r.referral.has_value()); }},
        {"user-name account without a name",
         [](auto &f) {
             // The account kind decides the row, not the presence of a name. Without one the value
             // is empty and does not fall back to the e-mail, which these facts still hold.
             f.usernameAccount = true;
             f.username.reset();
         },
         [](const account_page::InfoRows &r) {
             EXPECT_TRUE(r.accountIsUsername);
             EXPECT_EQ(r.account, QString());
         }},
        {"guest", [](auto &f) { f.guest = true; },
         [&l](const account_page::InfoRows &r) {
             // The facts still carry "Ann" and an e-mail here, so this shows that the guest flag
             // overrides both instead of filling gaps.
             EXPECT_EQ(r.name, l.guest());
             EXPECT_FALSE(r.accountIsUsername);
             EXPECT_EQ(r.account, l.notAvailable());
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case keeps one case's changes out of the next.
        account_page::AccountFacts facts = member;
        c.change(facts);
        c.check(account_page::infoRowsFor(facts, l));
    }

    EXPECT_EQ(account_page::avatarInitial(QString()), QStringLiteral("U"));
    EXPECT_EQ(account_page::avatarInitial(QStringLiteral("ann")), QStringLiteral("A"));
    // These four UTF-8 bytes are one character that takes two QChars in a QString. An initial cut
    // with the first QChar alone would be half a surrogate pair, which is no character.
    EXPECT_EQ(account_page::avatarInitial(QString::fromUtf8("\xF0\x9D\x94\xB8x")), QString::fromUtf8("\xF0\x9D\x94\xB8"));
}

TEST(AccountValues, MembershipLookAndCodeBlame) {
    EXPECT_TRUE(account_page::isMembershipActive(record(R"({"status": "active"})")));
    // The last three inputs have no status, a status that is a number, and no object at all. They
    // must give false and not throw, since a JSON value of the wrong type would raise an exception
    // if read as a string unchecked.
    for (const char *other : {R"({"status": "trial"})", R"({"status": "expired"})", R"({"expired_at": ""})",
                              R"({"status": 1})", "[]"})
        EXPECT_FALSE(account_page::isMembershipActive(record(other))) << other;
    EXPECT_FALSE(account_page::isMembershipActive(nullptr));

    const auto active = account_page::membershipColours(true);
    const auto other = account_page::membershipColours(false);
    // rgba() packs the colour as 0xAARRGGBB. The active border is the primary colour with alpha
    // 0x4D, 77 of 255 or about 30 %; the other border has alpha 0x33, 20 %, and its shadow 0x1A,
    // about 10 %.
    EXPECT_EQ(active.primary.rgba(), 0xFFFFD700u);
    EXPECT_EQ(active.border.rgba(), 0x4DFFD700u);
    EXPECT_EQ(other.border.rgba(), 0x339E9E9Eu);
    EXPECT_EQ(other.shadow.rgba(), 0x1A000000u);

    // The match ignores case, as "VERIFICATION failed" shows, and does not need the word "code":
    // "invalid input" counts as well. A true result is what makes the page mark the cells.
    for (const char *blamed : {"Invalid verification code", "VERIFICATION failed", "code expired", "invalid input"})
        EXPECT_TRUE(account_page::blamesTheCode(QString::fromUtf8(blamed))) << blamed;
    // The trailing underscore is needed because `not` is an operator keyword in C++. The empty
    // text belongs here too: a refusal without a reason must not mark the code.
    for (const char *not_ : {"Wrong password", "", "Account deletion failed"})
        EXPECT_FALSE(account_page::blamesTheCode(QString::fromUtf8(not_))) << not_;
}

// ---- The page

test::DoubleReply envelope(int code, const char *message, const Json &data = Json::object()) {
    // Builds the reply body that the handlers in this file send: the result code, a message and
    // the data. The result code travels in the body, where 0 is success and 400 a refusal; nothing
    // here sets an HTTP status.
    const Json body{{"code", code}, {"message", message}, {"data", data}};
    return test::DoubleReply::json(QByteArray::fromStdString(body.dump()));
}

// Holds both a uuid and a numeric id, and the page is expected to show the uuid. With an e-mail
// and no user name, this account takes the deletion path with a mailed code.
constexpr char kMember[] = R"({"uuid": "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee", "id": 7, "name": "Ann",
    "email": "ann@b.test", "registration_date": "2023-05-06T10:20:30Z", "referral_code": "ANN42"})";
// With a user name and no e-mail, this account deletes with the password alone.
constexpr char kNamed[] = R"({"id": "u2", "username": "ann01", "registration_date": "2023-05-06"})";
constexpr char kGuest[] = R"({"id": "g1", "status": "guest"})";
// The one code deletion() accepts. The tests type 999999 when they want a refusal.
constexpr char kCode[] = "123456";

// The page over the real root. The deletion route answers a request without a code with
// a sent code, a user-name deletion and the right code with success, anything else with
// the `refusal` text.
struct AccountPage : test::SignInFormHost {
    void SetUp() override {
        ScreenHost::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so without this
        // check the lines below would go on with a half-built host.
        if (HasFatalFailure()) return;
        // So short a debounce lets one tap follow another at once. A test that expects a second
        // tap to be ignored therefore proves the busy state, or a guard it sets itself, and not
        // this debounce.
        timings().tapDebounce = 1ms;
        timings().signInSuccessDelay = 100ms;
        timings().codeFocusDelay = 30ms;
        // The router takes the page and later deletes it. `screen` is a QPointer, so it turns null
        // by itself and the tests can see that the page has gone.
        registerPage(QStringLiteral("user"), [this](const RouteState &) {
            auto *page = new AccountScreen;
            screen = page;
            return page;
        });
        // The reply is worked out when a request arrives, not at registration, so a test may
        // change `refusal` and `delay` between two requests.
        service().routeHandler("POST", QStringLiteral("/v1/auth/delete"),
                               [this](const test::RecordedRequest &request) { return deletion(request); });
    }

    // The order of the checks matters. A body with a user name succeeds without a code; an e-mail
    // body succeeds with 123456, gets "Verification code sent" when it has no code at all, and is
    // refused with any other code, such as 999999.
    test::DoubleReply deletion(const test::RecordedRequest &request) {
        const Json body = bodyOf(request);
        test::DoubleReply reply;
        // With a literal as the default, value() returns a std::string, so the comparison is by
        // content and not by pointer. A body without a code yields an empty string here and falls
        // through to the next check.
        if (body.contains("username") || body.value("code", "") == kCode) reply = envelope(0, "deleted");
        else if (!body.contains("code")) reply = envelope(0, "Verification code sent");
        else reply = envelope(400, refusal);
        return reply.afterHead(delay);
    }

    // The session is restored before the start so that the application comes up signed in. The
    // account page is pushed on top of the profile, which gives the page somewhere to return to
    // when the user leaves it or is signed out.
    AccountScreen *open(const char *user) {
        restoreSession(user);
        start();
        router().go(QStringLiteral("/profile"));
        // The push is spawned and not waited for; what the test needs is the visible page, which
        // the next line polls for.
        test::spawn([this]() -> QCoro::Task<void> { co_await router().push(QStringLiteral("/user")); });
        // EXPECT and not ASSERT, because ASSERT contains a plain return and this function has a
        // result. On a timeout the caller may get null, so the tests check the returned page
        // before using it.
        EXPECT_TRUE(waitUntil([&] { return screen && screen->isVisible(); }));
        return screen;
    }

    QString value(const char *row) const {
        auto *shownRow = find<AccountInfoRow>(QString::fromLatin1(row));
        return shownRow ? shownRow->value() : QStringLiteral("<none>");
    }
    QString label(const char *row) const {
        auto *l = find<QLabel>(QString::fromLatin1(row) + QStringLiteral("-label"));
        return l ? l->text() : QStringLiteral("<none>");
    }
    // Labels and buttons have no common text accessor, so both kinds are tried in turn. The resend
    // and continue lines can thus be read by key like any label.
    QString text(const QString &key) const {
        QWidget *w = find(key);
        if (auto *l = qobject_cast<QLabel *>(w)) return l->text();
        if (auto *b = qobject_cast<QAbstractButton *>(w)) return b->text();
        return QStringLiteral("<none>");
    }
    // Takes a new snapshot on each call, in the order the service lists its requests. The tests
    // use its size as the number of deletion requests so far, and index 0 as the one that asks for
    // the code.
    QList<Json> deletionBodies() {
        QList<Json> out;
        for (const test::RecordedRequest &r : service().requestsTo("/v1/auth/delete")) out << bodyOf(r);
        return out;
    }
    // Counts by HTTP method over all paths. Account deletion itself is a POST, so it does not show
    // up here.
    int deleteRequests() {
        int count = 0;
        for (const test::RecordedRequest &r : service().requests()) count += r.method == "DELETE";
        return count;
    }
    // The password step with the password typed.
    void reachPasswordStep() {
        // ASSERT leaves just this helper when it fails; the calling test runs on after it.
        ASSERT_TRUE(click(QStringLiteral("account-delete")));
        ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("delete-password")); }));
        ASSERT_TRUE(type(QStringLiteral("delete-password"), QStringLiteral("secret123")));
    }
    void reachCodeStep() {
        reachPasswordStep();
        ASSERT_TRUE(tap(QStringLiteral("delete-continue")));
        // Waits for both the page's own step flag and the visible cells, so typing does not start
        // on a field that is not there yet. Reaching this step costs one deletion request, which
        // later counts include.
        ASSERT_TRUE(waitUntil([&] { return screen->isCodeStepShown() && shown(QStringLiteral("delete-code")); }));
    }

    QPointer<AccountScreen> screen;
    // A plain pointer, so it must refer to text that outlives the request. The tests assign string
    // literals.
    const char *refusal = "Account deletion failed";
    std::chrono::milliseconds delay{0};
};

TEST_F(AccountPage, RowsAvatarAndCopies) {
    AccountScreen *page = open(kMember);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(text(QStringLiteral("account-title")), english().userInfo());
    EXPECT_EQ(text(QStringLiteral("account-name")), QStringLiteral("Ann"));
    EXPECT_EQ(value("account-row-name"), QStringLiteral("Ann"));
    EXPECT_EQ(label("account-row-account"), english().emailLabel());
    EXPECT_EQ(value("account-row-account"), QStringLiteral("ann@b.test"));
    EXPECT_EQ(label("account-row-uid"), english().userIdLabel());
    EXPECT_EQ(value("account-row-uid"), QStringLiteral("aaaaaaaa-****-eeeeeeeeeeee"));
    EXPECT_EQ(value("account-row-registered"), QStringLiteral("2023-05-06"));
    EXPECT_EQ(value("account-row-referral"), QStringLiteral("ANN42"));
    // No membership known: expired, grey ring, no star.
    EXPECT_EQ(value("account-row-membership"), english().expired());
    EXPECT_EQ(page->avatar()->initial(), QStringLiteral("A"));
    EXPECT_FALSE(page->avatar()->showsStar());

    const struct {
        const char *membership;
        QString shown;
        bool star;
    } looks[] = {
        {R"({"status": "trial"})", english().expired(), false},
        {R"({"status": "active"})", english().active(), true},
        {R"({"status": "inactive"})", english().expired(), false},
    };
    // The star and the ring must follow the status together. "trial" comes first and "inactive"
    // last, so the page is seen both gaining the active look and losing it again.
    for (const auto &look : looks) {
        account().applyMembership(Json::parse(look.membership));
        // The test sends the notice itself and does not rely on applyMembership() to do so;
        // settle() then gives the page time to redraw before the row is read.
        emit account().changed();
        settle();
        EXPECT_EQ(value("account-row-membership"), look.shown) << look.membership;
        EXPECT_EQ(page->avatar()->showsStar(), look.star) << look.membership;
        EXPECT_EQ(page->avatar()->ringColour(), account_page::membershipColours(look.star).border) << look.membership;
    }

    // The copies take the whole values, then confirm.
    QGuiApplication::clipboard()->clear();
    ASSERT_TRUE(click(QStringLiteral("account-row-uid-copy")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee"));
    ASSERT_TRUE(click(QStringLiteral("account-row-referral-copy")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("ANN42"));
    // The list also fixes the order and number of the messages: one for each copy, the user id
    // first.
    EXPECT_EQ(texts(DornMessengerType::success), (QStringList{english().uidCopiedToClipboard(), english().codeCopied()}));
}

TEST_F(AccountPage, ReferralRowFollowsTheCode) {
    timings().currentDeviceDelay = 5ms;
    ASSERT_NE(open(R"({"id": "u3", "email": "c@b.test"})"), nullptr);
    // No code known: no row.
    EXPECT_FALSE(shown(QStringLiteral("account-row-referral")));

    // While the holder is busy the code reads "...", and that is what is copied.
    answer("POST", QStringLiteral("/v1/device"), 0, R"({"devices": []})", 800ms);
    // Spawned, so the test can look at the page while the 800 ms reply is still out. Waiting for
    // the task here would end the busy state before the row could be seen.
    test::spawn([this]() -> QCoro::Task<void> { co_await account().loadDevices(); });
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("account-row-referral")); }));
    EXPECT_EQ(value("account-row-referral"), QStringLiteral("..."));
    ASSERT_TRUE(click(QStringLiteral("account-row-referral-copy")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("..."));
    EXPECT_TRUE(waitUntil([&] { return !account().isLoading(); }, 5s));
    // The load brought no code, so the row goes away again once the holder is idle and does not
    // keep the dots.
    EXPECT_TRUE(waitUntil([&] { return !shown(QStringLiteral("account-row-referral")); }));
}

TEST_F(AccountPage, GuestRowsAndLocalSignOut) {
    // The sign-out leaves the page, which the router then deletes.
    QPointer<AccountScreen> page = open(kGuest);
    ASSERT_FALSE(page.isNull());
    // An active membership would earn a member the star. Setting it here shows that being a guest
    // is what suppresses it.
    account().applyMembership(Json::parse(R"({"status": "active"})"));
    emit account().changed();
    settle();
    EXPECT_EQ(text(QStringLiteral("account-name")), english().guest());
    EXPECT_EQ(label("account-row-account"), english().emailLabel());
    EXPECT_EQ(value("account-row-account"), english().notAvailable());
    EXPECT_TRUE(page->avatar()->isGuest());
    EXPECT_FALSE(page->avatar()->showsStar());

    // The entry signs the guest out here only: no deletion view on the way, no revoke,
    // nothing deleted.
    bool deletionShown = false;
    // Looks for a deletion view that might show for a moment. It also runs inside the wait
    // conditions below, through the comma operator, so the page is sampled at each poll and not
    // just at the end. The QPointer test covers the page being deleted in between.
    const auto watch = [&] {
        if (page && page->isDeleting()) deletionShown = true;
    };
    ASSERT_TRUE(click(QStringLiteral("account-delete")));
    watch();
    ASSERT_TRUE(waitUntil([&] { return watch(), !account().isLoggedIn(); }));
    EXPECT_TRUE(waitUntil([&] { return watch(), location().startsWith(QStringLiteral("/profile")); }));
    // Leaves time for a late redirect or request. The address must then be the bare profile,
    // without the sign-in guide that a sign-out from elsewhere adds.
    settle(100ms);
    EXPECT_FALSE(deletionShown);
    EXPECT_EQ(location(), QStringLiteral("/profile"));
    EXPECT_EQ(deleteRequests(), 0);
    EXPECT_TRUE(service().requestsTo("/v1/auth/delete").isEmpty());
    EXPECT_TRUE(page.isNull()) << "the page stayed after the sign-out";
}

TEST_F(AccountPage, SignedOutElsewhereLeavesForTheSignInGuide) {
    ASSERT_NE(open(kMember), nullptr);
    // Run to its end before the address is checked, so the redirect seen next comes from the page
    // noticing that the session is over.
    test::runTask(account().logout(true));
    EXPECT_TRUE(waitForLocation(QStringLiteral("/profile?showLoginGuide=true")));
}

TEST_F(AccountPage, UserNameAccountDeletesInOneStep) {
    AccountScreen *page = open(kNamed);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(label("account-row-account"), english().usernameLabel());
    EXPECT_EQ(value("account-row-account"), QStringLiteral("ann01"));
    ASSERT_TRUE(click(QStringLiteral("account-delete")));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("delete-password")); }));
    EXPECT_TRUE(page->isDeleting());
    EXPECT_TRUE(shown(QStringLiteral("delete-username-notice")));
    // No code step follows for this account, so the button names the final act. The e-mail account
    // reads "continue" at the same place.
    EXPECT_EQ(text(QStringLiteral("delete-continue")), english().deleteMyAccount());
    auto *field = find<QLineEdit>(QStringLiteral("delete-password"));
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);

    // Nothing to act on without a password.
    ASSERT_TRUE(tap(QStringLiteral("delete-continue")));
    // Proving that nothing was sent needs a pause, in which a wrong request would have time to
    // reach the service.
    settle(50ms);
    EXPECT_TRUE(deletionBodies().isEmpty());

    ASSERT_TRUE(type(QStringLiteral("delete-password"), QStringLiteral("secret123")));
    ASSERT_TRUE(tap(QStringLiteral("delete-continue")));
    ASSERT_TRUE(waitUntil([&] { return !texts(DornMessengerType::success).isEmpty(); }));
    EXPECT_EQ(texts(DornMessengerType::success), QStringList{english().accountDeletedSuccessfully()});
    const QList<Json> bodies = deletionBodies();
    ASSERT_EQ(bodies.size(), 1);
    EXPECT_EQ(bodies[0].value("username", ""), "ann01");
    EXPECT_EQ(bodies[0].value("password", ""), "secret123");
    // The absent keys matter as much as the present ones: deletion() tells the two kinds of
    // account apart by which keys the body holds.
    EXPECT_FALSE(bodies[0].contains("code"));
    EXPECT_FALSE(bodies[0].contains("email"));
    EXPECT_FALSE(account().isLoggedIn());
    EXPECT_TRUE(waitUntil([&] { return location().startsWith(QStringLiteral("/profile")); }));
}

TEST_F(AccountPage, EmailAccountCodeStepResendAndVerify) {
    timings().resendTapGuard = 1s;
    // A tick that cannot pass while the test reads the first count, however loaded the run;
    // the same timer is then made quick to see the count run out.
    timings().countdownTick = 1h;
    // 60 hours at one tick an hour make 60 ticks, the same count as 60 seconds at one tick a
    // second, so the line starts from 60 although no tick can pass during the checks.
    timings().codeResendCountdown = 60h;
    AccountScreen *page = open(kMember);
    ASSERT_NE(page, nullptr);
    reachPasswordStep();
    EXPECT_FALSE(shown(QStringLiteral("delete-username-notice")));
    EXPECT_EQ(text(QStringLiteral("delete-continue")), english().continueLabel());
    ASSERT_TRUE(tap(QStringLiteral("delete-continue")));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("delete-code")); }));
    ASSERT_EQ(deletionBodies().size(), 1);
    EXPECT_EQ(deletionBodies()[0].value("email", ""), "ann@b.test");
    EXPECT_FALSE(deletionBodies()[0].contains("code"));
    EXPECT_EQ(text(QStringLiteral("delete-email")), QStringLiteral("ann@b.test"));
    // The first cell takes the focus after the delay; a resend is available at once.
    auto *code = find<CodeInputField>(QStringLiteral("delete-code"));
    EXPECT_TRUE(waitUntil([&] { return code->focusedCell() == 0; }));
    // Asking for the first code does not start the countdown; a resend does, as the steps below
    // show.
    EXPECT_EQ(page->resendSecondsLeft(), 0);
    EXPECT_EQ(text(QStringLiteral("delete-resend")), english().resendCode());

    // Two taps on the resend line within its guard send one request; the line then reads
    // the countdown from 60 and does not react.
    delay = 150ms;
    ASSERT_TRUE(click(QStringLiteral("delete-resend")));
    ASSERT_TRUE(click(QStringLiteral("delete-resend")));
    ASSERT_TRUE(waitUntil([&] { return !texts(DornMessengerType::info).isEmpty(); }));
    EXPECT_EQ(texts(DornMessengerType::info), QStringList{english().verificationCodeSent()});
    EXPECT_EQ(page->resendSecondsLeft(), 60);
    EXPECT_EQ(text(QStringLiteral("delete-resend")), english().resendCodeIn(QStringLiteral("60")));
    EXPECT_FALSE(find(QStringLiteral("delete-resend"))->isEnabled());
    // Two requests in all: the one that opened the code step and one resend for the two taps.
    EXPECT_EQ(deletionBodies().size(), 2);

    // It counts down one a tick to the link again, and the timer stops after it.
    QTimer *timer = page->resendTimer();
    ASSERT_TRUE(timer->isActive());
    // Setting the interval of an active timer restarts it with the new value. 60 ticks of 5 ms
    // take about 0.3 s, far within the 10 s limit.
    timer->setInterval(5ms);
    QList<int> counts{60};
    // Polling can miss counts when several ticks pass between two looks, so the values are checked
    // for falling and not for being 59, 58 and so on. The wait also needs the stopped timer, as a
    // count of 0 alone would not prove that it ended.
    ASSERT_TRUE(waitUntil([&] {
        if (page->resendSecondsLeft() != counts.last()) counts << page->resendSecondsLeft();
        return page->resendSecondsLeft() == 0 && !timer->isActive();
    }, 10s));
    for (int i = 1; i < counts.size(); ++i) EXPECT_LT(counts[i], counts[i - 1]) << "counted up at " << i;
    EXPECT_EQ(text(QStringLiteral("delete-resend")), english().resendCode());
    EXPECT_TRUE(find(QStringLiteral("delete-resend"))->isEnabled());
    EXPECT_EQ(deletionBodies().size(), 2);
    delay = 0ms;

    // Five digits and verify: the error under the cells, no request.
    typeCode(QStringLiteral("12345"));
    ASSERT_TRUE(tap(QStringLiteral("delete-verify")));
    EXPECT_EQ(page->codeError(), english().enterVerificationCode());
    EXPECT_EQ(text(QStringLiteral("delete-code-error")), english().enterVerificationCode());
    EXPECT_TRUE(code->showError());
    EXPECT_EQ(deletionBodies().size(), 2);

    // The sixth digit clears it and verifies at once, code before password.
    type(QStringLiteral("code-cell-5"), QStringLiteral("6"));
    ASSERT_TRUE(waitUntil([&] { return deletionBodies().size() == 3; }));
    const Json verify = deletionBodies()[2];
    EXPECT_EQ(verify.value("code", ""), kCode);
    EXPECT_EQ(verify.value("password", ""), "secret123");
    ASSERT_TRUE(waitUntil([&] { return !texts(DornMessengerType::success).isEmpty(); }));
    EXPECT_EQ(texts(DornMessengerType::success), QStringList{english().accountDeletedSuccessfully()});
    EXPECT_TRUE(waitUntil([&] { return location().startsWith(QStringLiteral("/profile")); }));
}

// While a request is out both buttons show their spinner and ignore taps, though the tap
// guard would let them through.
TEST_F(AccountPage, ButtonsAreBusyWhileARequestIsOut) {
    AccountScreen *page = open(kMember);
    ASSERT_NE(page, nullptr);
    reachPasswordStep();
    auto *continueButton = find<DangerButton>(QStringLiteral("delete-continue"));
    ASSERT_NE(continueButton, nullptr);
    EXPECT_FALSE(continueButton->isLoading());
    // Long enough that the checks below see the request out even on a busy machine.
    delay = 2s;
    ASSERT_TRUE(tap(QStringLiteral("delete-continue")));
    // The recorded request shows that the tap got through, and the busy holder that its reply is
    // still out. With both true, the next tap falls inside the busy time.
    ASSERT_TRUE(waitUntil([&] { return deletionBodies().size() == 1 && account().isLoading(); }));
    EXPECT_TRUE(continueButton->isLoading());
    ASSERT_TRUE(tap(QStringLiteral("delete-continue")));
    ASSERT_TRUE(waitUntil([&] { return page->isCodeStepShown() && !account().isLoading(); }));
    EXPECT_FALSE(continueButton->isLoading());
    // Counted after the reply has come, so a second request from the ignored tap would show.
    EXPECT_EQ(deletionBodies().size(), 1);

    auto *verify = find<DangerButton>(QStringLiteral("delete-verify"));
    ASSERT_NE(verify, nullptr);
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("delete-code")); }));
    typeCode(QStringLiteral("999999"));
    // The sixth digit has already sent this request, so the tap on verify below would be a repeat
    // of it.
    ASSERT_TRUE(waitUntil([&] { return deletionBodies().size() == 2 && account().isLoading(); }));
    EXPECT_TRUE(verify->isLoading());
    ASSERT_TRUE(tap(QStringLiteral("delete-verify")));
    ASSERT_TRUE(waitUntil([&] { return !texts(DornMessengerType::error).isEmpty(); }));
    EXPECT_FALSE(verify->isLoading());
    EXPECT_EQ(deletionBodies().size(), 2);
    EXPECT_EQ(texts(DornMessengerType::error), QStringList{QString::fromUtf8(refusal)});
}

TEST_F(AccountPage, RefusalsMarkTheCellsOnlyWhenTheyBlameTheCode) {
    AccountScreen *page = open(kMember);
    ASSERT_NE(page, nullptr);
    reachCodeStep();
    const struct {
        const char *refusal;
        bool marked;
    } cases[] = {{"Invalid code, try again", true}, {"Wrong password", false}, {"Code expired", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.refusal);
        // Sets the fixture's text, which deletion() sends for the wrong code typed below.
        refusal = c.refusal;
        // Without this the wait below would be met at once by the error of the case before.
        messages().messages.clear();
        typeCode(QStringLiteral("999999"));
        ASSERT_TRUE(waitUntil([&] { return !texts(DornMessengerType::error).isEmpty(); }));
        EXPECT_EQ(texts(DornMessengerType::error), QStringList{QString::fromUtf8(c.refusal)});
        // The messenger shows the service's own words, while the cells carry one fixed text, or
        // none when the refusal is about something else.
        EXPECT_EQ(page->codeError(), c.marked ? english().invalidVerificationCode() : QString());
        EXPECT_EQ(find<CodeInputField>(QStringLiteral("delete-code"))->showError(), c.marked);
        // Typing again clears the mark.
        find<CodeInputField>(QStringLiteral("delete-code"))->clear();
        settle();
    }
    // A refusal ends neither the session nor the code step, so the user can try again.
    EXPECT_TRUE(account().isLoggedIn());
    EXPECT_TRUE(page->isCodeStepShown());
}

TEST_F(AccountPage, BackAndCancelLeaveNoPasswordBehind) {
    AccountScreen *page = open(kMember);
    ASSERT_NE(page, nullptr);
    reachCodeStep();
    // Back from the code step: the password step with the password kept.
    ASSERT_TRUE(click(QStringLiteral("delete-back")));
    ASSERT_TRUE(waitUntil([&] { return !page->isCodeStepShown() && shown(QStringLiteral("delete-password")); }));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("delete-password"))->text(), QStringLiteral("secret123"));
    // The change of view must have run to its end before the next click, so that cancel acts on
    // the settled password step.
    EXPECT_TRUE(waitUntil([&] { return page->viewValue() == 1.0; }));
    // Cancel: the information view, and an empty field on the next entry.
    ASSERT_TRUE(click(QStringLiteral("delete-cancel")));
    EXPECT_FALSE(page->isDeleting());
    EXPECT_TRUE(shown(QStringLiteral("account-information-card")));
    // The field is read while the information view is showing, so it is emptied on leaving and not
    // just on the next entry.
    EXPECT_TRUE(find<QLineEdit>(QStringLiteral("delete-password"))->text().isEmpty());
    ASSERT_TRUE(click(QStringLiteral("account-delete")));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("delete-password")); }));
    EXPECT_TRUE(find<QLineEdit>(QStringLiteral("delete-password"))->text().isEmpty());
    // The single request is the one that asked for the code; going back, cancelling and entering
    // again send nothing.
    EXPECT_EQ(deletionBodies().size(), 1);
}

TEST_F(AccountPage, ARemovedPageShowsNothingWhenTheRequestReturns) {
    ASSERT_NE(open(kMember), nullptr);
    reachPasswordStep();
    // The page goes while the request is out, however busy the machine.
    delay = 2s;
    ASSERT_TRUE(tap(QStringLiteral("delete-continue")));
    ASSERT_TRUE(waitUntil([&] { return account().isLoading(); }));
    router().go(QStringLiteral("/dashboard"));
    EXPECT_TRUE(waitUntil([&] { return !account().isLoading(); }, 5s));
    // Gives the page's continuation time to run after the reply. The test then expects no message
    // and no redirect away from the dashboard.
    settle(100ms);
    EXPECT_TRUE(messages().messages.isEmpty());
    EXPECT_EQ(location(), QStringLiteral("/dashboard"));
}

}  // namespace
}  // namespace orvo
