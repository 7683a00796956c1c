#pragma once

// What the runner and the extension put in their frame headers, beyond plain fields.

#include "platform/netext/tunnel_provider_protocol.h"
#include "platform/netext/vpn_error.h"

#include <nlohmann/json_fwd.hpp>

#include <QtCore/QByteArray>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvo::platform::netext {

struct HeldTexts;
// `held`: long texts of the provider configuration stay Qt strings, held there (see
// HeldTexts); none converts all of them.
std::optional<nlohmann::ordered_json> protocolToJson(const TunnelProviderProtocol &protocol, QString *why,
                                                     HeldTexts *held = nullptr);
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
// Long texts of a header under construction that are still Qt strings: each stands in the
// header as a binary value numbered by its place here, and encodeFrameWithTexts writes
// it into the frame's body as UTF-8 straight from UTF-16. A configuration of megabytes
// then costs one conversion, not a JSON string, a body and a frame of its own each.
struct HeldTexts {
    std::vector<QString> texts;
};
// A JSON value for a Qt value as variantToJson makes it, but with each text of at least
// `longText` characters held in `held`, when its UTF-8 length can be told without
// converting it (no surrogates).
std::optional<nlohmann::ordered_json> variantToJsonHoldingTexts(const QVariant &value, HeldTexts &held, QString *why,
                                                                std::size_t longText = kLongTextBytes);
// The bytes of the frame that encodeFrame would make of moveLongTextsToBody(header) with
// every held text put in its place; empty when it exceeds `limit`. *size: its length
// after the length prefix. Throws as moveLongTextsToBody does.
QByteArray encodeFrameWithTexts(nlohmann::ordered_json header, const HeldTexts &held, qsizetype limit,
                                qsizetype *size = nullptr, std::size_t longText = kLongTextBytes);
// `take`, when given, is offered each text first (its place, and where it lies in the
// body, once the whole list holds); a text it takes leaves "" in its place.
using TextTaker = std::function<bool(const std::string &at, const QByteArray &body, qsizetype offset, qsizetype size)>;
bool restoreTextsFromBody(nlohmann::ordered_json &header, const QByteArray &body, QString *why,
                          const TextTaker &take = {});

// The text member `key` of an object, or empty.
QString textMember(const nlohmann::ordered_json &object, const char *key);
// The integer member `key` of an object, if it is one.
std::optional<qint64> integerMember(const nlohmann::ordered_json &object, const char *key);

}  // namespace orvo::platform::netext
