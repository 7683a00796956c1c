/*
 * Asks the public routes with default request options, without the session's options that the
 * other routes add. Each method pairs a path and an HTTP method with a converter that turns the
 * reply's data into the typed result. The legal converter accepts two reply shapes, a single
 * document or a list of them.
 */
#include "app/service/api/public_api.h"

#include "app/service/api/bonus_api.h"
#include "app/service/api/legal_document.h"
#include "app/service/requests/network_manager_json.h"
#include "app/service/core/outside_json.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace orvo {
namespace {

using Json = nlohmann::ordered_json;

LegalDocument legalFromData(const Json &data) {
    if (!data.is_object()) throw FormatError(QStringLiteral("The legal data is not a JSON object"));
    // The presence of "legal" decides, whatever its value: if it is null, fromJson throws
    // FormatError and "legals" is not tried.
    if (const auto it = data.find("legal"); it != data.end()) return LegalDocument::fromJson(*it);
    // The emptiness test must come before front(), which is undefined on an empty array. Later
    // entries of the list are ignored.
    if (const auto it = data.find("legals"); it != data.end() && it->is_array() && !it->empty()) {
        return LegalDocument::fromJson(it->front());
    }
    // Not a type mismatch: the routine reports it as an unexpected error with this text.
    throw std::runtime_error("No legal document found");
}

}  // namespace

QCoro::Task<ApiResponse<std::vector<BonusInfo>>> PublicApi::listBonuses() {
    RequestOptions options;
    QString path = QStringLiteral("/public/bonus");
    QString method = QStringLiteral("POST");
    // The method is itself a coroutine, so its locals live in its frame until the awaited request
    // has finished.
    co_return co_await network_.request<std::vector<BonusInfo>>(std::move(path), bonusListConverter(),
                                                                std::move(method), std::move(options));
}

QCoro::Task<ApiResponse<LegalDocument>> PublicApi::getLegal() {
    RequestOptions options;
    JsonConverter<LegalDocument> convert = legalFromData;
    QString path = QStringLiteral("/public/legal");
    QString method = QStringLiteral("GET");
    co_return co_await network_.request<LegalDocument>(std::move(path), std::move(convert), std::move(method),
                                                       std::move(options));
}

}  // namespace orvo
