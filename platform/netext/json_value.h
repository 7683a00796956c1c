#pragma once

// Conversions between Qt values and JSON for what crosses the process boundary and
// what the configuration store writes. Used inside the VPN-services stand-in only.

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <optional>

namespace orvo::platform::netext {

inline constexpr int kJsonDepthLimit = 64;

// A JSON value for a Qt value; none (with the reason in *why) for a type JSON cannot
// carry or a number that is not finite.
std::optional<nlohmann::ordered_json> variantToJson(const QVariant &value, QString *why = nullptr);

// The same, asking `text` first about every text on the way down: what it returns
// stands in for the text, and none leaves the text to become a JSON string.
using JsonTextHook = std::function<std::optional<nlohmann::ordered_json>(const QString &)>;
std::optional<nlohmann::ordered_json> variantToJson(const QVariant &value, QString *why, const JsonTextHook &text);

// Whether variantToJson takes the value, without building the JSON: a provider
// configuration holds megabytes of text. False with the reason in *why.
bool isJsonValue(const QVariant &value, QString *why = nullptr);

// Whether two values are written as the same JSON: of the same type and equal, all the
// way down (1 and 1.0, or 0.0 and -0.0, are not the same).
bool sameJsonValue(const QVariant &a, const QVariant &b);

// Numbers keep their kind: integers become qlonglong (or qulonglong above its range),
// others double; null becomes a null QVariant of type std::nullptr_t.
QVariant jsonToVariant(const nlohmann::ordered_json &value);

// Parses outside JSON after checking its size and nesting, so nothing deeper than
// kJsonDepthLimit is ever walked. None (with the reason in *why) when it fails.
std::optional<nlohmann::ordered_json> parseJsonCapped(const QByteArray &bytes, qsizetype sizeLimit,
                                                      QString *why = nullptr);

}  // namespace orvo::platform::netext
