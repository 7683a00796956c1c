#pragma once

#include "app/service/core/api_response.h"

#include <QtCore/QString>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace orvo {

class NetworkManager;

// One bonus of the account, counted in days of membership ("welcome_bonus",
// "refer_bonus", "share_bonus").
struct BonusInfo {
    QString name;
    double days = 0;
    std::optional<bool> available;
    std::optional<bool> claimed;
    std::optional<QString> reason;

    // Absent or null members take their defaults; a member of the wrong type throws
    // FormatError.
    static BonusInfo fromJson(const nlohmann::ordered_json &json);
    // "name", "days" (a real number), then "available", "claimed" and "reason" only when
    // known, in this order.
    nlohmann::ordered_json toJson() const;
};

// For nlohmann's get<T>() (ApiResponse<T> reads "data" through it without a converter).
void from_json(const nlohmann::ordered_json &json, BonusInfo &bonus);

// The body of a claim: {"name": the bonus's name}.
struct ClaimBonusRequest {
    QString name;

    nlohmann::ordered_json toJson() const;
};

// A bonus list in a reply: a bare array of bonus objects; anything else is an empty list.
JsonConverter<std::vector<BonusInfo>> bonusListConverter();

// The account's own bonuses.
class BonusApi {
public:
    explicit BonusApi(NetworkManager &network) : network_(network) {}

    // GET "/bonus" with the session; quick for the start-up calls.
    QCoro::Task<ApiResponse<std::vector<BonusInfo>>> list(bool quick = false);
    // POST "/bonus" {"name": name}; the data, when present, is the claimed bonus.
    QCoro::Task<ApiResponse<BonusInfo>> claim(QString name);

private:
    NetworkManager &network_;
};

}  // namespace orvo
