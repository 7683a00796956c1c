/*
 * Turns a parsed envelope into a typed ApiResponse and renders one as a diagnostic line. fromJson
 * checks code and message itself and leaves data to the caller's converter, which
 * parseListResponse can supply for lists. The JSON library's exceptions raised while reading data
 * leave as FormatError, the type the field checks throw too. toString picks a textForm overload by
 * the type of data.
 */
#pragma once

// The JSON side of api_response.h; include it only from .cpp files.
#include "app/service/core/api_response.h"
#include "app/service/core/outside_json.h"

#include <QtCore/QStringList>

#include <nlohmann/json.hpp>

#include <limits>
#include <type_traits>

namespace orvo {

// Text form of a value inside a response (what the diagnostic lines show).
inline QString textForm(const nlohmann::ordered_json &v) { return QString::fromStdString(v.dump()); }
inline QString textForm(const QString &v) { return v; }
template <typename T>
    requires std::is_arithmetic_v<T>
QString textForm(T v) {
    // Without this branch a bool would be promoted to int and print as 1 or 0.
    if constexpr (std::is_same_v<T, bool>) return v ? QStringLiteral("true") : QStringLiteral("false");
    else return QString::number(v);
}
template <typename T>
QString textForm(const std::vector<T> &list) {
    QStringList parts;
    for (const auto &item : list) parts << textForm(item);
    return QStringLiteral("[") + parts.join(QStringLiteral(", ")) + QStringLiteral("]");
}

template <typename T>
ApiResponse<T> ApiResponse<T>::fromJson(const nlohmann::ordered_json &object, const JsonConverter<T> &convert) {
    if (!object.is_object()) throw FormatError(QStringLiteral("The response is not a JSON object"));
    ApiResponse<T> r;
    // A missing or null code leaves 0, so an envelope without one counts as success.
    if (auto it = object.find("code"); it != object.end() && !it->is_null()) {
        if (!it->is_number_integer()) throw FormatError(QStringLiteral("\"code\" is not an integer"));
        // Checked before get<int>(), which narrows silently: 4294967296 would become 0 and read as
        // success. Unsigned values are compared as unsigned, since the largest ones would turn
        // negative as int64.
        if (it->is_number_unsigned() ? it->template get<std::uint64_t>() > std::uint64_t(std::numeric_limits<int>::max())
                                     : (it->template get<std::int64_t>() < std::numeric_limits<int>::min() ||
                                        it->template get<std::int64_t>() > std::numeric_limits<int>::max()))
            throw FormatError(QStringLiteral("\"code\" is out of range"));
        r.code = it->template get<int>();
    }
    if (auto it = object.find("message"); it != object.end() && !it->is_null()) {
        if (!it->is_string()) throw FormatError(QStringLiteral("\"message\" is not a text"));
        r.message = QString::fromStdString(it->template get<std::string>());
    }
    if (auto it = object.find("data"); it != object.end() && !it->is_null()) {
        if (convert) {
            // A FormatError from the converter, such as one for a bad list element, is not caught
            // here and passes through unchanged.
            try {
                r.data = convert(*it);
            } catch (const nlohmann::json::exception &e) {
                throw FormatError(QString::fromUtf8(e.what()));
            }
        } else if constexpr (std::is_same_v<T, nlohmann::ordered_json>) {
            r.data = *it;
        } else {
            try {
                r.data = it->template get<T>();
            } catch (const nlohmann::json::exception &e) {
                throw FormatError(QString::fromUtf8(e.what()));
            }
        }
    }
    return r;
}

template <typename T>
QString ApiResponse<T>::toString() const {
    // The last two texts go into one arg call, so a "%3" inside the message is not taken for a
    // placeholder.
    return QStringLiteral("ApiResponse(code: %1, message: %2, data: %3)")
        .arg(code)
        .arg(message, data ? textForm(*data) : QStringLiteral("null"));
}

template <typename Item>
JsonConverter<std::vector<Item>> parseListResponse(std::string key, JsonConverter<Item> item) {
    // The lambda owns key and item, so the converter can outlive this call.
    return [key = std::move(key), item = std::move(item)](const nlohmann::ordered_json &value) {
        const nlohmann::ordered_json *list = nullptr;
        if (value.is_object()) {
            auto it = value.find(key);
            if (it != value.end() && it->is_array()) list = &*it;
        } else if (value.is_array()) {
            list = &value;
        }
        std::vector<Item> items;
        // A missing key, a value under it that is not an array, and a scalar all end here without
        // an error.
        if (!list) return items;
        items.reserve(list->size());
        for (const auto &element : *list) {
            if (!element.is_object()) throw FormatError(QStringLiteral("A list element is not a JSON object"));
            items.push_back(item(element));
        }
        return items;
    };
}

}  // namespace orvo
