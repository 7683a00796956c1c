// The wallet and withdrawals of the service facade. Every call sends its request: a
// wallet shown from an earlier answer would pass for money that is not there.

#include "app/service/facade/api_service.h"
#include "app/service/core/detached.h"
#include "app/service/requests/network_manager.h"
#include "app/service/facade/result_map.h"
#include "app/service/api/wallet.h"

namespace orvo {
namespace {

using Json = nlohmann::ordered_json;

QString failed(const char *action, std::exception_ptr error) {
    return QStringLiteral("Failed to %1: ").arg(QLatin1String(action)) + exceptionText(std::move(error));
}

}  // namespace

QCoro::Task<Json> ApiService::getWalletInfo() {
    try {
        co_await restoreSession();
        pushTokenToNetwork();
        if (!token()) co_return resultMap(401, QStringLiteral("Authentication required"), nullptr);
        WalletApi api(network());
        const ApiResponse<WalletInfo> response = co_await api.getWallet();
        if (response.code == 0 && response.data)
            co_return resultMap(0, QStringLiteral("Wallet info retrieved"), response.data->toJson());
        co_return resultMap(response.code, messageOr(response.message, QStringLiteral("Failed to get wallet info")),
                            nullptr);
    } catch (...) {
        co_return resultMap(500, failed("get wallet info", std::current_exception()), nullptr);
    }
}

QCoro::Task<Json> ApiService::getWalletTransactions() {
    try {
        co_await restoreSession();
        pushTokenToNetwork();
        if (!token()) co_return resultMap(401, QStringLiteral("Authentication required"), nullptr);
        WalletApi api(network());
        const ApiResponse<WalletTransactions> response = co_await api.getTransactions();
        if (response.code == 0 && response.data)
            co_return resultMap(0, QStringLiteral("Transactions retrieved"), response.data->toJson());
        co_return resultMap(response.code, messageOr(response.message, QStringLiteral("Failed to get transactions")),
                            nullptr);
    } catch (...) {
        co_return resultMap(500, failed("get transactions", std::current_exception()), nullptr);
    }
}

QCoro::Task<Json> ApiService::saveWithdrawalAccount(WithdrawalAccount account) {
    // The account holds bank details: nothing of it goes into a message or a log line.
    try {
        if (!network().hasEndpoint()) co_await network().initialize();
        // The session of this facade, the same one every other account call uses.
        co_await restoreSession();
        pushTokenToNetwork();
        WalletApi api(network());
        const ApiResponse<Json> response = co_await api.saveWithdrawalAccount(std::move(account));
        co_return resultMap(response.code, response.message, response.data ? *response.data : Json(nullptr));
    } catch (...) {
        co_return resultMap(500, failed("save withdrawal account", std::current_exception()), nullptr);
    }
}

}  // namespace orvo
