/*
 * Lists the devices of the account and removes one of them, decoding the listing strictly for
 * devices but leniently for the limit. DeviceList::fromJson accepts both shapes of the listing and
 * passes each item to DeviceEntry::fromJson, whose FormatError ends the whole decoding. For a
 * removal, devicePathSegment has to approve and encode the value before it becomes part of the
 * path. A refused value gets a ready-made failure and no request is started.
 */
#include "app/service/api/device_api.h"

#include "app/service/requests/network_manager_json.h"
#include "app/service/core/outside_json.h"
#include "app/service/api/record_fields.h"
#include "app/service/api/user_profile.h"

#include <QtCore/QUrl>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace orvo {
namespace {

using Json = nlohmann::ordered_json;

using fields::anyText;
using fields::member;
using fields::optionalList;
using fields::text;
using fields::time;

// A coroutine that finishes without waiting. It lets remove(), which is not a coroutine itself,
// return a local failure in the same task type as a real request.
QCoro::Task<ApiResponse<Json>> refused() {
    co_return ApiResponse<Json>::failure(400, QStringLiteral("Invalid device id"));
}

}  // namespace

std::optional<QString> jsonIdText(const Json &value) { return fields::asAnyText(value); }

DeviceEntry DeviceEntry::fromJson(const Json &json) {
    if (!json.is_object()) throw FormatError(QStringLiteral("A device is not a JSON object"));
    DeviceEntry d;
    // The two ids may come as numbers, so 17 is taken as "17"; name, serial and system must be
    // texts, and a number there throws.
    d.id = anyText(json, "id");
    d.userId = anyText(json, "user_id");
    d.name = text(json, "name");
    d.serial = text(json, "serial");
    d.system = text(json, "system");
    d.createdAt = time(json, "created_at");
    d.updatedAt = time(json, "updated_at");
    return d;
}

Json DeviceEntry::toJson() const {
    Json j = Json::object();
    j["id"] = id.toStdString();
    j["user_id"] = userId.toStdString();
    j["name"] = name.toStdString();
    j["serial"] = serial.toStdString();
    j["system"] = system.toStdString();
    j["created_at"] = formatServerTime(createdAt).toStdString();
    j["updated_at"] = formatServerTime(updatedAt).toStdString();
    return j;
}

// Each form ends in the same range check: 5, 5.9 and "5" give 5, while "5.5", true and 0 give
// none. An unreadable limit never throws, so it cannot spoil the device list around it.
std::optional<int> readDeviceLimit(const Json &value) {
    std::optional<qint64> limit;
    if (value.is_number_integer()) {
        if (value.is_number_unsigned()) {
            const auto n = value.get<std::uint64_t>();
            // Compared while still unsigned, so a huge value is dropped before the conversion to
            // qint64 could change its sign.
            if (n <= std::uint64_t(std::numeric_limits<int>::max())) limit = qint64(n);
        } else {
            limit = value.get<std::int64_t>();
        }
    } else if (value.is_number_float()) {
        const double n = value.get<double>();
        // The range is tested before the cast because converting NaN, infinity or an oversized
        // double to an integer is undefined. Truncation goes toward zero, so 0.9 becomes 0 and is
        // refused below.
        if (std::isfinite(n) && std::abs(n) < double(std::numeric_limits<int>::max())) limit = qint64(std::trunc(n));
    } else if (!value.is_null()) {
        const QString form = value.is_string() ? QString::fromStdString(value.get<std::string>())
                                               : QString::fromStdString(value.dump());
        bool ok = false;
        const qint64 n = form.toLongLong(&ok, 10);
        if (ok) limit = n;
    }
    // Signed numbers and texts arrive here unbounded, so this check is what makes the narrowing to
    // int lossless: 2147483648 gives none.
    if (!limit || *limit < 1 || *limit > std::numeric_limits<int>::max()) return std::nullopt;
    return int(*limit);
}

DeviceList DeviceList::fromJson(const Json &json) {
    DeviceList list;
    const Json *devices = nullptr;
    if (json.is_array()) {
        devices = &json;
    } else if (json.is_object()) {
        devices = optionalList(json, "devices");
        if (const Json *limit = member(json, "device_limit")) list.deviceLimit = readDeviceLimit(*limit);
        // The total is checked but not kept: the text "12" or the float 12.0 fails the listing,
        // and an absent total passes.
        if (const Json *total = member(json, "total"); total && !total->is_number_integer())
            throw FormatError(QStringLiteral("\"total\" is not an integer"));
    }
    if (devices) {
        list.devices.reserve(devices->size());
        for (const Json &device : *devices) list.devices.push_back(DeviceEntry::fromJson(device));
    }
    return list;
}

void from_json(const Json &json, DeviceEntry &device) { device = DeviceEntry::fromJson(json); }
void from_json(const Json &json, DeviceList &list) { list = DeviceList::fromJson(json); }

std::optional<QString> devicePathSegment(const QString &value) {
    // A dot segment would move the request to another route, and QUrl decodes "%2E" back
    // to a dot, so such a value cannot be sent at all.
    if (value.isEmpty() || value == QLatin1String(".") || value == QLatin1String("..")) return std::nullopt;
    // Encoding keeps the value within one segment: "a/b" becomes "a%2Fb". The encoded form is pure
    // ASCII, so reading it as Latin-1 loses nothing.
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QCoro::Task<ApiResponse<DeviceList>> DeviceApi::list() const {
    return requestRecord<DeviceList>(network_, QStringLiteral("/device"), QStringLiteral("POST"), sessionOptions());
}

QCoro::Task<ApiResponse<Json>> DeviceApi::remove(const QString &value) const {
    const std::optional<QString> segment = devicePathSegment(value);
    if (!segment) return refused();
    // Replaces whatever data the answer carries with null, so its shape cannot make a removal fail
    // in this converter.
    JsonConverter<Json> ignore = [](const Json &) { return Json(nullptr); };
    return network_.request<Json>(QStringLiteral("/device/") + *segment, std::move(ignore),
                                  QStringLiteral("DELETE"), sessionOptions());
}

}  // namespace orvo
