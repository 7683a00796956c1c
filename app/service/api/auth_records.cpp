/*
 * Converts between the authentication records and their JSON, and picks the text for a failed
 * discovery. Each request writes its keys by hand into an ordered_json, which keeps insertion
 * order, so moving a statement in a toJson changes the body that is sent. DescriptorFields::of
 * supplies the device values that callers copy into a request before toJson runs. In the other
 * direction AuthResult::fromJson reads the answer and throws FormatError when its shape is wrong.
 */
#include "app/service/api/auth_records.h"

#include "app/service/core/outside_json.h"
#include "app/service/api/record_fields.h"

#include <nlohmann/json.hpp>

namespace orvo {
namespace {

using Json = nlohmann::ordered_json;

// A missing value leaves the key out instead of writing null; a value that is given but empty is
// still written as "".
void putIfGiven(Json &body, const char *key, const std::optional<QString> &value) {
    if (value) body[key] = value->toStdString();
}

void putDescriptor(Json &body, const QString &name, const QString &serial, const QString &system) {
    body["name"] = name.toStdString();
    body["serial"] = serial.toStdString();
    body["system"] = system.toStdString();
}

}  // namespace

Json RegisterRequest::toJson() const {
    Json body = Json::object();
    putIfGiven(body, "email", email);
    putIfGiven(body, "username", username);
    putIfGiven(body, "password", password);
    putDescriptor(body, name, serial, system);
    putIfGiven(body, "code", code);
    putIfGiven(body, "referrer", referrer);
    return body;
}

Json LoginRequest::toJson() const {
    Json body = Json::object();
    putIfGiven(body, "email", email);
    putIfGiven(body, "username", username);
    body["password"] = password.toStdString();
    putDescriptor(body, name, serial, system);
    return body;
}

Json ResetPasswordRequest::toJson() const {
    Json body = Json::object();
    body["email"] = email.toStdString();
    body["password"] = password.toStdString();
    putDescriptor(body, name, serial, system);
    putIfGiven(body, "code", code);
    return body;
}

Json DeleteAccountRequest::toJson() const {
    // The base's toJson is named explicitly because this one hides it, and neither is virtual:
    // called through a LoginRequest reference, the body would lack "code".
    Json body = LoginRequest::toJson();
    putIfGiven(body, "code", code);
    return body;
}

DescriptorFields DescriptorFields::of(const std::shared_ptr<const Json> &descriptor) {
    // A missing or non-object descriptor is no error here: the three fields come back empty, so a
    // request can still be built.
    if (!descriptor || !descriptor->is_object()) return {};
    return {fields::anyText(*descriptor, "name"), fields::anyText(*descriptor, "serial"),
            fields::anyText(*descriptor, "system")};
}

AuthResult AuthResult::fromJson(const Json &json) {
    if (!json.is_object()) throw FormatError(QStringLiteral("The authentication data is not a JSON object"));
    AuthResult r;
    if (const Json *id = fields::member(json, "id")) {
        if (id->is_string()) {
            r.id = QString::fromStdString(id->get<std::string>());
        } else if (id->is_number_integer() || id->is_number_unsigned()) {
            // dump() writes the digits of a whole number exactly, so a large id is not rounded: 42
            // becomes "42". A number with a fraction part such as 42.0 is stored as a float and
            // ends in the error below.
            r.id = QString::fromStdString(id->dump());
        } else {
            throw FormatError(QStringLiteral("\"id\" is neither a text nor a whole number"));
        }
    }
    r.token = fields::text(json, "token", r.token);
    return r;
}

Json AuthResult::toJson() const { return Json{{"id", id.toStdString()}, {"token", token.toStdString()}}; }

void from_json(const Json &json, AuthResult &result) { result = AuthResult::fromJson(json); }

// Returns a reference to a member, so the result is valid only as long as this object; do not keep
// it from a temporary.
const QString &DiscoveryErrorTexts::forReason(DiscoveryFailureReason reason) const {
    switch (reason) {
    case DiscoveryFailureReason::noNetwork: return noNetwork;
    case DiscoveryFailureReason::cloudflareBlocked: return cloudflareBlocked;
    case DiscoveryFailureReason::bitlyBlocked: return bitlyBlocked;
    case DiscoveryFailureReason::githubBlocked: return githubBlocked;
    case DiscoveryFailureReason::serverUnreachable: return serverUnreachable;
    case DiscoveryFailureReason::unknown: break;
    }
    // Reached for the unknown reason and for a value outside the listed ones. Without a default
    // label a compiler can warn when a new reason is not handled above.
    return unknown;
}

DiscoveryErrorTexts DiscoveryErrorTexts::english(const QString &supportEmail) {
    const QString contact = QStringLiteral(" For assistance, contact: ") + supportEmail;
    // The order must match the members' declaration, since all six are QString and a swap would
    // show the wrong text. The contact part begins with a space to separate it from the sentence
    // before it.
    return {
        QStringLiteral("No network connection. Please check your Wi-Fi or mobile data.") + contact,
        QStringLiteral("Network restricted. Cloudflare CDN is blocked in your region.") + contact,
        QStringLiteral("Network restricted. URL shortener service is blocked in your region.") + contact,
        QStringLiteral("Network restricted. Content delivery services are blocked in your region.") + contact,
        QStringLiteral("Server is currently unreachable. Please try again later.") + contact,
        QStringLiteral("Connection failed due to an unknown error. Please try again.") + contact,
    };
}

}  // namespace orvo
