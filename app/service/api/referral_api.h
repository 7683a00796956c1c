#pragma once

#include "app/service/core/api_response.h"
#include "app/service/api/referral_records.h"

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <optional>

namespace orvo {

class NetworkManager;

// The affiliate endpoints: the user's own record and the downline. Never throws: a reply
// that does not decode answers the request routine's failure.
class AffiliateApi {
public:
    explicit AffiliateApi(NetworkManager &network) : network_(network) {}

    // GET "/affiliate", with the session.
    QCoro::Task<ApiResponse<AffiliateInfo>> getInfo();
    // POST "/affiliate" with {"depth": n}, or {} without a depth; with the session.
    QCoro::Task<ApiResponse<DownlineData>> getDownline(std::optional<int> depth = std::nullopt);

private:
    NetworkManager &network_;
};

// The commission endpoints, with the session.
class CommissionApi {
public:
    explicit CommissionApi(NetworkManager &network) : network_(network) {}

    // GET "/commission".
    QCoro::Task<ApiResponse<CommissionStats>> getStats();
    // POST "/commission", no body.
    QCoro::Task<ApiResponse<CommissionHistory>> getHistory();

private:
    NetworkManager &network_;
};

// The referral programme's public rule document.
class PublicRuleApi {
public:
    explicit PublicRuleApi(NetworkManager &network) : network_(network) {}

    // GET "/public/rule" without the session; the data is the picked rule map
    // (pickRuleMap).
    QCoro::Task<ApiResponse<nlohmann::ordered_json>> getRule();

private:
    NetworkManager &network_;
};

}  // namespace orvo
