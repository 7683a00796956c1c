/*
 * Reads the public server list into ServerEntry values and writes entries back as JSON. list() has
 * each item converted by ServerEntry::fromJson(), which takes its fields through the small readers
 * at the top. Those treat a null like a missing member, and a value of the wrong type ends in a
 * FormatError.
 */
#include "app/service/server_api.h"

#include "app/service/member_api.h"
#include "app/service/network_manager_json.h"
#include "app/service/outside_json.h"

#include <nlohmann/json.hpp>

namespace orvo {
namespace {

using Json = nlohmann::ordered_json;

QString keyName(const char *key) { return QStringLiteral("\"%1\"").arg(QLatin1String(key)); }

// The pointer leads into the given object and is valid only while that object lives unchanged.
const Json *member(const Json &object, const char *key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

// The fallback replaces only a missing or null member; an empty string from the server is kept.
QString text(const Json &object, const char *key, const QString &absent = {}) {
    const Json *v = member(object, key);
    if (!v) return absent;
    if (!v->is_string()) throw FormatError(keyName(key) + QStringLiteral(" is not a text"));
    return QString::fromStdString(v->get<std::string>());
}

QDateTime time(const Json &object, const char *key) {
    const Json *v = member(object, key);
    // No type check here: any value other than null is turned into text and the time parser
    // decides.
    const std::optional<QString> value = v ? std::optional<QString>(jsonTextForm(*v)) : std::nullopt;
    try {
        return parseServerTimeOrNow(value);
    } catch (const FormatError &) {
        // Thrown anew because the parser sees only the value and cannot say which field was wrong.
        throw FormatError(keyName(key) + QStringLiteral(" is not a time: ") + value.value_or(QString()));
    }
}

}  // namespace

ServerEntry ServerEntry::fromJson(const Json &json) {
    if (!json.is_object()) throw FormatError(QStringLiteral("The server is not a JSON object"));
    ServerEntry s;
    if (const Json *id = member(json, "id")) {
        // Both "7" and 7.0 are refused; a missing id keeps the default.
        if (!id->is_number_integer()) throw FormatError(QStringLiteral("\"id\" is not an integer"));
        s.id = id->get<qint64>();
    }
    s.zone = text(json, "zone");
    s.addr = text(json, "addr");
    s.city = text(json, "city");
    s.country = text(json, "country");
    s.status = text(json, "status", QStringLiteral("active"));
    if (const Json *premium = member(json, "premium")) {
        if (!premium->is_boolean()) throw FormatError(QStringLiteral("\"premium\" is not a boolean"));
        s.premium = premium->get<bool>();
    }
    s.createdAt = time(json, "created_at");
    s.updatedAt = time(json, "updated_at");
    return s;
}

// Writes every field, so one that was absent on reading appears with its default, for instance
// "status" as "active".
Json ServerEntry::toJson() const {
    Json j = Json::object();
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

// The nlohmann library finds this by argument type, which makes get<ServerEntry>() work. If
// parsing throws, server keeps its old value.
void from_json(const Json &json, ServerEntry &server) { server = ServerEntry::fromJson(json); }

QCoro::Task<ApiResponse<std::vector<ServerEntry>>> ServerApi::list() {
    RequestOptions options;
    JsonConverter<ServerEntry> item = [](const Json &server) { return ServerEntry::fromJson(server); };
    JsonConverter<std::vector<ServerEntry>> convert = parseListResponse<ServerEntry>("servers", std::move(item));
    // Together with the method this forms the share key "GET /public/server"; changing either
    // would part this call from the prefetched answer.
    QString path = QStringLiteral("/public/server");
    QString method = QStringLiteral("GET");
    co_return co_await network_.request<std::vector<ServerEntry>>(std::move(path), std::move(convert),
                                                                  std::move(method), std::move(options));
}

}  // namespace orvo
