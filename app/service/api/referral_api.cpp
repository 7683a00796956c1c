/*
 * Turns each referral endpoint into one request through the network manager and gives back a task
 * with the decoded reply. The affiliate and commission calls name a record type and leave the
 * decoding to requestRecord, while the rule call passes its own converter. None of the methods is
 * a coroutine itself, so path, options and body are built before the task is returned.
 */
#include "app/service/api/referral_api.h"

#include "app/service/requests/network_manager_json.h"

#include <nlohmann/json.hpp>

namespace orvo {
namespace {

using Json = nlohmann::ordered_json;

}  // namespace

QCoro::Task<ApiResponse<AffiliateInfo>> AffiliateApi::getInfo() {
    return requestRecord<AffiliateInfo>(network_, QStringLiteral("/affiliate"), QStringLiteral("GET"),
                                        sessionOptions());
}

QCoro::Task<ApiResponse<DownlineData>> AffiliateApi::getDownline(std::optional<int> depth) {
    return requestRecord<DownlineData>(network_, QStringLiteral("/affiliate"), QStringLiteral("POST"),
                                       sessionOptions(DownlineRequest{depth}.toJson()));
}

QCoro::Task<ApiResponse<CommissionStats>> CommissionApi::getStats() {
    return requestRecord<CommissionStats>(network_, QStringLiteral("/commission"), QStringLiteral("GET"),
                                          sessionOptions());
}

QCoro::Task<ApiResponse<CommissionHistory>> CommissionApi::getHistory() {
    return requestRecord<CommissionHistory>(network_, QStringLiteral("/commission"), QStringLiteral("POST"),
                                            sessionOptions());
}

QCoro::Task<ApiResponse<Json>> PublicRuleApi::getRule() {
    // The data may hold the rule under "rule" or inside a "rules" list, so a converter picks the
    // map out instead of taking the data as it stands.
    JsonConverter<Json> convert = [](const Json &data) { return pickRuleMap(data); };
    return network_.request<Json>(QStringLiteral("/public/rule"), std::move(convert), QStringLiteral("GET"),
                                  RequestOptions());
}

}  // namespace orvo
