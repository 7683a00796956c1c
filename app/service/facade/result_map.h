#pragma once

// Building blocks of the facade's endpoint methods and the holder's operations. Include
// from .cpp files only (it brings in the whole JSON library).

#include "app/service/core/api_response.h"

#include <QtCore/QString>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>

namespace orvo {

// A shared, read-only JSON value, as the facade hands data out (the same alias as in
// api_service.h, which this header does not need otherwise).
using JsonValue = std::shared_ptr<const nlohmann::ordered_json>;

// {"code", "message"} and, when given, "data": the answer of every endpoint method.
inline nlohmann::ordered_json resultMap(int code, const QString &message) {
    return nlohmann::ordered_json{{"code", code}, {"message", message.toStdString()}};
}

inline nlohmann::ordered_json resultMap(int code, const QString &message, nlohmann::ordered_json data) {
    nlohmann::ordered_json r = resultMap(code, message);
    r["data"] = std::move(data);
    return r;
}

// The service's message, or a method's own failure text when the service sent none.
inline QString messageOr(const QString &message, const QString &fallback) {
    return message.isEmpty() ? fallback : message;
}

inline JsonValue shareJson(nlohmann::ordered_json value) {
    return std::make_shared<const nlohmann::ordered_json>(std::move(value));
}

inline nlohmann::ordered_json orNull(const JsonValue &value) {
    return value ? *value : nlohmann::ordered_json(nullptr);
}

// The method pattern's envelope form of a response: {"code", "message", "data"} with the
// data as the converter's JSON form (null for none).
template <typename T, typename ToJson>
nlohmann::ordered_json envelopeToMap(const ApiResponse<T> &response, ToJson toJson) {
    return resultMap(response.code, response.message,
                     response.data ? nlohmann::ordered_json(toJson(*response.data)) : nlohmann::ordered_json(nullptr));
}

// The result map's fields, read safely.
inline int resultCode(const nlohmann::ordered_json &result) {
    const auto it = result.find("code");
    return it != result.end() && it->is_number_integer() ? it->get<int>() : 500;
}

inline QString resultMessage(const nlohmann::ordered_json &result) {
    const auto it = result.find("message");
    return it != result.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

}  // namespace orvo
