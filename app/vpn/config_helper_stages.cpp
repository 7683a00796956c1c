// ConfigHelper's stages that need no coroutine: the codec of the configuration text and
// the selector defaults. Apart from the rest, so the preparation's fuzzer builds them on
// their own.
#include "app/vpn/config_helper.h"

#include "app/service/core/outside_json.h"

#include <nlohmann/json.hpp>

#include <array>

namespace orvo {

namespace {
using ojson = nlohmann::ordered_json;

bool isSelectorTagged(const ojson &outbound, const char *tag) {
    const auto t = outbound.find("tag");
    const auto type = outbound.find("type");
    return t != outbound.end() && t->is_string() && t->get_ref<const std::string &>() == tag &&
           type != outbound.end() && type->is_string() && type->get_ref<const std::string &>() == "selector";
}

// The value of a base64 character of the standard alphabet, or -1.
constexpr std::array<signed char, 128> kBase64Values = [] {
    std::array<signed char, 128> values{};
    for (auto &v : values) v = -1;
    for (int i = 0; i < 26; ++i) {
        values['A' + i] = static_cast<signed char>(i);
        values['a' + i] = static_cast<signed char>(26 + i);
    }
    for (int i = 0; i < 10; ++i) values['0' + i] = static_cast<signed char>(52 + i);
    values['+'] = 62;
    values['/'] = 63;
    return values;
}();

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

std::optional<std::string> ConfigHelper::decodeBase64(const QString &text) {
    const char16_t *in = reinterpret_cast<const char16_t *>(text.constData());
    const qsizetype n = text.size();
    std::string out(std::size_t(n / 4 * 3 + 3), '\0');
    char *o = out.data();
    const auto value = [](char16_t c) -> int { return c < 128 ? kBase64Values[c] : -1; };
    qsizetype i = 0;
    // Whole groups of four plain characters; the first group holding anything else (the
    // padding, a fault) goes to the careful loop below, which starts on a group boundary.
    for (; i + 4 <= n; i += 4) {
        const int a = value(in[i]), b = value(in[i + 1]), c = value(in[i + 2]), d = value(in[i + 3]);
        if ((a | b | c | d) < 0) break;
        const quint32 v = (quint32(a) << 18) | (quint32(b) << 12) | (quint32(c) << 6) | quint32(d);
        *o++ = char(v >> 16);
        *o++ = char((v >> 8) & 0xff);
        *o++ = char(v & 0xff);
    }
    quint32 bits = 0;
    int count = 0;
    for (; i < n; ++i) {
        const char16_t c = in[i];
        const int v = value(c);
        if (v < 0) {
            // Padding closes the text: one '=' last, or two.
            if (c == u'=' && n % 4 == 0 && (i == n - 1 || (i == n - 2 && in[n - 1] == u'='))) break;
            return std::nullopt;
        }
        bits = (bits << 6) | quint32(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            *o++ = char((bits >> count) & 0xff);
            bits &= (1u << count) - 1;
        }
    }
    out.resize(std::size_t(o - out.data()));
    return out;
}

QString ConfigHelper::encodeBase64(std::string_view bytes) {
    const std::size_t n = bytes.size();
    QString out(qsizetype((n + 2) / 3 * 4), Qt::Uninitialized);
    char16_t *o = reinterpret_cast<char16_t *>(out.data());
    const auto *in = reinterpret_cast<const unsigned char *>(bytes.data());
    std::size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const quint32 v = (quint32(in[i]) << 16) | (quint32(in[i + 1]) << 8) | in[i + 2];
        *o++ = char16_t(kBase64Alphabet[v >> 18]);
        *o++ = char16_t(kBase64Alphabet[(v >> 12) & 63]);
        *o++ = char16_t(kBase64Alphabet[(v >> 6) & 63]);
        *o++ = char16_t(kBase64Alphabet[v & 63]);
    }
    if (i < n) {
        const bool two = i + 1 < n;
        const quint32 v = (quint32(in[i]) << 16) | (two ? quint32(in[i + 1]) << 8 : 0);
        *o++ = char16_t(kBase64Alphabet[v >> 18]);
        *o++ = char16_t(kBase64Alphabet[(v >> 12) & 63]);
        *o++ = two ? char16_t(kBase64Alphabet[(v >> 6) & 63]) : u'=';
        *o++ = u'=';
    }
    return out;
}

ojson ConfigHelper::decodeConfig(const QString &config) {
    // Padded standard base64 only: the length is a multiple of four.
    if (config.size() % 4 != 0) throw FormatError(QStringLiteral("Invalid base64 text (length %1)").arg(config.size()));
    const auto decoded = decodeBase64(config);
    if (!decoded) throw FormatError(QStringLiteral("Invalid base64 text"));
    // The parser refuses malformed UTF-8 as it refuses malformed JSON.
    ojson document = parseOutsideJson(QByteArrayView(decoded->data(), qsizetype(decoded->size())));
    if (!document.is_object()) throw FormatError(QStringLiteral("The configuration is not a JSON object"));
    return document;
}

QString ConfigHelper::encodeConfig(const ojson &document) { return encodeBase64(document.dump()); }

bool ConfigHelper::applySelectorDefaults(ojson &document, bool global, const std::optional<QString> &zone) {
    const auto outbounds = document.find("outbounds");
    if (outbounds == document.end()) return true;
    if (!outbounds->is_array()) return false;
    for (const ojson &outbound : *outbounds)
        if (!outbound.is_object()) return false;
    const std::string zoneTag = zone && !zone->isEmpty() ? zone->toStdString() : std::string(kAutoZoneTag);
    for (ojson &outbound : *outbounds) {
        if (isSelectorTagged(outbound, kZoneSelectorTag))
            outbound["default"] = zoneTag;
        else if (isSelectorTagged(outbound, kDomesticSplitTag))
            outbound["default"] = global ? kZoneSelectorTag : kDirectTag;
    }
    return true;
}

QString ConfigHelper::applySelectorDefaults(const QString &config, bool global, const std::optional<QString> &zone) {
    try {
        ojson document = decodeConfig(config);
        if (!applySelectorDefaults(document, global, zone)) return config;
        return encodeConfig(document);
    } catch (...) {
        return config;
    }
}

}  // namespace orvo
