#pragma once

#include "app/service/core/api_response.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace orvo {

class NetworkManager;

// One device bound to the account, as the device listing describes it.
struct DeviceEntry {
    QString id;
    QString userId;
    QString name;
    QString serial;
    QString system;
    QDateTime createdAt;
    QDateTime updatedAt;

    // Throws FormatError for a value that is not an object, a name, serial or system that
    // is not a text, or a time that does not parse. Absent or null values give "" (the
    // times: now).
    static DeviceEntry fromJson(const nlohmann::ordered_json &json);
    // {"id", "user_id", "name", "serial", "system", "created_at", "updated_at"}, the
    // times in UTC with "Z".
    nlohmann::ordered_json toJson() const;
};

// The data of the device listing: a bare list of devices, or an object with "devices",
// "device_limit" and "total".
struct DeviceList {
    std::vector<DeviceEntry> devices;
    std::optional<int> deviceLimit;  // none, or at least 1

    // Throws FormatError for a device that does not decode, "devices" that is not a list
    // or "total" that is not an integer. Any other value gives no devices and no limit.
    static DeviceList fromJson(const nlohmann::ordered_json &json);
};

// For nlohmann's get<T>() (ApiResponse<T> reads "data" through it without a converter).
void from_json(const nlohmann::ordered_json &json, DeviceEntry &device);
void from_json(const nlohmann::ordered_json &json, DeviceList &list);

// The device limit a listing names: a number taken as an integer, anything else read
// as a decimal integer from its text form. None when it cannot be read or is below 1.
std::optional<int> readDeviceLimit(const nlohmann::ordered_json &value);

// The text form of an identifier the service may send as a text or as any other value;
// none for an absent or null one.
std::optional<QString> jsonIdText(const nlohmann::ordered_json &value);

// A device id or serial as one percent-encoded path segment; none for a value that
// cannot name a device in a path ("", "." or "..").
std::optional<QString> devicePathSegment(const QString &value);

// The device endpoints. Holds nothing but the manager, so it can be made where needed;
// its calls do not refer to it once started.
class DeviceApi {
public:
    explicit DeviceApi(NetworkManager &network) : network_(network) {}

    // POST "/device" with the session, no body; "data" read as a DeviceList.
    QCoro::Task<ApiResponse<DeviceList>> list() const;
    // DELETE "/device/<value>" with the session; the answer's data is not read. A value
    // that devicePathSegment refuses is answered 400 "Invalid device id" without a request.
    QCoro::Task<ApiResponse<nlohmann::ordered_json>> remove(const QString &value) const;

private:
    NetworkManager &network_;
};

}  // namespace orvo
