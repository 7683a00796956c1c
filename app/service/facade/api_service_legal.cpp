// Legal documents on the facade; public, so no session is restored for them.
#include "app/service/facade/api_service.h"

#include "app/service/core/detached.h"
#include "app/service/api/legal_document.h"
#include "app/service/requests/network_manager_json.h"
#include "app/service/api/public_api.h"
#include "app/service/facade/result_map.h"

#include <nlohmann/json.hpp>

namespace orvo {

// Sends one request and wraps the single document it gets in an array, so callers read {"legals":
// [document]} and not a bare object. No member of the facade is changed.
QCoro::Task<nlohmann::ordered_json> ApiService::getLegalDocuments() {
    using Json = nlohmann::ordered_json;
    try {
        PublicApi api(network_);
        const ApiResponse<LegalDocument> response = co_await api.getLegal();
        if (response.code == 0 && response.data) {
            co_return resultMap(0, QStringLiteral("Legal documents retrieved"),
                                Json{{"legals", Json::array({response.data->toJson()})}});
        }
        // Null is passed as data here and in the handler below, so a failed answer carries no
        // legals list to read.
        co_return resultMap(response.code, messageOr(response.message, QStringLiteral("Failed to get legal documents")),
                            nullptr);
    } catch (...) {
        // An exception becomes an answer with code 500, so the awaiting caller handles a failed
        // request and a refusal in the same way.
        co_return resultMap(500,
                            QStringLiteral("Failed to get legal documents: ") + exceptionText(std::current_exception()),
                            nullptr);
    }
}

}  // namespace orvo
