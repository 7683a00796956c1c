/*
 * Converts the signed-in user and the bound device between JSON and structs, and fetches the
 * profile from the service. UserProfile::fromJson hands a present device on to
 * DeviceInfo::fromJson, so a bad device field fails the whole profile. The guest check works on
 * the raw JSON map instead and needs no readable profile.
 */
#include "app/service/api/user_profile.h"

#include "app/service/requests/network_manager_json.h"
#include "app/service/core/outside_json.h"
#include "app/service/api/record_fields.h"

#include <nlohmann/json.hpp>

namespace orvo {

namespace {

using Json = nlohmann::ordered_json;

using fields::anyText;
using fields::jsonText;
using fields::optionalObject;
using fields::optionalText;
using fields::requireObject;
using fields::text;
using fields::time;

}  // namespace

DeviceInfo DeviceInfo::fromJson(const Json &json) {
    requireObject(json, "The device");
    DeviceInfo d;
    d.id = anyText(json, "id");
    d.name = text(json, "name");
    d.serial = text(json, "serial");
    d.system = text(json, "system");
    d.status = text(json, "status");
    d.address = text(json, "address");
    d.userId = text(json, "user_id");
    d.createdAt = time(json, "created_at");
    d.updatedAt = time(json, "updated_at");
    return d;
}

// The ordered JSON type keeps keys as inserted, so the order of these assignments is the order
// sent out.
Json DeviceInfo::toJson() const {
    Json j = Json::object();
    j["id"] = jsonText(id);
    j["name"] = jsonText(name);
    j["serial"] = jsonText(serial);
    j["system"] = jsonText(system);
    j["status"] = jsonText(status);
    j["address"] = jsonText(address);
    j["user_id"] = jsonText(userId);
    j["created_at"] = jsonText(formatServerTime(createdAt));
    j["updated_at"] = jsonText(formatServerTime(updatedAt));
    return j;
}

UserProfile UserProfile::fromJson(const Json &json) {
    requireObject(json, "The user profile");
    UserProfile p;
    p.id = anyText(json, "id");
    p.email = text(json, "email");
    p.username = optionalText(json, "username");
    p.code = optionalText(json, "code");
    p.status = text(json, "status", QStringLiteral("active"));
    // Without a device the member stays none; a FormatError from inside the device is not caught
    // here.
    if (const Json *device = optionalObject(json, "device")) p.device = DeviceInfo::fromJson(*device);
    p.createdAt = time(json, "created_at");
    p.updatedAt = time(json, "updated_at");
    return p;
}

Json UserProfile::toJson() const {
    Json j = Json::object();
    j["id"] = jsonText(id);
    j["email"] = jsonText(email);
    // An absent username or code is left out instead of written as null or "", so reading the map
    // back gives none again.
    if (username) j["username"] = jsonText(*username);
    if (code) j["code"] = jsonText(*code);
    j["status"] = jsonText(status);
    if (device) j["device"] = device->toJson();
    j["created_at"] = jsonText(formatServerTime(createdAt));
    j["updated_at"] = jsonText(formatServerTime(updatedAt));
    return j;
}

void from_json(const Json &json, DeviceInfo &device) { device = DeviceInfo::fromJson(json); }
void from_json(const Json &json, UserProfile &profile) { profile = UserProfile::fromJson(json); }

bool isGuestUser(const std::optional<Json> &userMap) {
    // No map, or a value that is not an object, counts as not a guest.
    if (!userMap || !userMap->is_object()) return false;
    auto it = userMap->find("status");
    // The type is tested before get, which throws on a value that is not a string. The comparison
    // is case-sensitive: "Guest" does not match.
    return it != userMap->end() && it->is_string() && it->get<std::string>() == "guest";
}

QCoro::Task<ApiResponse<UserProfile>> UserApi::getProfile(bool quick) {
    // Starts from the session's options and changes only the quick flag, so the rest of the
    // session setup stays in place.
    RequestOptions options = sessionOptions();
    options.quick = quick;
    return requestRecord<UserProfile>(network_, QStringLiteral("/user"), QStringLiteral("POST"), std::move(options));
}

}  // namespace orvo
