#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <optional>

#include "app/service/core/api_response.h"

namespace orvo {

class NetworkManager;

// The current wall-clock time (orvo::Clock) in UTC.
QDateTime nowUtc();

// The one reader of the service's times. ISO-8601: a date, optionally "T" (or a blank)
// and hh:mm[:ss[.f]] with 1 to 9 fraction digits (kept to the millisecond), then "Z",
// "±hh:mm", "±hhmm" or nothing; a text without a zone is UTC. The result is in UTC,
// in the years 0001 to 9999 that formatServerTime writes. Answers none for anything else.
std::optional<QDateTime> parseServerTime(const QString &text);

// None or empty text -> now (UTC); a text that is not a time throws FormatError.
QDateTime parseServerTimeOrNow(const std::optional<QString> &text);
// None, empty or unreadable text -> none. Never throws.
std::optional<QDateTime> parseServerTimeUtc(const std::optional<QString> &text);
// The time in UTC as "yyyy-MM-ddTHH:mm:ss[.zzz]Z", the milliseconds only when not zero,
// so parseServerTime reads it back to the same instant.
QString formatServerTime(const QDateTime &time);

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
