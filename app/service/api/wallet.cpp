/*
 * Reads and writes the wallet, its transaction list and the payout account, and sends the three
 * wallet requests. The requests share one path, and the HTTP method alone tells them apart: GET
 * for the wallet, POST for the transactions, PUT for the payout account. The two reads go through
 * the fromJson methods and their checks, while the PUT passes its answer on unexamined.
 */
#include "app/service/api/wallet.h"

#include "app/service/requests/network_manager_json.h"
#include "app/service/core/outside_json.h"
#include "app/service/api/record_fields.h"
#include "app/service/api/user_profile.h"

#include <nlohmann/json.hpp>

namespace orvo {
namespace {

using Json = nlohmann::ordered_json;

using fields::asInteger;
using fields::asText;
using fields::jsonText;
using fields::member;
using fields::optionalList;
using fields::required;

// balance − held, never below 0. A negative held amount adds nothing, and the subtraction
// cannot overflow whatever the service sent.
qint64 payableBalance(qint64 balance, qint64 held) {
    // The order of the checks matters: after the first two both amounts are positive, so the last
    // line stays in range. With balance 5000, held 1200 gives 3800, held 6000 gives 0 and held
    // -300 gives 5000.
    if (balance <= 0) return 0;
    if (held <= 0) return balance;
    return held >= balance ? 0 : balance - held;
}

}  // namespace

WalletInfo WalletInfo::fromJson(const Json &json) {
    if (!json.is_object()) throw FormatError(QStringLiteral("The wallet is not a JSON object"));
    WalletInfo w;
    w.id = asText(required(json, "id"), "id");
    w.balance = asInteger(required(json, "balance"), "balance");
    // "clearing_balance" takes precedence, and "held_balance" is looked at only when the first is
    // missing. With neither, the held amount stays 0, and the available amount derived below is
    // then the whole positive balance.
    if (const Json *clearing = member(json, "clearing_balance")) {
        w.heldBalance = asInteger(*clearing, "clearing_balance");
    } else if (const Json *held = member(json, "held_balance")) {
        w.heldBalance = asInteger(*held, "held_balance");
    }
    // Without the service's figure only what is no longer clearing can be paid out: the
    // whole balance would offer money that may still be refunded.
    const Json *available = member(json, "available_balance");
    // A figure from the service is taken as sent, without the lower limit of 0. Otherwise it is
    // derived, so heldBalance must be set before this line: balance 10000 with 2500 clearing gives
    // 7500.
    w.availableBalance = available ? asInteger(*available, "available_balance") : payableBalance(w.balance, w.heldBalance);
    w.nextAvailableAt = fields::optionalTime(json, "next_available_at");
    w.currency = asText(required(json, "currency"), "currency");
    w.status = asText(required(json, "status"), "status");
    return w;
}

Json WalletInfo::toJson() const {
    Json j = Json::object();
    j["id"] = jsonText(id);
    j["balance"] = balance;
    // Both keys get the same amount, so a reader that knows either one, fromJson included, finds
    // the same figure.
    j["held_balance"] = heldBalance;
    j["clearing_balance"] = heldBalance;
    j["available_balance"] = availableBalance;
    // The key stays in the output with null when there is no time, so the set of keys does not
    // vary.
    j["next_available_at"] = nextAvailableAt ? jsonText(formatServerTime(*nextAvailableAt)) : Json(nullptr);
    j["currency"] = jsonText(currency);
    j["status"] = jsonText(status);
    return j;
}

WalletTransactions WalletTransactions::fromJson(const Json &json) {
    if (!json.is_object()) throw FormatError(QStringLiteral("The transaction list is not a JSON object"));
    WalletTransactions t;
    t.walletId = asText(required(json, "wallet_id"), "wallet_id");
    t.balance = asInteger(required(json, "balance"), "balance");
    t.currency = asText(required(json, "currency"), "currency");
    if (const Json *list = optionalList(json, "transactions")) {
        t.transactions.reserve(list->size());
        for (const Json &entry : *list) {
            // One entry that is not an object rejects the whole list, unlike a ticket's thread,
            // which drops the bad message. The fields inside an entry are not checked.
            if (!entry.is_object()) throw FormatError(QStringLiteral("A transaction is not a JSON object"));
            t.transactions.push_back(entry);
        }
    }
    return t;
}

Json WalletTransactions::toJson() const {
    // An explicit array, because a default-constructed JSON value is null and an empty list would
    // be written that way.
    Json list = Json::array();
    for (const Json &entry : transactions) list.push_back(entry);
    Json j = Json::object();
    j["wallet_id"] = jsonText(walletId);
    j["balance"] = balance;
    j["currency"] = jsonText(currency);
    j["transactions"] = std::move(list);
    return j;
}

void from_json(const Json &json, WalletInfo &wallet) { wallet = WalletInfo::fromJson(json); }
void from_json(const Json &json, WalletTransactions &list) { list = WalletTransactions::fromJson(json); }

Json WithdrawalAccount::toJson() const {
    Json j = Json::object();
    j["name"] = jsonText(name);
    j["account"] = jsonText(account);
    j["address"] = jsonText(address);
    j["city"] = jsonText(city);
    j["post"] = jsonText(post);
    j["target_currency"] = jsonText(targetCurrency);
    return j;
}

QCoro::Task<ApiResponse<WalletInfo>> WalletApi::getWallet() {
    return requestRecord<WalletInfo>(network_, QStringLiteral("/wallet"), QStringLiteral("GET"), sessionOptions());
}

QCoro::Task<ApiResponse<WalletTransactions>> WalletApi::getTransactions() {
    return requestRecord<WalletTransactions>(network_, QStringLiteral("/wallet"), QStringLiteral("POST"),
                                             sessionOptions());
}

// The account is turned into the request body during the call, so the returned task does not
// depend on the parameter.
QCoro::Task<ApiResponse<Json>> WalletApi::saveWithdrawalAccount(WithdrawalAccount account) {
    // The code alone says whether the account was accepted: a success read as a failure
    // because of what "data" holds would invite a second withdrawal.
    JsonConverter<Json> convert = [](const Json &data) { return data; };
    return network_.request<Json>(QStringLiteral("/wallet"), std::move(convert), QStringLiteral("PUT"),
                                  sessionOptions(account.toJson()));
}

}  // namespace orvo
