#pragma once

#include "app/service/core/api_response.h"

#include <QtCore/QDateTime>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <optional>

namespace orvo {

class NetworkManager;

// The user's star rating of the service.
struct Rating {
    std::optional<int> stars;
    std::optional<QDateTime> createdAt;
    std::optional<QDateTime> updatedAt;

    // "stars" may be any JSON number (4.0 reads as 4); a time that is not one reads as
    // none. Throws FormatError for "stars" that is not a number or a time that is not a
    // text.
    static Rating fromJson(const nlohmann::ordered_json &json);
    // Only the fields that are present.
    nlohmann::ordered_json toJson() const;
};

// For nlohmann's get<T>() (ApiResponse<T> reads "data" through it without a converter).
void from_json(const nlohmann::ordered_json &json, Rating &rating);

struct RatingRequest {
    int stars = 0;
    nlohmann::ordered_json toJson() const;
};

// The review routes. One instance per call; neither throws.
class ReviewApi {
public:
    explicit ReviewApi(NetworkManager &network) : network_(network) {}

    // GET "/review".
    QCoro::Task<ApiResponse<Rating>> get();
    // POST "/review".
    QCoro::Task<ApiResponse<Rating>> submit(RatingRequest request);

private:
    NetworkManager &network_;
};

}  // namespace orvo
