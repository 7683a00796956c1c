#pragma once

// What the runner and the extension put in their frame headers, beyond plain fields.

#include "platform/netext/tunnel_provider_protocol.h"
#include "platform/netext/vpn_error.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace orvo::platform::netext {

std::optional<nlohmann::ordered_json> protocolToJson(const TunnelProviderProtocol &protocol, QString *why);
std::optional<TunnelProviderProtocol> protocolFromJson(const nlohmann::ordered_json &value);

nlohmann::ordered_json errorToJson(const VpnErrorOpt &error);
// None for null or a value that is not an error object.
VpnErrorOpt errorFromJson(const nlohmann::ordered_json &value);

// The text member `key` of an object, or empty.
QString textMember(const nlohmann::ordered_json &object, const char *key);
// The integer member `key` of an object, if it is one.
std::optional<qint64> integerMember(const nlohmann::ordered_json &object, const char *key);

}  // namespace orvo::platform::netext
