#include "platform/netext/provider_frames.h"

#include "platform/netext/json_value.h"

#include <nlohmann/json.hpp>

#include <climits>
#include <limits>

namespace orvo::platform::netext {

using Json = nlohmann::ordered_json;

QString textMember(const Json &object, const char *key) {
    if (!object.is_object()) return {};
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

std::optional<qint64> integerMember(const Json &object, const char *key) {
    if (!object.is_object()) return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    // An unsigned number above the int64 range is none: taken as an int64 it would wrap
    // to a negative one.
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        if (value > std::uint64_t(std::numeric_limits<qint64>::max())) return std::nullopt;
        return qint64(value);
    }
    if (it->is_number_integer()) return it->get<std::int64_t>();
    return std::nullopt;
}

std::optional<Json> protocolToJson(const TunnelProviderProtocol &protocol, QString *why) {
    Json out = Json::object();
    out["providerBundleIdentifier"] = protocol.providerBundleIdentifier.toStdString();
    out["serverAddress"] = protocol.serverAddress.toStdString();
    out["providerConfiguration"] = nullptr;
    if (protocol.providerConfiguration) {
        auto config = variantToJson(QVariant(*protocol.providerConfiguration), why);
        if (!config) return std::nullopt;
        out["providerConfiguration"] = std::move(*config);
    }
    return out;
}

std::optional<TunnelProviderProtocol> protocolFromJson(const Json &value) {
    if (!value.is_object()) return std::nullopt;
    TunnelProviderProtocol protocol;
    protocol.providerBundleIdentifier = textMember(value, "providerBundleIdentifier");
    protocol.serverAddress = textMember(value, "serverAddress");
    const auto config = value.find("providerConfiguration");
    if (config != value.end() && config->is_object()) protocol.providerConfiguration = jsonToVariant(*config).toMap();
    return protocol;
}

Json errorToJson(const VpnErrorOpt &error) {
    if (!error) return nullptr;
    Json out = Json::object();
    out["domain"] = error->domain.toStdString();
    out["code"] = error->code;
    out["description"] = error->description.toStdString();
    return out;
}

VpnErrorOpt errorFromJson(const Json &value) {
    if (!value.is_object()) return std::nullopt;
    VpnError error;
    error.domain = textMember(value, "domain");
    const auto code = integerMember(value, "code");
    error.code = code && *code >= INT_MIN && *code <= INT_MAX ? int(*code) : 0;
    error.description = textMember(value, "description");
    return error;
}

}  // namespace orvo::platform::netext
