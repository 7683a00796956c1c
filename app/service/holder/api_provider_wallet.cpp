// The wallet and withdrawals of the account state holder.

#include "app/service/holder/api_provider.h"
#include "app/service/core/guarded_call.h"
#include "app/service/core/outside_json.h"
#include "app/service/facade/result_map.h"
#include "app/service/api/wallet.h"

namespace orvo {
namespace {

using Json = nlohmann::ordered_json;

const QString &walletFailedText() {
    static const QString text = QStringLiteral("Failed to load wallet data");
    return text;
}

const Json *dataOf(const Json &answer) {
    if (resultCode(answer) != 0) return nullptr;
    const auto data = answer.find("data");
    return data == answer.end() || data->is_null() ? nullptr : &*data;
}

}  // namespace

QCoro::Task<void> ApiProvider::loadWallet() {
    try {
        // The busy state of the wallet leaves the error text of other operations alone.
        const QPointer<ApiProvider> self(this);
        std::function<void(bool)> loading = [self](bool on) {
            if (self) self->setLoadingKeepError(on);
        };
        auto start = [this] { return loadWalletBody(); };
        const ApiResult<bool> result = co_await runWithLoading(std::move(start), nullptr, loading, false);
        if (!self) co_return;
        if (!result.ok) {
            setErrorMessage(walletFailedText());
        } else if (result.value.value_or(false) && errorMessage_ == walletFailedText()) {
            // A wallet that loaded is no longer one that failed to.
            setErrorMessage(std::nullopt);
        }
    } catch (...) {
        setErrorMessage(walletFailedText());
    }
}

QCoro::Task<bool> ApiProvider::loadWalletBody() {
    bool walletRead = false;
    const Json info = co_await service_.getWalletInfo();
    if (const Json *data = dataOf(info)) {
        // Read everything first: a value of the wrong type fails the load and changes nothing.
        const qint64 balance = data->at("balance").get<qint64>();
        const qint64 held = data->at("clearing_balance").get<qint64>();
        const qint64 available = data->at("available_balance").get<qint64>();
        const QString id = QString::fromStdString(data->at("id").get<std::string>());
        balance_ = balance;
        heldBalance_ = held;
        availableBalance_ = available;
        walletId_ = id;
        walletRead = true;
    }
    // Independent of the first read: the list can refresh when the balance could not.
    const Json list = co_await service_.getWalletTransactions();
    if (const Json *data = dataOf(list)) {
        const Json &entries = data->at("transactions");
        if (!entries.is_array()) throw FormatError(QStringLiteral("\"transactions\" is not a list"));
        std::vector<JsonValue> transactions;
        transactions.reserve(entries.size());
        for (const Json &entry : entries) transactions.push_back(shareJson(entry));
        transactions_ = std::move(transactions);
    }
    co_return walletRead;
}

QCoro::Task<Json> ApiProvider::saveWithdrawalAccount(WithdrawalAccount account) {
    const Json answer = co_await service_.saveWithdrawalAccount(std::move(account));
    co_return Json{{"code", resultCode(answer)}, {"message", resultMessage(answer).toStdString()}};
}

}  // namespace orvo
