/*
 * Lists the user's bonuses and claims one by name, both on the same path with authentication
 * required. Answers pass through BonusInfo::fromJson, which treats a null member like a missing
 * one and raises FormatError for a wrong type. The optional members keep "not sent" apart from
 * false or an empty text, and toJson preserves that difference.
 */
#include "app/service/bonus_api.h"

#include "app/service/network_manager_json.h"
#include "app/service/outside_json.h"
#include "app/service/public_api.h"

#include <nlohmann/json.hpp>

namespace orvo {
namespace {

using Json = nlohmann::ordered_json;

// A member that is there and not null, or nothing.
const Json *present(const Json &object, const char *key) {
    // The returned pointer refers into object, so it is valid only while object lives and is not
    // changed.
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

// Builds the error without throwing it; the throw stays at the caller, where the control flow is
// visible.
FormatError wrongType(const char *key, const char *type) {
    return FormatError(QStringLiteral("\"%1\" of a bonus is not %2").arg(QLatin1String(key), QLatin1String(type)));
}

std::optional<bool> optionalFlag(const Json &object, const char *key) {
    const Json *v = present(object, key);
    if (!v) return std::nullopt;
    // No conversion is attempted: 1 or "true" is an error, not a true flag.
    if (!v->is_boolean()) throw wrongType(key, "a boolean");
    return v->get<bool>();
}

}  // namespace

BonusInfo BonusInfo::fromJson(const Json &json) {
    if (!json.is_object()) throw FormatError(QStringLiteral("A bonus is not a JSON object"));
    // A missing or null member leaves the field as this line sets it up, so even an empty object
    // reads as a bonus.
    BonusInfo bonus;
    if (const Json *v = present(json, "name")) {
        if (!v->is_string()) throw wrongType("name", "a text");
        bonus.name = QString::fromStdString(v->get<std::string>());
    }
    if (const Json *v = present(json, "days")) {
        // Whole and fractional numbers both pass, so 7 and 7.5 are accepted, while the text "7" is
        // refused.
        if (!v->is_number()) throw wrongType("days", "a number");
        bonus.days = v->get<double>();
    }
    bonus.available = optionalFlag(json, "available");
    bonus.claimed = optionalFlag(json, "claimed");
    if (const Json *v = present(json, "reason")) {
        if (!v->is_string()) throw wrongType("reason", "a text");
        bonus.reason = QString::fromStdString(v->get<std::string>());
    }
    return bonus;
}

Json BonusInfo::toJson() const {
    // Name and days are written even when the service sent neither; the members below appear only
    // when they hold a value.
    Json json{{"name", name.toStdString()}, {"days", days}};
    if (available) json["available"] = *available;
    if (claimed) json["claimed"] = *claimed;
    if (reason) json["reason"] = reason->toStdString();
    return json;
}

void from_json(const Json &json, BonusInfo &bonus) { bonus = BonusInfo::fromJson(json); }

JsonConverter<std::vector<BonusInfo>> bonusListConverter() {
    // No key: a list wrapped in an object is not a bonus list.
    return parseListResponse<BonusInfo>(std::string(), [](const Json &item) { return BonusInfo::fromJson(item); });
}

QCoro::Task<ApiResponse<std::vector<BonusInfo>>> BonusApi::list(bool quick) {
    RequestOptions options;
    options.authRequired = true;
    options.quick = quick;
    QString path = QStringLiteral("/bonus");
    QString method = QStringLiteral("GET");
    // The awaited call runs inside this coroutine, so the object behind network_ must live until
    // the answer arrives.
    co_return co_await network_.request<std::vector<BonusInfo>>(std::move(path), bonusListConverter(),
                                                                std::move(method), std::move(options));
}

// The name is taken by value because a coroutine keeps its own copy of such a parameter; a
// reference could dangle once the caller moves on.
QCoro::Task<ApiResponse<BonusInfo>> BonusApi::claim(QString name) {
    RequestOptions options;
    options.authRequired = true;
    // The double braces make an object with one pair. Single braces would give an array of two
    // texts.
    options.body = jsonBody(Json{{"name", name.toStdString()}});
    JsonConverter<BonusInfo> convert = [](const Json &data) { return BonusInfo::fromJson(data); };
    QString path = QStringLiteral("/bonus");
    QString method = QStringLiteral("POST");
    co_return co_await network_.request<BonusInfo>(std::move(path), std::move(convert), std::move(method),
                                                   std::move(options));
}

}  // namespace orvo
