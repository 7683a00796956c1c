/*
 * Turns Qt values into JSON and back, and parses JSON text under a size and a nesting limit. Both
 * overloads of variantToJson run the one recursive convert, which gives up at the first value JSON
 * cannot hold and leaves the reason in *why. isJsonValue walks the same containers without
 * building them, so a type added to one has to be added to the other. jsonToVariant goes the other
 * way and brings integers to qlonglong where they fit. No state is kept between calls.
 */
#include "platform/netext/json_value.h"

#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <limits>

namespace orvo::platform::netext {

using Json = nlohmann::ordered_json;

namespace {
void setWhy(QString *why, const QString &text) {
    if (why) *why = text;
}

// Nesting of arrays and objects, counted outside strings. Cheap, and it keeps a
// hostile document from ever reaching the parser.
int nestingDepth(const QByteArray &bytes) {
    int depth = 0, deepest = 0;
    // Brackets inside a string are plain text, so the scan follows the quotes and skips the
    // character after a backslash: [[1],{"a":"["}] gives 2, as its third [ is not counted.
    bool inString = false, escaped = false;
    for (char c : bytes) {
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') inString = true;
        else if (c == '[' || c == '{') deepest = std::max(deepest, ++depth);
        else if (c == ']' || c == '}') --depth;
    }
    return deepest;
}
}  // namespace

namespace {
// `text` is null when the caller gave no hook. A failure deep inside a container returns through
// each level above it, so no partly built array or object gets out.
std::optional<Json> convert(const QVariant &value, QString *why, const JsonTextHook *text) {
    if (!value.isValid() || value.metaType().id() == QMetaType::Nullptr) return Json(nullptr);
    switch (value.metaType().id()) {
    case QMetaType::Bool: return Json(value.toBool());
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong: return Json(value.toLongLong());
    // Unsigned types have their own branch because a value such as 18446744073709551615 does not
    // fit a signed 64-bit integer.
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong: return Json(value.toULongLong());
    case QMetaType::Float:
    case QMetaType::Double: {
        const double d = value.toDouble();
        // JSON has no notation for NaN or infinity, and the library would write them as null, so
        // they are refused here.
        if (!std::isfinite(d)) {
            setWhy(why, QStringLiteral("a number that is not finite"));
            return std::nullopt;
        }
        return Json(d);
    }
    case QMetaType::QString: {
        const QString s = value.toString();
        if (text) {
            // The hook sees list items and map values but not map keys, which become strings
            // directly.
            if (auto instead = (*text)(s)) return instead;
        }
        return Json(s.toStdString());
    }
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        Json array = Json::array();
        for (const QVariant &item : value.toList()) {
            auto converted = convert(item, why, text);
            if (!converted) return std::nullopt;
            array.push_back(std::move(*converted));
        }
        return array;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        Json object = Json::object();
        // A hash is turned into a sorted map too, so its members come out in key order;
        // ordered_json then keeps the order of insertion.
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) {
            auto converted = convert(it.value(), why, text);
            if (!converted) return std::nullopt;
            object[it.key().toStdString()] = std::move(*converted);
        }
        return object;
    }
    default:
        setWhy(why, QStringLiteral("a value of type %1").arg(QString::fromLatin1(value.typeName())));
        return std::nullopt;
    }
}
}  // namespace

std::optional<Json> variantToJson(const QVariant &value, QString *why) { return convert(value, why, nullptr); }

std::optional<Json> variantToJson(const QVariant &value, QString *why, const JsonTextHook &text) {
    // The hook must hold a callable: convert tests only the pointer, and calling an empty
    // std::function throws.
    return convert(value, why, &text);
}

bool isJsonValue(const QVariant &value, QString *why) {
    switch (value.metaType().id()) {
    case QMetaType::QString: return true;
    case QMetaType::QStringList:
    case QMetaType::QVariantList:
        for (const QVariant &item : value.toList())
            if (!isJsonValue(item, why)) return false;
        return true;
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            if (!isJsonValue(it.value(), why)) return false;
        return true;
    }
    // An invalid value also lands here and passes, since convert makes it null.
    default:
        // Scalars build nothing worth sparing.
        return variantToJson(value, why).has_value();
    }
}

bool sameJsonValue(const QVariant &a, const QVariant &b) {
    // The type comes first, so an int 1 and a qlonglong 1 already differ here.
    if (a.metaType() != b.metaType()) return false;
    switch (a.metaType().id()) {
    case QMetaType::Float:
    case QMetaType::Double: {
        const double x = a.toDouble(), y = b.toDouble();
        // Comparing bytes tells 0.0 from -0.0, which == would call equal, and lets a NaN match one
        // with the same bits.
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    case QMetaType::QVariantList: {
        const QVariantList x = a.toList(), y = b.toList();
        if (x.size() != y.size()) return false;
        for (qsizetype i = 0; i < x.size(); ++i)
            if (!sameJsonValue(x[i], y[i])) return false;
        return true;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        const QVariantMap x = a.toMap(), y = b.toMap();
        if (x.size() != y.size()) return false;
        // Both maps are sorted by key and equal in size, so the two iterators stay in step and j
        // cannot pass its end.
        for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j)
            if (i.key() != j.key() || !sameJsonValue(i.value(), j.value())) return false;
        return true;
    }
    default: return a == b;
    }
}

QVariant jsonToVariant(const Json &value) {
    switch (value.type()) {
    case Json::value_t::null: return QVariant::fromValue(nullptr);
    case Json::value_t::boolean: return QVariant(value.get<bool>());
    case Json::value_t::number_integer: return QVariant(qlonglong(value.get<std::int64_t>()));
    // The parser gives non-negative integers this kind, so without the narrowing 5 and -5 would
    // come back as different Qt types. 9223372036854775807 still becomes a qlonglong,
    // 9223372036854775808 a qulonglong.
    case Json::value_t::number_unsigned: {
        const auto u = value.get<std::uint64_t>();
        if (u <= std::uint64_t(std::numeric_limits<qlonglong>::max())) return QVariant(qlonglong(u));
        return QVariant(qulonglong(u));
    }
    case Json::value_t::number_float: return QVariant(value.get<double>());
    case Json::value_t::string: return QVariant(QString::fromStdString(value.get_ref<const std::string &>()));
    case Json::value_t::array: {
        QVariantList list;
        for (const auto &item : value) list.append(jsonToVariant(item));
        return list;
    }
    case Json::value_t::object: {
        QVariantMap map;
        for (auto it = value.begin(); it != value.end(); ++it)
            map.insert(QString::fromStdString(it.key()), jsonToVariant(it.value()));
        return map;
    }
    // Binary and discarded values give an invalid QVariant, unlike JSON null, which gives a valid
    // one holding nullptr.
    default: return {};
    }
}

std::optional<Json> parseJsonCapped(const QByteArray &bytes, qsizetype sizeLimit, QString *why) {
    // The cheapest test runs first: the size is known, the depth takes one pass, and only then
    // does the parser allocate. Both limits are inclusive, so 64 levels pass and 65 do not.
    if (bytes.size() > sizeLimit) {
        setWhy(why, QStringLiteral("%1 bytes exceed the limit of %2").arg(bytes.size()).arg(sizeLimit));
        return std::nullopt;
    }
    if (nestingDepth(bytes) > kJsonDepthLimit) {
        setWhy(why, QStringLiteral("nested deeper than %1 levels").arg(kJsonDepthLimit));
        return std::nullopt;
    }
    // The last argument turns exceptions off; malformed text comes back as a discarded value
    // instead.
    Json parsed = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (parsed.is_discarded()) {
        setWhy(why, QStringLiteral("not valid JSON"));
        return std::nullopt;
    }
    return parsed;
}

}  // namespace orvo::platform::netext
