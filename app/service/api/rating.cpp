#include "app/service/api/rating.h"

#include "app/service/requests/network_manager_json.h"
#include "app/service/core/outside_json.h"
#include "app/service/api/record_fields.h"
#include "app/service/api/user_profile.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace orvo {
namespace {

using Json = nlohmann::ordered_json;

}  // namespace

Rating Rating::fromJson(const Json &json) {
    if (!json.is_object()) throw FormatError(QStringLiteral("The rating is not a JSON object"));
    Rating r;
    if (const Json *it = fields::member(json, "stars")) {
        if (!it->is_number()) throw FormatError(QStringLiteral("\"stars\" is not a number"));
        if (it->is_number_integer()) {
            const bool fits = it->is_number_unsigned()
                                  ? it->get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<int>::max())
                                  : (it->get<std::int64_t>() >= std::numeric_limits<int>::min() &&
                                     it->get<std::int64_t>() <= std::numeric_limits<int>::max());
            if (!fits) throw FormatError(QStringLiteral("\"stars\" is out of range"));
            r.stars = it->get<int>();
        } else {
            // A real is cut towards zero, as the service's 4.0 means 4.
            const double value = std::trunc(it->get<double>());
            if (!(value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max()))
                throw FormatError(QStringLiteral("\"stars\" is out of range"));
            r.stars = int(value);
        }
    }
    r.createdAt = fields::optionalTime(json, "created_at");
    r.updatedAt = fields::optionalTime(json, "updated_at");
    return r;
}

Json Rating::toJson() const {
    Json j = Json::object();
    if (stars) j["stars"] = *stars;
    if (createdAt) j["created_at"] = formatServerTime(*createdAt).toStdString();
    if (updatedAt) j["updated_at"] = formatServerTime(*updatedAt).toStdString();
    return j;
}

void from_json(const Json &json, Rating &rating) { rating = Rating::fromJson(json); }

Json RatingRequest::toJson() const { return Json{{"stars", stars}}; }

QCoro::Task<ApiResponse<Rating>> ReviewApi::get() {
    RequestOptions options;
    options.authRequired = true;
    JsonConverter<Rating> convert = [](const Json &data) { return Rating::fromJson(data); };
    QString path = QStringLiteral("/review");
    QString method = QStringLiteral("GET");
    co_return co_await network_.request<Rating>(std::move(path), std::move(convert), std::move(method),
                                                std::move(options));
}

QCoro::Task<ApiResponse<Rating>> ReviewApi::submit(RatingRequest request) {
    RequestOptions options;
    options.authRequired = true;
    options.body = jsonBody(request.toJson());
    JsonConverter<Rating> convert = [](const Json &data) { return Rating::fromJson(data); };
    QString path = QStringLiteral("/review");
    QString method = QStringLiteral("POST");
    co_return co_await network_.request<Rating>(std::move(path), std::move(convert), std::move(method),
                                                std::move(options));
}

}  // namespace orvo
