#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <optional>

#include "app/service/api/server_time.h"
#include "app/service/core/api_response.h"

namespace orvo {

class NetworkManager;

// The device bound to the session, as the service describes it.
struct DeviceInfo {
    QString id, name, serial, system, status, address, userId;
    QDateTime createdAt = nowUtc(), updatedAt = nowUtc();

    // Throws FormatError for a value of the wrong type or a time that is not one.
    static DeviceInfo fromJson(const nlohmann::ordered_json &json);
    // All nine keys, always, in the service's order.
    nlohmann::ordered_json toJson() const;
};

// The signed-in user as the service answers POST /user. Its JSON form is the user map
// the session keeps.
struct UserProfile {
    QString id;
    QString email;
    std::optional<QString> username, code;
    QString status = QStringLiteral("active");
    std::optional<DeviceInfo> device;
    QDateTime createdAt = nowUtc(), updatedAt = nowUtc();

    // Throws FormatError for a value of the wrong type or a time that is not one.
    static UserProfile fromJson(const nlohmann::ordered_json &json);
    // "username", "code" and "device" only when present.
    nlohmann::ordered_json toJson() const;
};

// For nlohmann's get<T>() (ApiResponse<T> reads "data" through it without a converter).
void from_json(const nlohmann::ordered_json &json, DeviceInfo &device);
void from_json(const nlohmann::ordered_json &json, UserProfile &profile);

// A held user map whose "status" is exactly "guest".
bool isGuestUser(const std::optional<nlohmann::ordered_json> &userMap);

class UserApi {
public:
    explicit UserApi(NetworkManager &network) : network_(network) {}

    // POST "/user" with the session; "data" read as a UserProfile. Never throws: a bad
    // profile answers the routine's code 500.
    QCoro::Task<ApiResponse<UserProfile>> getProfile(bool quick = false);

private:
    NetworkManager &network_;
};

}  // namespace orvo
