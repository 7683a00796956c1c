#pragma once

// What the runner and the extension put in their frame headers, beyond plain fields.

#include "platform/netext/tunnel_provider_protocol.h"
#include "platform/netext/vpn_error.h"

#include <nlohmann/json_fwd.hpp>

#include <QtCore/QByteArray>

#include <cstddef>
#include <optional>
#include <string>

namespace orvo::platform::netext {

std::optional<nlohmann::ordered_json> protocolToJson(const TunnelProviderProtocol &protocol, QString *why);
std::optional<TunnelProviderProtocol> protocolFromJson(const nlohmann::ordered_json &value);

nlohmann::ordered_json errorToJson(const VpnErrorOpt &error);
// None for null or a value that is not an error object.
VpnErrorOpt errorFromJson(const nlohmann::ordered_json &value);

// A header whose long texts travel in the frame's body as they are, rather than escaped
// inside the JSON: the header's "texts" lists, in body order, where each text belongs
// (a JSON pointer, "at") and its length in bytes ("bytes"); its place holds "".
struct HeaderAndBody {
    std::string header;
    QByteArray body;
};
inline constexpr std::size_t kLongTextBytes = 64 * 1024;
// Throws as the JSON writer does (a text that is not UTF-8).
HeaderAndBody moveLongTextsToBody(nlohmann::ordered_json header, std::size_t longText = kLongTextBytes);
// Puts the body's texts back where "texts" says and removes "texts"; a header without it
// is left as it is. False, with the reason, when the list does not describe the body
// exactly or names a place that holds no text.
bool restoreTextsFromBody(nlohmann::ordered_json &header, const QByteArray &body, QString *why);

// The text member `key` of an object, or empty.
QString textMember(const nlohmann::ordered_json &object, const char *key);
// The integer member `key` of an object, if it is one.
std::optional<qint64> integerMember(const nlohmann::ordered_json &object, const char *key);

}  // namespace orvo::platform::netext
