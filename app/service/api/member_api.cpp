/*
 * Reads the membership record and the account's configuration from the same path, "/member", told
 * apart by the method: GET for the record, POST for the configuration. Membership::fromJson mixes
 * lenient and strict readers, so identifiers and times take any JSON form while flags and the
 * status must have their own type. Both requests go out with the session's options.
 */
#include "app/service/api/member_api.h"

#include "app/service/requests/network_manager_json.h"
#include "app/service/core/outside_json.h"
#include "app/service/api/record_fields.h"

#include <nlohmann/json.hpp>


namespace orvo {
namespace {

using Json = nlohmann::ordered_json;

using fields::anyText;
using fields::flag;
using fields::keyName;
using fields::member;
using fields::text;

// Byte counts are read leniently; only a value that is no number fails.
qint64 byteCount(const Json &object, const char *key) {
    // An absent or null count is 0. A number is rounded down and held within the 64-bit range, so
    // 1536.9 reads as 1536, while the text "1536" throws.
    const Json *v = member(object, key);
    if (!v) return 0;
    if (const auto count = fields::asLenientCount(*v)) return *count;
    throw FormatError(keyName(key) + QStringLiteral(" is not a number"));
}

}  // namespace

QString jsonTextForm(const Json &value) { return fields::asAnyText(value).value_or(QString()); }

Membership Membership::fromJson(const Json &json) {
    if (!json.is_object()) throw FormatError(QStringLiteral("The membership is not a JSON object"));
    Membership m;
    m.id = anyText(json, "id");
    // The default member value is passed as the fallback, so an absent status stays "inactive".
    m.status = text(json, "status", m.status);
    m.expiredAt = anyText(json, "expired_at");
    m.updatedAt = anyText(json, "updated_at");
    m.paid = flag(json, "paid");
    const Json *usage = member(json, "usage");
    // A "usage" that is absent or not an object is skipped and the defaults stand: zero bytes, no
    // warning, no countries. Once it is an object, a wrong type inside it fails the whole decode.
    if (usage && usage->is_object()) {
        m.monthBytes = byteCount(*usage, "month_bytes");
        m.capBytes = byteCount(*usage, "cap_bytes");
        m.showWarning = flag(*usage, "show_warning");
        m.overQuota = flag(*usage, "over_quota");
        if (const Json *countries = member(*usage, "allowed_countries"); countries && countries->is_array()) {
            // Entries are never dropped: a null becomes "" and a number its JSON text, so the list
            // keeps its length and order.
            for (const Json &c : *countries) m.allowedCountries << jsonTextForm(c);
        }
        m.resetsAt = anyText(*usage, "resets_at");
    }
    return m;
}

// "usage" is written even when the decoded reply had none, then with the defaults. The members
// appear in the order they are assigned here, because ordered_json keeps insertion order.
Json Membership::toJson() const {
    Json countries = Json::array();
    for (const QString &c : allowedCountries) countries.push_back(c.toStdString());
    Json usage = Json::object();
    usage["month_bytes"] = monthBytes;
    usage["cap_bytes"] = capBytes;
    usage["show_warning"] = showWarning;
    usage["over_quota"] = overQuota;
    usage["allowed_countries"] = std::move(countries);
    usage["resets_at"] = resetsAt.toStdString();
    Json j = Json::object();
    j["id"] = id.toStdString();
    j["status"] = status.toStdString();
    j["expired_at"] = expiredAt.toStdString();
    j["updated_at"] = updatedAt.toStdString();
    j["paid"] = paid;
    j["usage"] = std::move(usage);
    return j;
}

void from_json(const Json &json, Membership &membership) { membership = Membership::fromJson(json); }

QCoro::Task<ApiResponse<Membership>> MemberApi::getMembership(bool quick, std::shared_ptr<ResponseCapture> capture) {
    // The session options come first and are then extended, so the quick flag and the capture add
    // to them instead of replacing them.
    RequestOptions options = sessionOptions();
    options.quick = quick;
    options.capture = std::move(capture);
    return requestRecord<Membership>(network_, QStringLiteral("/member"), QStringLiteral("GET"), std::move(options));
}

QCoro::Task<ApiResponse<std::string>> MemberApi::requestConfig() {
    JsonConverter<std::string> convert = [](const Json &data) {
        if (!data.is_object()) throw FormatError(QStringLiteral("The configuration reply is not a JSON object"));
        const Json *config = member(data, "config");
        // A missing or null "config" is a successful empty answer, so a caller has to check for ""
        // as well as for a failure. Only a value of another type, or data that is no object,
        // throws.
        if (!config) return std::string();
        if (!config->is_string()) throw FormatError(QStringLiteral("\"config\" is not a text"));
        return config->get<std::string>();
    };
    return network_.request<std::string>(QStringLiteral("/member"), std::move(convert), QStringLiteral("POST"),
                                         sessionOptions());
}

}  // namespace orvo
