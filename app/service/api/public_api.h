#pragma once

#include "app/service/core/api_response.h"

#include <qcoro/qcorotask.h>

#include <vector>

namespace orvo {

class NetworkManager;
struct BonusInfo;
struct LegalDocument;

// The service's public routes, asked without a session.
class PublicApi {
public:
    explicit PublicApi(NetworkManager &network) : network_(network) {}

    // POST "/public/bonus": the bonuses anyone can earn. Only a bare list counts.
    QCoro::Task<ApiResponse<std::vector<BonusInfo>>> listBonuses();
    // GET "/public/legal": the legal document under "legal", else the first of "legals".
    QCoro::Task<ApiResponse<LegalDocument>> getLegal();

private:
    NetworkManager &network_;
};

}  // namespace orvo
