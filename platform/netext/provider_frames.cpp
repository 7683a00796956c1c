#include "platform/netext/provider_frames.h"

#include "platform/netext/json_value.h"

#include <nlohmann/json.hpp>

#include <climits>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

namespace orvo::platform::netext {

using Json = nlohmann::ordered_json;
using Pointer = nlohmann::json_pointer<std::string>;

namespace {
const char *const kTextsKey = "texts";

void collectLongTexts(Json &value, const Pointer &at, std::size_t longText,
                      std::vector<std::pair<std::string, std::string *>> &found) {
    if (value.is_string()) {
        std::string &text = value.get_ref<std::string &>();
        if (text.size() >= longText) found.emplace_back(at.to_string(), &text);
    } else if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) collectLongTexts(it.value(), at / it.key(), longText, found);
    } else if (value.is_array()) {
        for (std::size_t i = 0; i < value.size(); ++i) collectLongTexts(value[i], at / i, longText, found);
    }
}
}  // namespace

HeaderAndBody moveLongTextsToBody(Json header, std::size_t longText) {
    std::vector<std::pair<std::string, std::string *>> found;
    collectLongTexts(header, Pointer(), longText, found);
    HeaderAndBody out;
    if (!found.empty()) {
        qsizetype total = 0;
        for (const auto &entry : found) total += qsizetype(entry.second->size());
        out.body.reserve(total);
        Json texts = Json::array();
        for (auto &[at, text] : found) {
            // The writer would refuse it inside the header; so must the body.
            if (!QByteArrayView(*text).isValidUtf8())
                throw std::invalid_argument("a text of the header is not UTF-8");
            out.body.append(text->data(), qsizetype(text->size()));
            texts.push_back(Json{{"at", std::move(at)}, {"bytes", text->size()}});
            std::string().swap(*text);
        }
        header[kTextsKey] = std::move(texts);
    }
    out.header = header.dump();
    return out;
}

bool restoreTextsFromBody(Json &header, const QByteArray &body, QString *why) {
    const auto fail = [why](const QString &reason) {
        if (why) *why = reason;
        return false;
    };
    if (!header.is_object()) return true;
    const auto found = header.find(kTextsKey);
    if (found == header.end()) return true;
    // Taken out first: no entry can name a place inside the list itself.
    const Json texts = std::move(*found);
    header.erase(kTextsKey);
    if (!texts.is_array()) return fail(QStringLiteral("its texts are not a list"));
    qsizetype offset = 0;
    for (const Json &entry : texts) {
        const auto bytes = integerMember(entry, "bytes");
        const auto at = entry.is_object() ? entry.find("at") : Json::const_iterator();
        if (!bytes || *bytes < 0 || !entry.is_object() || at == entry.end() || !at->is_string())
            return fail(QStringLiteral("a text is described without its place or length"));
        if (*bytes > body.size() - offset) return fail(QStringLiteral("its texts run past the body"));
        Json *target = nullptr;
        try {
            const Pointer pointer(at->get<std::string>());
            if (header.contains(pointer)) target = &header.at(pointer);
        } catch (const std::exception &) {
        }
        if (!target || !target->is_string()) return fail(QStringLiteral("a text belongs to no text of the header"));
        const QByteArrayView text(body.constData() + offset, qsizetype(*bytes));
        if (!text.isValidUtf8()) return fail(QStringLiteral("a text of its body is not UTF-8"));
        *target = std::string(text.data(), std::size_t(text.size()));
        offset += text.size();
    }
    if (offset != body.size()) return fail(QStringLiteral("its body holds more than its texts"));
    return true;
}

QString textMember(const Json &object, const char *key) {
    if (!object.is_object()) return {};
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

std::optional<qint64> integerMember(const Json &object, const char *key) {
    if (!object.is_object()) return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    // An unsigned number above the int64 range is none: taken as an int64 it would wrap
    // to a negative one.
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        if (value > std::uint64_t(std::numeric_limits<qint64>::max())) return std::nullopt;
        return qint64(value);
    }
    if (it->is_number_integer()) return it->get<std::int64_t>();
    return std::nullopt;
}

std::optional<Json> protocolToJson(const TunnelProviderProtocol &protocol, QString *why) {
    Json out = Json::object();
    out["providerBundleIdentifier"] = protocol.providerBundleIdentifier.toStdString();
    out["serverAddress"] = protocol.serverAddress.toStdString();
    out["providerConfiguration"] = nullptr;
    if (protocol.providerConfiguration) {
        auto config = variantToJson(QVariant(*protocol.providerConfiguration), why);
        if (!config) return std::nullopt;
        out["providerConfiguration"] = std::move(*config);
    }
    return out;
}

std::optional<TunnelProviderProtocol> protocolFromJson(const Json &value) {
    if (!value.is_object()) return std::nullopt;
    TunnelProviderProtocol protocol;
    protocol.providerBundleIdentifier = textMember(value, "providerBundleIdentifier");
    protocol.serverAddress = textMember(value, "serverAddress");
    const auto config = value.find("providerConfiguration");
    if (config != value.end() && config->is_object()) protocol.providerConfiguration = jsonToVariant(*config).toMap();
    return protocol;
}

Json errorToJson(const VpnErrorOpt &error) {
    if (!error) return nullptr;
    Json out = Json::object();
    out["domain"] = error->domain.toStdString();
    out["code"] = error->code;
    out["description"] = error->description.toStdString();
    return out;
}

VpnErrorOpt errorFromJson(const Json &value) {
    if (!value.is_object()) return std::nullopt;
    VpnError error;
    error.domain = textMember(value, "domain");
    const auto code = integerMember(value, "code");
    error.code = code && *code >= INT_MIN && *code <= INT_MAX ? int(*code) : 0;
    error.description = textMember(value, "description");
    return error;
}

}  // namespace orvo::platform::netext
