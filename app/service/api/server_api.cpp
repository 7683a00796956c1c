/*
 * Fetches the public server list and converts each server between JSON and ServerEntry. list()
 * wraps ServerEntry::fromJson in an item converter, and parseListResponse builds the converter for
 * the whole reply from it. The from_json overload gives nlohmann's get<ServerEntry>() the same
 * decoding.
 */
#include "app/service/api/server_api.h"

#include "app/service/requests/network_manager_json.h"
#include "app/service/core/outside_json.h"
#include "app/service/api/record_fields.h"

#include <nlohmann/json.hpp>

namespace orvo {
namespace {

using Json = nlohmann::ordered_json;

using fields::flag;
using fields::text;
using fields::timeOfAnyForm;

}  // namespace

ServerEntry ServerEntry::fromJson(const Json &json) {
    // Checked before any member is read, so a bare text or number in the list is reported as a bad
    // server and not as a bad field.
    if (!json.is_object()) throw FormatError(QStringLiteral("The server is not a JSON object"));
    ServerEntry s;
    s.id = fields::integer(json, "id");
    s.zone = text(json, "zone");
    s.addr = text(json, "addr");
    s.city = text(json, "city");
    s.country = text(json, "country");
    s.status = text(json, "status", QStringLiteral("active"));
    s.premium = flag(json, "premium");
    s.createdAt = timeOfAnyForm(json, "created_at");
    s.updatedAt = timeOfAnyForm(json, "updated_at");
    return s;
}

Json ServerEntry::toJson() const {
    Json j = Json::object();
    // The order of these assignments is the order of the keys in the output, because ordered_json
    // keeps insertion order.
    j["id"] = id;
    j["zone"] = zone.toStdString();
    j["addr"] = addr.toStdString();
    j["city"] = city.toStdString();
    j["country"] = country.toStdString();
    j["status"] = status.toStdString();
    j["premium"] = premium;
    j["created_at"] = formatServerTime(createdAt).toStdString();
    j["updated_at"] = formatServerTime(updatedAt).toStdString();
    return j;
}

void from_json(const Json &json, ServerEntry &server) { server = ServerEntry::fromJson(json); }

QCoro::Task<ApiResponse<std::vector<ServerEntry>>> ServerApi::list() {
    RequestOptions options;
    JsonConverter<ServerEntry> item = [](const Json &server) { return ServerEntry::fromJson(server); };
    JsonConverter<std::vector<ServerEntry>> convert = parseListResponse<ServerEntry>("servers", std::move(item));
    // Path, method, converter and options are named locals of the coroutine, so they stay in its
    // frame until the awaited request ends, and a reference to one of them remains valid while it
    // is suspended.
    QString path = QStringLiteral("/public/server");
    QString method = QStringLiteral("GET");
    co_return co_await network_.request<std::vector<ServerEntry>>(std::move(path), std::move(convert),
                                                                  std::move(method), std::move(options));
}

}  // namespace orvo
