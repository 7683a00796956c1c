/*
 * Turns members of a JSON object into typed values in layers. member() folds absent and null into
 * one case, the as... functions judge the type of a value that is there, the optional... functions
 * join the two, and the plain forms put a default in place of none. A default therefore never
 * hides a wrong type: the exception leaves before value_or is reached. Time readers add the server
 * time parser on top and differ in what they do with a text that does not read.
 */
#include "app/service/api/record_fields.h"

#include "app/service/core/outside_json.h"
#include "app/service/api/server_time.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace orvo::fields {

QString keyName(Key key) {
    QString name = QStringLiteral("\"%1\"").arg(QLatin1String(key.name));
    if (key.record) name += QStringLiteral(" of ") + QLatin1String(key.record);
    return name;
}

// The pointer refers into the given object, so it is valid only while that object lives unchanged.
// find on a value that is no object yields end(), which is why no type check is needed first.
const Json *member(const Json &object, const char *key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

void requireObject(const Json &json, const char *what) {
    if (!json.is_object()) throw FormatError(QStringLiteral("%1 is not a JSON object").arg(QLatin1String(what)));
}

const Json &required(const Json &object, const char *key) {
    const Json *v = member(object, key);
    if (!v) throw FormatError(keyName(key) + QStringLiteral(" is missing"));
    return *v;
}

QString asText(const Json &value, Key key) {
    if (!value.is_string()) throw FormatError(keyName(key) + QStringLiteral(" is not a text"));
    return QString::fromStdString(value.get_ref<const std::string &>());
}

qint64 asInteger(const Json &value, Key key) {
    // The test is on the stored type, not the value, so 4.0 is refused although it is whole.
    if (!value.is_number_integer()) throw FormatError(keyName(key) + QStringLiteral(" is not an integer"));
    // The library counts unsigned numbers as integers too. Without this test 9223372036854775808,
    // one above the signed maximum, would wrap to a negative number.
    if (value.is_number_unsigned() && value.get<quint64>() > quint64(std::numeric_limits<qint64>::max()))
        throw FormatError(keyName(key) + QStringLiteral(" is out of range"));
    return value.get<qint64>();
}

// Texts come back without quotes, other values as compact JSON: true gives "true" and [1, 2] gives
// "[1,2]".
std::optional<QString> asAnyText(const Json &value) {
    if (value.is_null()) return std::nullopt;
    if (value.is_string()) return QString::fromStdString(value.get_ref<const std::string &>());
    return QString::fromStdString(value.dump());
}

std::optional<qint64> asLenientCount(const Json &value) {
    // Unsigned first: the JSON library counts an unsigned number as an integer too, and
    // reading one above the signed range as qint64 would wrap it to a negative count.
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        return n > std::uint64_t(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max() : qint64(n);
    }
    if (value.is_number_integer()) return value.get<qint64>();
    if (value.is_number_float()) {
        // Rounding is downwards, not towards zero: 1.9 gives 1 and -1.2 gives -2.
        const double d = std::floor(value.get<double>());
        // The bound lies a little below the signed limit of about 9.22e18, so each value that
        // reaches the cast fits. Reals between the two are held at the limit as well.
        if (d >= 9.2e18) return std::numeric_limits<qint64>::max();
        if (d <= -9.2e18) return std::numeric_limits<qint64>::min();
        return qint64(d);
    }
    return std::nullopt;
}

std::optional<QString> optionalText(const Json &object, Key key) {
    const Json *v = member(object, key.name);
    if (!v) return std::nullopt;
    // The whole key goes on, not just its name, so the message can also name the record.
    return asText(*v, key);
}

QString text(const Json &object, Key key, const QString &absent) {
    // Only an absent or null member takes the default; an empty text from the service is kept.
    return optionalText(object, key).value_or(absent);
}

std::optional<QString> optionalAnyText(const Json &object, const char *key) {
    const Json *v = member(object, key);
    return v ? asAnyText(*v) : std::nullopt;
}

QString anyText(const Json &object, const char *key) { return optionalAnyText(object, key).value_or(QString()); }

std::optional<bool> optionalFlag(const Json &object, Key key) {
    const Json *v = member(object, key.name);
    if (!v) return std::nullopt;
    // No other value stands in for a boolean: 0, 1 and "true" all fail.
    if (!v->is_boolean()) throw FormatError(keyName(key) + QStringLiteral(" is not a boolean"));
    return v->get<bool>();
}

bool flag(const Json &object, Key key, bool absent) { return optionalFlag(object, key).value_or(absent); }

std::optional<qint64> optionalInteger(const Json &object, Key key) {
    const Json *v = member(object, key.name);
    if (!v) return std::nullopt;
    return asInteger(*v, key);
}

qint64 integer(const Json &object, Key key, qint64 absent) { return optionalInteger(object, key).value_or(absent); }

std::optional<double> optionalNumber(const Json &object, Key key) {
    const Json *v = member(object, key.name);
    if (!v) return std::nullopt;
    // Integers pass here as well, so 3 reads as 3.0; a whole number beyond 2^53 may lose its last
    // digits in the double.
    if (!v->is_number()) throw FormatError(keyName(key) + QStringLiteral(" is not a number"));
    return v->get<double>();
}

double number(const Json &object, Key key, double absent) { return optionalNumber(object, key).value_or(absent); }

const Json *optionalList(const Json &object, const char *key) {
    const Json *v = member(object, key);
    // A null member has already become a null pointer, so it counts as absent and does not fail.
    // The result points into the given object.
    if (v && !v->is_array()) throw FormatError(keyName(key) + QStringLiteral(" is not a list"));
    return v;
}

const Json *optionalObject(const Json &object, const char *key) {
    const Json *v = member(object, key);
    if (v && !v->is_object()) throw FormatError(keyName(key) + QStringLiteral(" is not a JSON object"));
    return v;
}

namespace {

// Runs the parser and replaces its FormatError with one that names the key, as in "\"created_at\"
// is not a time: abc". Other exceptions pass through unchanged.
QDateTime serverTimeOrNow(const std::optional<QString> &value, Key key) {
    try {
        return parseServerTimeOrNow(value);
    } catch (const FormatError &) {
        throw FormatError(keyName(key) + QStringLiteral(" is not a time: ") + value.value_or(QString()));
    }
}

}  // namespace

// The member is read before serverTimeOrNow enters its try block, so the "is not a text" message
// reaches the caller as it is.
QDateTime time(const Json &object, Key key) { return serverTimeOrNow(optionalText(object, key), key); }

QDateTime timeOfAnyForm(const Json &object, Key key) {
    // A number such as 5 reaches the parser as "5", so it is judged as a time and not by its type.
    return serverTimeOrNow(optionalAnyText(object, key.name), key);
}

std::optional<QDateTime> optionalTime(const Json &object, Key key) {
    // Unlike time(), this neither falls back to now nor throws for an unreadable text, so a caller
    // can tell that no time was given.
    return parseServerTimeUtc(optionalText(object, key));
}

Json jsonText(const QString &s) { return s.toStdString(); }

}  // namespace orvo::fields
