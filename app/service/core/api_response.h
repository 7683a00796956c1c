#pragma once

#include <QtCore/QString>

#include <nlohmann/json_fwd.hpp>

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvo {

template <typename T>
using JsonConverter = std::function<T(const nlohmann::ordered_json &)>;

// The service's envelope {code, message, data} as the request routine answers it.
// code 0 is success. Failures of the exchange come back as local codes (-1 transport,
// 401 no session, 408 time-out, 500 bad body or unexpected error).
template <typename T>
struct ApiResponse {
    int code = 0;
    QString message;
    std::optional<T> data;

    bool isSuccess() const { return code == 0; }
    bool isRateLimited() const { return code == 429; }
    bool isUnauthorized() const { return code == 401; }

    static ApiResponse failure(int code, QString message) { return {code, std::move(message), std::nullopt}; }

    // Strict: "code" must be an integer and "message" a text (each may be missing or
    // null); "data" goes through the converter only when present and not null. Throws
    // FormatError on a type mismatch. Defined in api_response_json.h.
    static ApiResponse fromJson(const nlohmann::ordered_json &object, const JsonConverter<T> &convert = {});

    // "ApiResponse(code: <code>, message: <message>, data: <data>)". In api_response_json.h.
    QString toString() const;
};

// The outcome of a guarded call of the UI.
template <typename T>
struct ApiResult {
    std::optional<T> value;
    std::optional<QString> error;
    bool ok = false;

    static ApiResult success(T value) { return {std::move(value), std::nullopt, true}; }
    static ApiResult failure(QString error) { return {std::nullopt, std::move(error), false}; }
};

// One short English sentence for the user from an error's text form.
QString userErrorText(const QString &errorText);
// The same for an exception (its what() is its text form).
QString userErrorText(const std::exception &error);
QString userErrorText(std::exception_ptr error);

// The converter with which list endpoints are read: the list under `key` of an
// object, or a bare list; anything else gives an empty list. An element that is not
// an object fails the conversion. In api_response_json.h.
template <typename Item>
JsonConverter<std::vector<Item>> parseListResponse(std::string key, JsonConverter<Item> item);

}  // namespace orvo
