#pragma once

// Reading the members of a service record strictly: an absent or null member gives the
// caller's default, a member of the wrong JSON type fails the decode with FormatError
// naming the key. Include from .cpp files only (it brings in the whole JSON library).

#include "app/service/outside_json.h"
#include "app/service/user_profile.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <nlohmann/json.hpp>

#include <limits>
#include <optional>
#include <string>

namespace orvo::fields {

using Json = nlohmann::ordered_json;

inline QString keyName(const char *key) { return QStringLiteral("\"%1\"").arg(QLatin1String(key)); }

// The member, or null when it is absent or JSON null.
inline const Json *member(const Json &object, const char *key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

inline void requireObject(const Json &json, const char *what) {
    if (!json.is_object()) throw FormatError(QStringLiteral("%1 is not a JSON object").arg(QLatin1String(what)));
}

inline const Json &required(const Json &object, const char *key) {
    const Json *v = member(object, key);
    if (!v) throw FormatError(keyName(key) + QStringLiteral(" is missing"));
    return *v;
}

inline std::optional<QString> optionalText(const Json &object, const char *key) {
    const Json *v = member(object, key);
    if (!v) return std::nullopt;
    if (!v->is_string()) throw FormatError(keyName(key) + QStringLiteral(" is not a text"));
    return QString::fromStdString(v->get<std::string>());
}

inline QString text(const Json &object, const char *key, const QString &absent = {}) {
    return optionalText(object, key).value_or(absent);
}

// An identifier the service may send as a number or as a text.
inline QString idText(const Json &object, const char *key) {
    const Json *v = member(object, key);
    if (!v) return {};
    if (v->is_string()) return QString::fromStdString(v->get<std::string>());
    return QString::fromStdString(v->dump());
}

inline std::optional<bool> optionalFlag(const Json &object, const char *key) {
    const Json *v = member(object, key);
    if (!v) return std::nullopt;
    if (!v->is_boolean()) throw FormatError(keyName(key) + QStringLiteral(" is not a boolean"));
    return v->get<bool>();
}

inline bool flag(const Json &object, const char *key, bool absent = false) {
    return optionalFlag(object, key).value_or(absent);
}

// A whole number; a real number or one outside 64 bits fails.
inline std::optional<qint64> optionalInteger(const Json &object, const char *key) {
    const Json *v = member(object, key);
    if (!v) return std::nullopt;
    if (v->is_number_unsigned()) {
        if (v->get<quint64>() > quint64(std::numeric_limits<qint64>::max()))
            throw FormatError(keyName(key) + QStringLiteral(" is out of range"));
        return qint64(v->get<quint64>());
    }
    if (!v->is_number_integer()) throw FormatError(keyName(key) + QStringLiteral(" is not an integer"));
    return v->get<qint64>();
}

inline qint64 integer(const Json &object, const char *key, qint64 absent = 0) {
    return optionalInteger(object, key).value_or(absent);
}

// Any JSON number, as a real number.
inline std::optional<double> optionalNumber(const Json &object, const char *key) {
    const Json *v = member(object, key);
    if (!v) return std::nullopt;
    if (!v->is_number()) throw FormatError(keyName(key) + QStringLiteral(" is not a number"));
    return v->get<double>();
}

inline double number(const Json &object, const char *key, double absent = 0) {
    return optionalNumber(object, key).value_or(absent);
}

// A server time; absent gives now. A text that is not a time fails, naming the key.
inline QDateTime time(const Json &object, const char *key) {
    const std::optional<QString> value = optionalText(object, key);
    try {
        return parseServerTimeOrNow(value);
    } catch (const FormatError &) {
        throw FormatError(keyName(key) + QStringLiteral(" is not a time: ") + value.value_or(QString()));
    }
}

inline Json jsonText(const QString &s) { return s.toStdString(); }

}  // namespace orvo::fields
