#pragma once

#include "app/service/core/api_response.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

namespace orvo {

class NetworkManager;

// The wallet as GET /wallet answers it. Amounts are integers in minor currency units.
struct WalletInfo {
    QString id;
    qint64 balance = 0;
    qint64 heldBalance = 0;       // "clearing_balance", else "held_balance", else 0
    qint64 availableBalance = 0;  // balance less held, not below 0, when the service sends none
    std::optional<QDateTime> nextAvailableAt;
    QString currency;
    QString status;

    // Throws FormatError when "id", "balance", "currency" or "status" is missing or any
    // value has the wrong type. A "next_available_at" that is not a time reads as none.
    static WalletInfo fromJson(const nlohmann::ordered_json &json);
    // {"id", "balance", "held_balance", "clearing_balance", "available_balance",
    //  "next_available_at", "currency", "status"}; both held keys carry the held balance.
    nlohmann::ordered_json toJson() const;
};

// The wallet's transaction list as POST /wallet answers it. The transactions are kept
// as the service sent them.
struct WalletTransactions {
    QString walletId;
    qint64 balance = 0;
    QString currency;
    std::vector<nlohmann::ordered_json> transactions;

    // Throws FormatError when "wallet_id", "balance" or "currency" is missing, a value
    // has the wrong type, or a transaction is not an object.
    static WalletTransactions fromJson(const nlohmann::ordered_json &json);
    nlohmann::ordered_json toJson() const;
};

// For nlohmann's get<T>() (ApiResponse<T> reads "data" through it without a converter).
void from_json(const nlohmann::ordered_json &json, WalletInfo &wallet);
void from_json(const nlohmann::ordered_json &json, WalletTransactions &list);

// The payout account of a withdrawal request. It holds bank details: it has no text
// form, and nothing of it may reach a log.
struct WithdrawalAccount {
    QString name;
    QString account;         // the bank account details
    QString address;         // "" when the payout currency needs none
    QString city;            // "" when the currency needs none
    QString post;            // region and postcode, "" when the currency needs no city
    QString targetCurrency;

    // The body of PUT /wallet: all six keys, in the service's order.
    nlohmann::ordered_json toJson() const;
};

// The wallet routes. One instance per call; none of them throws.
class WalletApi {
public:
    explicit WalletApi(NetworkManager &network) : network_(network) {}

    // GET "/wallet".
    QCoro::Task<ApiResponse<WalletInfo>> getWallet();
    // POST "/wallet".
    QCoro::Task<ApiResponse<WalletTransactions>> getTransactions();
    // PUT "/wallet" with the account. The request routine never sends a write again once
    // it may have reached the service, so a time-out does not file the request twice.
    // Code 0 is a success whatever the answer's "data" holds.
    QCoro::Task<ApiResponse<nlohmann::ordered_json>> saveWithdrawalAccount(WithdrawalAccount account);

private:
    NetworkManager &network_;
};

}  // namespace orvo
