// The demo's account routes as the client's own API clients call and read them, on a
// demo service in this process with a state folder of the test's: what one account does
// (tickets, withdrawals, read notices, removed devices, a rating, a new password) is
// answered back and still there after a restart of the service.

#include "app/service/api/auth_api.h"
#include "app/service/api/auth_records.h"
#include "app/service/api/device_api.h"
#include "app/service/api/notice.h"
#include "app/service/api/rating.h"
#include "app/service/api/support_ticket.h"
#include "app/service/api/wallet.h"
#include "app/service/discovery/endpoint_discovery.h"
#include "app/service/requests/network_manager.h"
#include "tests/demo/demo_paths.h"
#include "tests/support/run_task.h"
#include "tests/support/service_double.h"
#include "tests/support/temp_dir.h"
#include "tools/demo/demo_service.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace orvo {
namespace {

using Json = nlohmann::ordered_json;

// The answer of a call, read by the client's own reader; a call that never ends fails.
template <typename T>
T call(QCoro::Task<T> task) {
    // Waits at most 20 s; the optional is empty when the task has not ended by then.
    auto answer = test::runTask(std::move(task), std::chrono::seconds(20));
    // An ASSERT would need a void function. A timeout is therefore recorded as a failure and the
    // test goes on with a default-constructed answer.
    EXPECT_TRUE(answer.has_value()) << "the call did not end";
    return answer ? std::move(*answer) : T{};
}

// The demo account's password: handed to the service when it is built, and used again by the tests
// that sign in as that account.
const QString kPassword = QStringLiteral("demo-password-1");

// Each test gets its own server double, state folder and service. The order of the members
// matters: the service is declared after the server and the folder, so it is destroyed before
// them.
class DemoRoutes : public ::testing::Test {
protected:
    void SetUp() override {
        server.install();
        discovery.setCurrentEndpoint(QStringLiteral("https://api.demo.example.invalid/v1"));
        restartService();
    }

    void restartService() {
        // The old service must be gone before the new one is built on the same server and folder.
        // Assigning alone would construct the second while the first still lives.
        demo.reset();
        demo = std::make_unique<demo::DemoService>(server, demo::DemoService::Options{test::demoDataFolder(), state.path(),
                                                                                      kPassword});
        ASSERT_EQ(demo->error(), QString());
    }

    // A new guest's session on the manager.
    QString signInGuest() {
        const auto answer = call(AuthApi(network).registerGuest(descriptor));
        EXPECT_EQ(answer.code, 0) << answer.message.toStdString();
        const QString token = answer.data ? answer.data->token : QString();
        network.setToken(token);
        return token;
    }

    // An empty result means the sign-in was refused. The manager's token is replaced only on
    // success, so a refused attempt leaves the earlier session in place.
    QString signIn(const QString &email, const QString &password) {
        const auto answer = call(AuthApi(network).login(descriptor, email, password, std::nullopt));
        if (answer.code != 0 || !answer.data) return {};
        network.setToken(answer.data->token);
        return answer.data->token;
    }

    test::ServiceDouble server;
    test::TempDir state;
    std::unique_ptr<demo::DemoService> demo;
    EndpointDiscovery discovery{{QStringLiteral("api"), QStringLiteral("example.invalid"), {}, {}}};
    NetworkManager network{discovery, QStringLiteral("linux")};
    // Guest and password sign-ins share this descriptor; its serial is the one the device test
    // looks for as "this device".
    DescriptorValue descriptor = std::make_shared<const Json>(
        Json{{"name", "Test laptop"}, {"serial", "test-serial-1"}, {"system", "linux"}});
};

// Follows the sums through one withdrawal. With a balance of 100 of which 30 is held, 70 is
// available; afterwards the balance is 30, nothing is available, and the newest transaction is a
// pending debit of 70.
TEST_F(DemoRoutes, WalletShowsItsClearingPartAndAWithdrawalBecomesAPendingDebit) {
    signInGuest();
    WalletApi wallet(network);
    const auto before = call(wallet.getWallet());
    ASSERT_TRUE(before.isSuccess() && before.data) << before.message.toStdString();
    EXPECT_GT(before.data->heldBalance, 0);
    EXPECT_EQ(before.data->availableBalance, before.data->balance - before.data->heldBalance);

    // Refused, and nothing recorded: no account holder, a currency the rules do not pay in.
    WithdrawalAccount account{QStringLiteral("Jo Citizen"), QStringLiteral("062000 12345678"), {}, {}, {},
                              QStringLiteral("AUD")};
    WithdrawalAccount nameless = account;
    nameless.name.clear();
    WithdrawalAccount elsewhere = account;
    elsewhere.targetCurrency = QStringLiteral("EUR");
    for (const WithdrawalAccount &refused : {nameless, elsewhere}) {
        const auto answer = call(wallet.saveWithdrawalAccount(refused));
        EXPECT_NE(answer.code, 0);
        EXPECT_FALSE(answer.message.isEmpty());
    }

    // That this request is accepted also shows that the two refusals took nothing, since a request
    // with nothing available is refused at the end.
    const auto request = call(wallet.saveWithdrawalAccount(account));
    ASSERT_EQ(request.code, 0) << request.message.toStdString();
    const auto after = call(wallet.getWallet());
    ASSERT_TRUE(after.data);
    EXPECT_EQ(after.data->availableBalance, 0);
    EXPECT_EQ(after.data->balance, before.data->heldBalance);
    const auto list = call(wallet.getTransactions());
    ASSERT_TRUE(list.data);
    EXPECT_EQ(list.data->balance, after.data->balance);
    // The list is newest first. The reference points into `list`, which must stay a named variable
    // for as long as it is used.
    const Json &newest = list.data->transactions.front();
    EXPECT_EQ(newest.value("type", ""), "debit");
    EXPECT_EQ(newest.value("reason", ""), "withdrawal");
    EXPECT_EQ(newest.value("status", ""), "pending");
    EXPECT_EQ(newest.value("amount", qint64(0)), before.data->availableBalance);

    // Nothing left to pay out: a second request is refused.
    EXPECT_NE(call(wallet.saveWithdrawalAccount(account)).code, 0);
}

// A new guest already has a ticket with an answer from the other side, so reading a thread can be
// tested before anything is created.
TEST_F(DemoRoutes, TicketsOnePerDayWithRepliesThatKeepTheThread) {
    signInGuest();
    TicketApi tickets(network);
    const auto listed = call(tickets.list());
    ASSERT_TRUE(listed.isSuccess() && listed.data) << listed.message.toStdString();
    ASSERT_FALSE(listed.data->empty());
    const auto &thread = listed.data->front().responses;
    ASSERT_TRUE(thread && !thread->empty());
    EXPECT_FALSE(thread->front().isFromUser());

    const auto created = call(tickets.create({QStringLiteral("Cannot connect"), QStringLiteral("It stays at connecting.")}));
    ASSERT_TRUE(created.isSuccess() && created.data) << created.message.toStdString();
    EXPECT_EQ(created.data->status, QStringLiteral("open"));

    // The ticket that was there from the start did not block the first create; this second one of
    // the same day does. The text is compared whole because the service's own message has to reach
    // the caller unchanged.
    const auto second = call(tickets.create({QStringLiteral("Another one"), QStringLiteral("A second question.")}));
    EXPECT_NE(second.code, 0);
    EXPECT_EQ(second.message, QStringLiteral("You can open one ticket per day. Please try again tomorrow."));

    const auto replied = call(tickets.reply(created.data->id, {QStringLiteral("Still the same after a restart.")}));
    ASSERT_TRUE(replied.isSuccess() && replied.data) << replied.message.toStdString();
    // Exactly one response: the ticket's opening text is not part of the thread, only the reply
    // is. The check for an absent thread comes first, before its size is read.
    ASSERT_TRUE(replied.data->responses && replied.data->responses->size() == 1u);
    EXPECT_EQ(replied.data->responses->at(0).text, QStringLiteral("Still the same after a restart."));
    // The user's reply moves the ticket on from "open".
    EXPECT_EQ(replied.data->status, QStringLiteral("user_responded"));
    EXPECT_NE(call(tickets.reply(999999, {QStringLiteral("Hello?")})).code, 0);

    const auto again = call(tickets.list());
    ASSERT_TRUE(again.data);
    // One more than before, not two: the refused ticket was not stored. The new one is at the
    // front.
    EXPECT_EQ(again.data->size(), listed.data->size() + 1);
    EXPECT_EQ(again.data->front().id, created.data->id);
}

TEST_F(DemoRoutes, NoticesAreReadPerAccountAndOnlyTheDemoAccountPublishes) {
    signInGuest();
    NoticeApi notices(network);
    // Gives -1 when there is no answer or no count, so a failed call cannot pass for "nothing
    // unread".
    const auto unreadOf = [&] {
        const auto answer = call(notices.getNotices());
        return answer.data ? answer.data->value("unread_count", -1) : -1;
    };
    const int unread = unreadOf();
    // At least two are needed: one is read singly, and markAllRead must still have something left
    // to do.
    ASSERT_GT(unread, 1);
    const auto list = call(notices.getNotices());
    const Notice first = Notice::fromJson(list.data->at("notices").at(0));
    EXPECT_EQ(call(notices.markRead(first.id)).code, 0);
    EXPECT_EQ(unreadOf(), unread - 1);
    // The count has a route of its own and must agree with the one inside the list.
    EXPECT_EQ(call(notices.getUnreadCount()).data->value("unread_count", -1), unread - 1);
    EXPECT_NE(call(notices.markRead(QStringLiteral("no-such-notice"))).code, 0);
    EXPECT_EQ(call(notices.markAllRead()).code, 0);
    EXPECT_EQ(unreadOf(), 0);
    // Comes after markAllRead on purpose: had the guest's notice been stored, the unread count at
    // the end would be 2.
    EXPECT_EQ(call(notices.publish(QStringLiteral("From a guest"), QStringLiteral("Should not appear."))).code, 403);

    // Signing in as the demo account replaces the manager's token, so the guest's is kept here and
    // put back before the guest looks again.
    const QString guest = network.token().value_or(QString());
    ASSERT_FALSE(signIn(QString::fromLatin1(demo::kDemoEmail), kPassword).isEmpty());
    const auto published =
        call(notices.publish(QStringLiteral("Maintenance tonight"), QStringLiteral("Tokyo restarts at 02:00.")));
    ASSERT_EQ(published.code, 0) << published.message.toStdString();
    network.setToken(guest);
    const auto seen = call(notices.getNotices());
    const Notice newest = Notice::fromJson(seen.data->at("notices").at(0));
    EXPECT_EQ(newest.title, QStringLiteral("Maintenance tonight"));
    EXPECT_FALSE(newest.isRead);
    // Only the new notice is unread: the guest's read marks outlived the publishing by another
    // account.
    EXPECT_EQ(seen.data->value("unread_count", -1), 1);
}

TEST_F(DemoRoutes, RemovingAnotherDeviceDropsItAndRemovingThisOneEndsTheSession) {
    signInGuest();
    DeviceApi devices(network);
    const auto before = call(devices.list());
    ASSERT_TRUE(before.data);
    ASSERT_EQ(before.data->devices.size(), 2u);
    // The second entry is the other device; the check after the removal confirms it by finding
    // this one's serial left.
    const QString other = before.data->devices[1].serial;
    EXPECT_EQ(call(devices.remove(other)).code, 0);
    const auto after = call(devices.list());
    ASSERT_TRUE(after.data);
    ASSERT_EQ(after.data->devices.size(), 1u);
    EXPECT_EQ(after.data->devices[0].serial, QStringLiteral("test-serial-1"));
    // Has to come before this device is removed, while the session still holds; later a refusal
    // would say nothing about the unknown serial.
    EXPECT_NE(call(devices.remove(QStringLiteral("no-such-serial"))).code, 0);

    EXPECT_EQ(call(devices.remove(QStringLiteral("test-serial-1"))).code, 0);
    // The manager still sends the old token. The 401 shows that the service ended the session, not
    // that the client forgot it.
    EXPECT_EQ(call(devices.list()).code, 401);
}

TEST_F(DemoRoutes, RatingIsNoneUntilGivenAndTakesOneToFiveStars) {
    signInGuest();
    ReviewApi reviews(network);
    const auto none = call(reviews.get());
    ASSERT_TRUE(none.isSuccess() && none.data);
    // No rating yet is a successful answer without stars, not an error.
    EXPECT_FALSE(none.data->stars.has_value());
    // The values just outside the range on both sides.
    for (const int stars : {0, 6}) EXPECT_NE(call(reviews.submit({stars})).code, 0) << stars;
    ASSERT_EQ(call(reviews.submit({4})).code, 0);
    const auto given = call(reviews.get());
    ASSERT_TRUE(given.data);
    // Comparing the optional with a number also fails when it is empty, so no separate check is
    // needed.
    EXPECT_EQ(given.data->stars, 4);
    EXPECT_TRUE(given.data->createdAt.has_value());
}

// Walks one account through registration, reset and deletion. Both later steps have two parts, a
// request and a confirmation with the code, and sign-ins in between show which part takes effect.
TEST_F(DemoRoutes, PasswordResetAndDeletionTakeTheRegistrationsCode) {
    AuthApi auth(network);
    const QString email = QStringLiteral("reader@demo.example.invalid");
    const auto made = call(auth.registerAccount(descriptor, email, QStringLiteral("first-pass"), std::nullopt,
                                                   std::nullopt, QString::fromLatin1(demo::kDemoCode)));
    ASSERT_EQ(made.code, 0) << made.message.toStdString();

    // The request already names the new password but must not set it.
    EXPECT_EQ(call(auth.requestReset(descriptor, email, QStringLiteral("second-pass"))).code, 0);
    EXPECT_NE(call(auth.resetPassword(descriptor, email, QStringLiteral("second-pass"), QStringLiteral("000000"))).code, 0);
    EXPECT_TRUE(signIn(email, QStringLiteral("second-pass")).isEmpty()) << "a wrong code changed the password";
    const auto reset = call(
        auth.resetPassword(descriptor, email, QStringLiteral("second-pass"), QString::fromLatin1(demo::kDemoCode)));
    ASSERT_EQ(reset.code, 0) << reset.message.toStdString();
    // A reset answers with a token; the default "" turns a missing one into a failed check instead
    // of an exception.
    EXPECT_FALSE(reset.data->value("token", "").empty());
    // Both directions count: the old password must stop working and the new one must start.
    EXPECT_TRUE(signIn(email, QStringLiteral("first-pass")).isEmpty());
    EXPECT_FALSE(signIn(email, QStringLiteral("second-pass")).isEmpty());

    // The password replaced by the reset is refused here as well, so deletion checks the current
    // one.
    EXPECT_NE(call(auth.requestDeletion(descriptor, QStringLiteral("first-pass"), email, std::nullopt)).code, 0);
    EXPECT_EQ(call(auth.requestDeletion(descriptor, QStringLiteral("second-pass"), email, std::nullopt)).code, 0);
    EXPECT_FALSE(signIn(email, QStringLiteral("second-pass")).isEmpty()) << "asking for the code deleted the account";
    EXPECT_EQ(call(auth.deleteAccount(descriptor, email, QStringLiteral("second-pass"),
                                         QString::fromLatin1(demo::kDemoCode)))
                  .code,
              0);
    // The same sign-in worked just before the deletion, so the refusal comes from the account
    // being gone.
    EXPECT_TRUE(signIn(email, QStringLiteral("second-pass")).isEmpty());
}

// The token is kept for the search through the stored file at the end.
TEST_F(DemoRoutes, StateSurvivesARestartAndKeepsNoPasswordOrTokenInClear) {
    const QString token = signInGuest();
    ASSERT_EQ(call(ReviewApi(network).submit({5})).code, 0);
    ASSERT_EQ(call(TicketApi(network).create({QStringLiteral("Slow in Tokyo"), QStringLiteral("Only at night.")})).code, 0);

    restartService();
    // No new sign-in after the restart: the manager still holds the guest's token, so an answer
    // with data shows that the session survived along with the rating.
    const auto rating = call(ReviewApi(network).get());
    ASSERT_TRUE(rating.data) << rating.message.toStdString();
    EXPECT_EQ(rating.data->stars, 5);
    const auto tickets = call(TicketApi(network).list());
    ASSERT_TRUE(tickets.data);
    EXPECT_EQ(tickets.data->front().subject, QStringLiteral("Slow in Tokyo"));
    EXPECT_FALSE(signIn(QString::fromLatin1(demo::kDemoEmail), kPassword).isEmpty());

    QFile accounts(state.path() + QStringLiteral("/accounts.json"));
    ASSERT_TRUE(accounts.open(QIODevice::ReadOnly));
    // The mask leaves only the group and other bits, and none may be set: rw------- passes,
    // rw-r--r-- fails on two of them.
    EXPECT_EQ(accounts.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                                        QFileDevice::WriteOther),
              QFileDevice::Permissions());
    const QByteArray text = accounts.readAll();
    EXPECT_FALSE(text.contains(kPassword.toUtf8()));
    EXPECT_FALSE(text.contains(token.toUtf8()));
    // Guards the two checks above, which an empty file would pass too: the accounts are there,
    // with a derived value in place of the password.
    EXPECT_TRUE(text.contains("pbkdf2-sha256$"));
}

}  // namespace
}  // namespace orvo
