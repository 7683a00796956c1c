/*
 * Lists the account's bonuses and claims one by name, both on "/bonus": GET lists and POST claims.
 * Each item of a reply passes through BonusInfo::fromJson, so a malformed bonus raises FormatError
 * with a message that says it belongs to a bonus.
 */
#include "app/service/api/bonus_api.h"

#include "app/service/requests/network_manager_json.h"
#include "app/service/core/outside_json.h"
#include "app/service/api/record_fields.h"

#include <nlohmann/json.hpp>

namespace orvo {
namespace {

using Json = nlohmann::ordered_json;

// A bonus names itself in its messages: "\"days\" of a bonus is not a number".
fields::Key of(const char *key) { return {key, "a bonus"}; }

}  // namespace

BonusInfo BonusInfo::fromJson(const Json &json) {
    if (!json.is_object()) throw FormatError(QStringLiteral("A bonus is not a JSON object"));
    BonusInfo bonus;
    bonus.name = fields::text(json, of("name"), bonus.name);
    bonus.days = fields::number(json, of("days"), bonus.days);
    // These three stay nullopt when the reply does not name them, which keeps "not told" apart
    // from false; toJson relies on that to leave the keys out again.
    bonus.available = fields::optionalFlag(json, of("available"));
    bonus.claimed = fields::optionalFlag(json, of("claimed"));
    bonus.reason = fields::optionalText(json, of("reason"));
    return bonus;
}

Json BonusInfo::toJson() const {
    // The days are a double, so 7 is written as 7.0.
    Json json{{"name", name.toStdString()}, {"days", days}};
    if (available) json["available"] = *available;
    if (claimed) json["claimed"] = *claimed;
    if (reason) json["reason"] = reason->toStdString();
    return json;
}

void from_json(const Json &json, BonusInfo &bonus) { bonus = BonusInfo::fromJson(json); }

Json ClaimBonusRequest::toJson() const { return Json{{"name", name.toStdString()}}; }

JsonConverter<std::vector<BonusInfo>> bonusListConverter() {
    // No key: a list wrapped in an object is not a bonus list.
    return parseListResponse<BonusInfo>(std::string(), [](const Json &item) { return BonusInfo::fromJson(item); });
}

QCoro::Task<ApiResponse<std::vector<BonusInfo>>> BonusApi::list(bool quick) {
    RequestOptions options = sessionOptions();
    // Set after sessionOptions() has made the options, so quick is the one setting that differs
    // between a start-up call and a later one.
    options.quick = quick;
    return network_.request<std::vector<BonusInfo>>(QStringLiteral("/bonus"), bonusListConverter(),
                                                    QStringLiteral("GET"), std::move(options));
}

QCoro::Task<ApiResponse<BonusInfo>> BonusApi::claim(QString name) {
    // The request record lives for this expression only; toJson copies the name into the body, so
    // nothing refers to it afterwards.
    return requestRecord<BonusInfo>(network_, QStringLiteral("/bonus"), QStringLiteral("POST"),
                                    sessionOptions(ClaimBonusRequest{std::move(name)}.toJson()));
}

}  // namespace orvo
