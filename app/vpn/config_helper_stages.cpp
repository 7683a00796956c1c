// ConfigHelper's stages that need no coroutine: the codec of the configuration text and
// the selector defaults. Apart from the rest, so the preparation's fuzzer builds them on
// their own.
#include "app/vpn/config_helper.h"

#include "app/service/core/outside_json.h"

#include <nlohmann/json.hpp>

namespace orvo {

namespace {
using ojson = nlohmann::ordered_json;

bool isSelectorTagged(const ojson &outbound, const char *tag) {
    const auto t = outbound.find("tag");
    const auto type = outbound.find("type");
    return t != outbound.end() && t->is_string() && t->get_ref<const std::string &>() == tag &&
           type != outbound.end() && type->is_string() && type->get_ref<const std::string &>() == "selector";
}
}  // namespace

ojson ConfigHelper::decodeConfig(const QString &config) {
    // Padded standard base64 only: the length is a multiple of four.
    if (config.size() % 4 != 0) throw FormatError(QStringLiteral("Invalid base64 text (length %1)").arg(config.size()));
    // Characters outside Latin-1 turn into '?' here, which the strict decoding refuses.
    const auto decoded = QByteArray::fromBase64Encoding(config.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        throw FormatError(QStringLiteral("Invalid base64 text"));
    // The parser refuses malformed UTF-8 as it refuses malformed JSON.
    ojson document = parseOutsideJson(decoded.decoded);
    if (!document.is_object()) throw FormatError(QStringLiteral("The configuration is not a JSON object"));
    return document;
}

QString ConfigHelper::encodeConfig(const ojson &document) {
    const std::string text = document.dump();
    return QString::fromLatin1(QByteArray::fromRawData(text.data(), qsizetype(text.size())).toBase64());
}

QString ConfigHelper::applySelectorDefaults(const QString &config, bool global, const std::optional<QString> &zone) {
    try {
        const std::string zoneTag = zone && !zone->isEmpty() ? zone->toStdString() : std::string(kAutoZoneTag);
        ojson document = decodeConfig(config);
        const auto outbounds = document.find("outbounds");
        if (outbounds != document.end()) {
            if (!outbounds->is_array()) return config;
            for (const ojson &outbound : *outbounds)
                if (!outbound.is_object()) return config;
            for (ojson &outbound : *outbounds) {
                if (isSelectorTagged(outbound, kZoneSelectorTag))
                    outbound["default"] = zoneTag;
                else if (isSelectorTagged(outbound, kDomesticSplitTag))
                    outbound["default"] = global ? kZoneSelectorTag : kDirectTag;
            }
        }
        return encodeConfig(document);
    } catch (...) {
        return config;
    }
}

}  // namespace orvo
