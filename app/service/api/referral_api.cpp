#include "app/service/api/referral_api.h"

#include "app/service/requests/network_manager_json.h"

#include <nlohmann/json.hpp>

namespace orvo {
namespace {

using Json = nlohmann::ordered_json;

template <typename T>
QCoro::Task<ApiResponse<T>> call(NetworkManager &network, QString path, QString method, RequestOptions options) {
    JsonConverter<T> convert = [](const Json &data) { return T::fromJson(data); };
    co_return co_await network.request<T>(std::move(path), std::move(convert), std::move(method), std::move(options));
}

RequestOptions withSession() {
    RequestOptions options;
    options.authRequired = true;
    return options;
}

}  // namespace

QCoro::Task<ApiResponse<AffiliateInfo>> AffiliateApi::getInfo() {
    return call<AffiliateInfo>(network_, QStringLiteral("/affiliate"), QStringLiteral("GET"), withSession());
}

QCoro::Task<ApiResponse<DownlineData>> AffiliateApi::getDownline(std::optional<int> depth) {
    RequestOptions options = withSession();
    options.body = jsonBody(DownlineRequest{depth}.toJson());
    return call<DownlineData>(network_, QStringLiteral("/affiliate"), QStringLiteral("POST"), std::move(options));
}

QCoro::Task<ApiResponse<CommissionStats>> CommissionApi::getStats() {
    return call<CommissionStats>(network_, QStringLiteral("/commission"), QStringLiteral("GET"), withSession());
}

QCoro::Task<ApiResponse<CommissionHistory>> CommissionApi::getHistory() {
    return call<CommissionHistory>(network_, QStringLiteral("/commission"), QStringLiteral("POST"), withSession());
}

QCoro::Task<ApiResponse<Json>> PublicRuleApi::getRule() {
    JsonConverter<Json> convert = [](const Json &data) { return pickRuleMap(data); };
    QString path = QStringLiteral("/public/rule");
    QString method = QStringLiteral("GET");
    RequestOptions options;
    co_return co_await network_.request<Json>(std::move(path), std::move(convert), std::move(method),
                                              std::move(options));
}

}  // namespace orvo
