/*
 * Checks how wallet records are decoded, which amounts are derived from them, and how the api and
 * the state holder behave around wallet requests. The record tests work on JSON alone, while the
 * later ones send requests to a service double. There, GET reads the wallet, POST reads the
 * transactions and PUT files a payout account, all on one path. A load combines the first two, and
 * much of the checking is about what the holder keeps when just one of them succeeds.
 */
#include "app/service/core/outside_json.h"
#include "app/service/api/user_profile.h"
#include "app/service/api/wallet.h"
#include "tests/service/api_double.h"
#include "tests/support/log_capture.h"

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace orvo {
namespace {

using test::envelopeReply;

// A wallet with neither held amounts nor an available amount, so cases can add just the keys they
// are about.
const Json kWallet = Json{{"id", "w-1"}, {"balance", 1000}, {"currency", "USD"}, {"status", "active"}};
const Json kTransactions = Json{{"wallet_id", "w-1"},
                                {"balance", 1000},
                                {"currency", "USD"},
                                {"transactions", Json::array({Json{{"id", 1}, {"type", "credit"}, {"amount", 250}}})}};

// Overlays the given keys on a copy of the base wallet: existing keys are replaced and new ones
// are added. The shared constant stays as it is for other tests.
Json walletWith(const Json &extra) {
    Json w = kWallet;
    for (const auto &[key, value] : extra.items()) w[key] = value;
    return w;
}

// Each field has its own recognisable value, so a swapped field would show in the request body and
// a leaked one can be searched for in the logs.
WithdrawalAccount payoutAccount() {
    WithdrawalAccount a;
    a.name = QStringLiteral("Ann Holder");
    a.account = QStringLiteral("DE89370400440532013000 COBADEFFXXX 0042");
    a.address = QStringLiteral("1 Main St");
    a.city = QStringLiteral("Berlin");
    a.post = QStringLiteral("BE 10115");
    a.targetCurrency = QStringLiteral("EUR");
    return a;
}

// ---- Records

TEST(WalletRecords, HeldAndAvailableAmounts) {
    struct Case {
        const char *name;
        Json extra;
        qint64 held, available;
    };
    // The held amount comes from clearing_balance, or from held_balance when the former is missing
    // or null. Available is the balance less a positive held amount, never below 0, unless the
    // service sends it: with 400 held it is 600, but a sent 900 is used as it is. A held amount of
    // -300 is reported but does not raise 1000 to 1300. In the extreme row a plain subtraction
    // would overflow 64 bits.
    const Case cases[] = {
        {"neither held key", Json::object(), 0, 1000},
        {"clearing before held", {{"clearing_balance", 300}, {"held_balance", 500}}, 300, 700},
        {"null clearing gives held", {{"clearing_balance", nullptr}, {"held_balance", 500}}, 500, 500},
        {"available is the balance less what is held", {{"held_balance", 400}}, 400, 600},
        {"all of it clearing", {{"clearing_balance", 1000}}, 1000, 0},
        {"more clearing than the balance is not below 0", {{"clearing_balance", 1500}}, 1500, 0},
        {"a negative balance is not below 0", {{"balance", -200}}, 0, 0},
        {"a negative held amount adds nothing", {{"held_balance", -300}}, -300, 1000},
        {"extreme amounts do not overflow", {{"balance", INT64_MAX}, {"held_balance", INT64_MIN}}, INT64_MIN, INT64_MAX},
        {"available as sent", {{"held_balance", 400}, {"available_balance", 900}}, 400, 900},
        {"null available", {{"available_balance", nullptr}, {"clearing_balance", 250}}, 250, 750},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const WalletInfo w = WalletInfo::fromJson(walletWith(c.extra));
        EXPECT_EQ(w.heldBalance, c.held);
        EXPECT_EQ(w.availableBalance, c.available);
        const Json data = w.toJson();
        // Both keys are written with the same amount, so a reader that prefers either one sees the
        // same figure.
        EXPECT_EQ(data["held_balance"], c.held);
        EXPECT_EQ(data["clearing_balance"], c.held);
    }
}

TEST(WalletRecords, NextAvailableTimeAndFailingReads) {
    EXPECT_EQ(WalletInfo::fromJson(walletWith({{"next_available_at", "2024-06-01T00:00:00"}})).toJson()["next_available_at"],
              "2024-06-01T00:00:00Z");
    // Text that is not a time, empty text and null all mean no time is known, and the wallet still
    // decodes. A number in the same key is refused further down, because there the type is wrong.
    for (const Json &bad : {Json("not a time"), Json(""), Json(nullptr)}) {
        const WalletInfo w = WalletInfo::fromJson(walletWith({{"next_available_at", bad}}));
        EXPECT_FALSE(w.nextAvailableAt) << bad.dump();
        // The key stays in the output with a null value and is not dropped.
        EXPECT_TRUE(w.toJson()["next_available_at"].is_null());
    }
    Json data = WalletInfo::fromJson(kWallet).toJson();
    std::vector<std::string> keys;
    for (const auto &[key, value] : data.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "balance", "held_balance", "clearing_balance", "available_balance",
                                              "next_available_at", "currency", "status"}));

    // Amounts have to be JSON integers. 10.0 is refused although it has no fractional value,
    // because it is stored as a floating-point number. The id, currency and status are required
    // and have no default.
    const std::pair<const char *, Json> failing[] = {
        {"real balance", walletWith({{"balance", 10.5}})},
        {"balance 10.0", walletWith({{"balance", 10.0}})},
        {"text balance", walletWith({{"balance", "10"}})},
        {"numeric id", walletWith({{"id", 5}})},
        {"text clearing", walletWith({{"clearing_balance", "3"}})},
        {"real available", walletWith({{"available_balance", 1.5}})},
        {"time not a text", walletWith({{"next_available_at", 5}})},
        {"no currency", Json{{"id", "w"}, {"balance", 1}, {"status", "active"}}},
        {"no status", Json{{"id", "w"}, {"balance", 1}, {"currency", "USD"}}},
        {"null id", walletWith({{"id", nullptr}})},
    };
    for (const auto &[name, json] : failing) {
        SCOPED_TRACE(name);
        EXPECT_THROW(WalletInfo::fromJson(json), FormatError);
    }
}

TEST(WalletRecords, TransactionsAndTheWithdrawalBody) {
    const WalletTransactions t = WalletTransactions::fromJson(kTransactions);
    // Equality of ordered JSON also compares the order of keys, so the encoder has to write them
    // in the sequence used by the constant.
    EXPECT_EQ(t.toJson(), kTransactions);
    Json none = kTransactions;
    // A missing list and a null list both count as no transactions, and the output is then an
    // empty array, so readers of the encoded form need no null check.
    none.erase("transactions");
    EXPECT_TRUE(WalletTransactions::fromJson(none).transactions.empty());
    none["transactions"] = nullptr;
    EXPECT_EQ(WalletTransactions::fromJson(none).toJson()["transactions"], Json::array());
    Json bad = kTransactions;
    // One entry that is not an object fails the whole list. It is not skipped.
    bad["transactions"].push_back(5);
    EXPECT_THROW(WalletTransactions::fromJson(bad), FormatError);
    bad = kTransactions;
    bad.erase("wallet_id");
    EXPECT_THROW(WalletTransactions::fromJson(bad), FormatError);

    // Address, city and post are left unset here. They are still sent, as empty text, and the
    // comparison by dump fixes the key order too.
    WithdrawalAccount plain;
    plain.name = QStringLiteral("N");
    plain.account = QStringLiteral("A");
    plain.targetCurrency = QStringLiteral("USD");
    EXPECT_EQ(plain.toJson().dump(),
              R"({"name":"N","account":"A","address":"","city":"","post":"","target_currency":"USD"})");
}

// ---- Facade and holder over the service double

struct Wallet : test::ApiDouble {
    // Both reads share one path and differ only by method. A test that wants one of them refused
    // replaces that single route after calling this.
    void routeWallet(const Json &wallet = kWallet, const Json &transactions = kTransactions) {
        service.route("GET", QStringLiteral("/v1/wallet"), envelopeReply(0, "ok", wallet));
        service.route("POST", QStringLiteral("/v1/wallet"), envelopeReply(0, "ok", transactions));
    }
};

TEST_F(Wallet, ReadsNeedASessionAndAreNeverAnsweredFromAnEarlierCopy) {
    // The held, clearing and next-time values are chosen so that the answer shows decoded data:
    // 300 wins over 500, 700 is derived, and the unreadable time becomes null.
    routeWallet(walletWith({{"clearing_balance", 300}, {"held_balance", 500}, {"next_available_at", "bad"}}));
    const Json refused{{"code", 401}, {"message", "Authentication required"}, {"data", nullptr}};
    EXPECT_EQ(run(api.getWalletInfo()), refused);
    EXPECT_EQ(run(api.getWalletTransactions()), refused);
    EXPECT_EQ(requests("GET", "/v1/wallet") + requests("POST", "/v1/wallet"), 0);

    signIn();
    const Json info = run(api.getWalletInfo());
    EXPECT_EQ(info["code"], 0);
    // On success the message is the api's own text and not the "ok" sent by the service.
    EXPECT_EQ(info["message"], "Wallet info retrieved");
    EXPECT_EQ(info["data"], (Json{{"id", "w-1"},
                                  {"balance", 1000},
                                  {"held_balance", 300},
                                  {"clearing_balance", 300},
                                  {"available_balance", 700},
                                  {"next_available_at", nullptr},
                                  {"currency", "USD"},
                                  {"status", "active"}}));
    const Json list = run(api.getWalletTransactions());
    EXPECT_EQ(list, (Json{{"code", 0}, {"message", "Transactions retrieved"}, {"data", kTransactions}}));

    // A rate limit after a good answer is passed on as it is.
    service.route("GET", QStringLiteral("/v1/wallet"), envelopeReply(429, "Too many requests"));
    EXPECT_EQ(run(api.getWalletInfo()), (Json{{"code", 429}, {"message", "Too many requests"}, {"data", nullptr}}));
    // An empty message from the service is replaced by a default text, while its code 7 is kept.
    service.route("POST", QStringLiteral("/v1/wallet"), envelopeReply(7, ""));
    EXPECT_EQ(run(api.getWalletTransactions()),
              (Json{{"code", 7}, {"message", "Failed to get transactions"}, {"data", nullptr}}));
    // A real balance fails the decode: the request routine's failure.
    service.route("GET", QStringLiteral("/v1/wallet"), envelopeReply(0, "ok", walletWith({{"balance", 10.5}})));
    const Json broken = run(api.getWalletInfo());
    EXPECT_EQ(broken["code"], 500);
    EXPECT_TRUE(broken["data"].is_null());
    // Three reads were sent: the good one, the rate-limited one and the undecodable one. The
    // signed-out call added nothing, and no failure was answered from the earlier good copy or
    // tried again.
    EXPECT_EQ(requests("GET", "/v1/wallet"), 3);
}

TEST_F(Wallet, LoadFillsTheHolderAndKeepsWhatARefusalDidNotReplace) {
    signIn(Json{{"id", "u1"}, {"balance", 77}});
    ApiProvider &p = holder();
    // Before any wallet is loaded, the balance comes from the user record given at sign-in.
    EXPECT_EQ(p.balance(), 77);

    // The sent 650 differs from the 700 that would be derived from 1000 less 300, so the later
    // check shows which of the two the holder uses.
    routeWallet(walletWith({{"clearing_balance", 300}, {"held_balance", 500}, {"available_balance", 650}}));
    run(p.loadWallet());
    EXPECT_EQ(p.balance(), 1000);
    EXPECT_EQ(p.heldBalance(), 300);
    EXPECT_EQ(p.availableBalance(), 650);
    EXPECT_EQ(p.walletId(), QStringLiteral("w-1"));
    ASSERT_EQ(p.transactions().size(), 1u);
    EXPECT_EQ(p.transactions()[0]->at("amount"), 250);
    EXPECT_FALSE(p.isLoading());
    EXPECT_FALSE(p.errorMessage());
    EXPECT_GT(notified, 0);

    // The balance read refused (or unreadable) while the list refreshes: the amounts stay,
    // the list moves on, and nothing is reported.
    Json more = kTransactions;
    more["transactions"].push_back(Json{{"id", 2}, {"type", "debit"}, {"amount", -50}});
    // Covers two failures of the wallet read: a refusal by code, and an answer with code 0 whose
    // balance cannot be decoded. Neither may touch the amounts from the earlier load.
    for (const test::DoubleReply &refusal : {envelopeReply(3, "busy"), envelopeReply(0, "ok", walletWith({{"balance", 1.5}}))}) {
        service.route("GET", QStringLiteral("/v1/wallet"), refusal);
        service.route("POST", QStringLiteral("/v1/wallet"), envelopeReply(0, "ok", more));
        run(p.loadWallet());
        EXPECT_EQ(p.balance(), 1000);
        EXPECT_EQ(p.heldBalance(), 300);
        EXPECT_EQ(p.availableBalance(), 650);
        EXPECT_EQ(p.transactions().size(), 2u);
        EXPECT_FALSE(p.errorMessage());
    }
    // And the reverse: a refused list leaves the list.
    // (Without "available_balance" only what is no longer clearing can be paid out.)
    routeWallet(walletWith({{"balance", 2000}, {"clearing_balance", 500}}));
    // Has to come after routeWallet, which sets up a good answer for this same route.
    service.route("POST", QStringLiteral("/v1/wallet"), envelopeReply(3, "busy"));
    run(p.loadWallet());
    EXPECT_EQ(p.balance(), 2000);
    // Derived anew as 2000 less 500. The 650 sent with the earlier wallet must not linger once an
    // answer arrives without that key.
    EXPECT_EQ(p.availableBalance(), 1500);
    EXPECT_EQ(p.heldBalance(), 500);
    EXPECT_EQ(p.transactions().size(), 2u);

    // Signed out: nothing is asked and nothing changes.
    api.setToken(std::nullopt);
    // Counts first and compares afterwards, since the log already holds the reads made by the
    // loads above.
    const int asked = requests("GET", "/v1/wallet");
    run(p.loadWallet());
    EXPECT_EQ(requests("GET", "/v1/wallet"), asked);
    EXPECT_EQ(p.balance(), 2000);
    EXPECT_FALSE(p.errorMessage());
}

// The error text is shared between operations. A wallet load may clear only the text it set
// itself, and only when the load really succeeded.
TEST_F(Wallet, ItsFailureTextGoesWithALaterSuccessAndOthersStay) {
    signIn();
    ApiProvider &p = holder();
    // Another operation's failure survives the wallet's busy state and its success.
    p.setErrorMessage(QStringLiteral("Devices could not be loaded"));
    routeWallet();
    run(p.loadWallet());
    EXPECT_EQ(p.errorMessage(), QStringLiteral("Devices could not be loaded"));

    // Past the guard's limit the load fails with the wallet's own text.
    timings.timings().guardedCall = 300ms;
    // The answer takes 1200 ms against a guard of 300 ms, so the load is given up while its
    // request is still running.
    service.route("GET", QStringLiteral("/v1/wallet"), envelopeReply(0, "ok", kWallet).afterHead(1200ms));
    run(p.loadWallet());
    EXPECT_EQ(p.errorMessage(), QStringLiteral("Failed to load wallet data"));
    EXPECT_FALSE(p.isLoading());
    // Let the abandoned run end before the next one.
    ASSERT_TRUE(test::waitUntil([this] { return requests("POST", "/v1/wallet") == 2; }));
    ASSERT_TRUE(test::waitUntil([] { return SharedHttpClient::current()->inFlight() == 0; }));
    // The loads that follow are answered and must not race the short guard.
    timings.timings().guardedCall = Timings().guardedCall;

    // A load whose wallet read is refused is not a success yet.
    service.route("GET", QStringLiteral("/v1/wallet"), envelopeReply(3, "busy"));
    // The list is still answered in this load, yet the failure text stays, because a
    // half-successful load does not count as success.
    run(p.loadWallet());
    EXPECT_EQ(p.errorMessage(), QStringLiteral("Failed to load wallet data"));

    routeWallet();
    run(p.loadWallet());
    EXPECT_FALSE(p.errorMessage());
    EXPECT_EQ(p.walletId(), QStringLiteral("w-1"));
}

TEST_F(Wallet, WithdrawalGoesOnceWithTheHoldersSessionAndNeverIntoALog) {
    // Signing in gives the holder its session token, and the Authorization check below expects
    // that one.
    signIn();
    ApiProvider &p = holder();
    // A token the manager holds from elsewhere is not the one sent.
    manager.setToken(QStringLiteral("stale"));
    // Capture starts before the first save, so the search at the end covers the accepted, refused,
    // timed-out and signed-out calls alike.
    test::LogCapture logs;
    service.route("PUT", QStringLiteral("/v1/wallet"), envelopeReply(0, "Account saved", Json{{"ok", true}}));
    // Only code and message are handed back. The "data" in the service's answer does not reach the
    // caller.
    EXPECT_EQ(run(p.saveWithdrawalAccount(payoutAccount())), (Json{{"code", 0}, {"message", "Account saved"}}));
    const auto sent = requestsOf("PUT", "/v1/wallet");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].header("Authorization"), QByteArray("Bearer tok"));
    // Compared as exact text, which fixes the key order and shows that nothing is added to the
    // body.
    EXPECT_EQ(sent[0].body.toStdString(),
              R"({"name":"Ann Holder","account":"DE89370400440532013000 COBADEFFXXX 0042","address":"1 Main St",)"
              R"("city":"Berlin","post":"BE 10115","target_currency":"EUR"})");

    // Refusals hand on the service's code and message.
    service.route("PUT", QStringLiteral("/v1/wallet"), envelopeReply(12, "Balance too low"));
    EXPECT_EQ(run(p.saveWithdrawalAccount(payoutAccount())), (Json{{"code", 12}, {"message", "Balance too low"}}));
    // Code 0 is an accepted account whatever "data" holds.
    for (const Json &data : {Json(true), Json("ok"), Json::array(), Json(5), Json(nullptr)}) {
        SCOPED_TRACE(data.dump());
        service.route("PUT", QStringLiteral("/v1/wallet"), envelopeReply(0, "Account saved", data));
        EXPECT_EQ(run(p.saveWithdrawalAccount(payoutAccount())), (Json{{"code", 0}, {"message", "Account saved"}}));
    }

    // No answer in time: a time-out, and the request is not filed a second time.
    timings.timings().request = 400ms;
    timings.timings().retryPauseStep = 50ms;
    // Empties the log so that the count afterwards covers the timed-out request alone.
    service.clearLog();
    service.route("PUT", QStringLiteral("/v1/wallet"), envelopeReply(0, "late").afterHead(1500ms));
    const Json late = run(api.saveWithdrawalAccount(payoutAccount()));
    EXPECT_EQ(late["code"], 408);
    // The condition is never true, so this is simply a wait of 1500 ms. Counting straight after
    // the time-out would miss a repeat that was still to come.
    test::waitUntil([] { return false; }, 1500ms);
    EXPECT_EQ(requests("PUT", "/v1/wallet"), 1);

    // Signed out: the request routine's own refusal, nothing sent.
    api.setToken(std::nullopt);
    // The log still holds the timed-out request, so it is cleared before checking that nothing is
    // sent without a session.
    service.clearLog();
    EXPECT_EQ(run(p.saveWithdrawalAccount(payoutAccount())),
              (Json{{"code", 401}, {"message", "Authentication required"}}));
    EXPECT_EQ(requests("PUT", "/v1/wallet"), 0);

    // Searches for the account number without the parts that follow it in the same field, so a log
    // line that quoted only the number would be found too.
    for (const QString &secret : {QStringLiteral("DE89370400440532013000"), QStringLiteral("Ann Holder"),
                                  QStringLiteral("1 Main St"), QStringLiteral("BE 10115")})
        EXPECT_FALSE(logs.contains(secret)) << secret.toStdString();
}

}  // namespace
}  // namespace orvo
