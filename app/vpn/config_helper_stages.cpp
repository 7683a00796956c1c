// ConfigHelper's stages that need no coroutine: the codec of the configuration text and
// the selector defaults. Apart from the rest, so the preparation's fuzzer builds them on
// their own.
#include "app/vpn/config_helper.h"

#include "app/service/core/outside_json.h"

#include <QtCore/QtEndian>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

namespace orvo {

namespace {
using ojson = nlohmann::ordered_json;

bool isSelectorTagged(const ojson &outbound, const char *tag) {
    const auto t = outbound.find("tag");
    const auto type = outbound.find("type");
    return t != outbound.end() && t->is_string() && t->get_ref<const std::string &>() == tag &&
           type != outbound.end() && type->is_string() && type->get_ref<const std::string &>() == "selector";
}

// The value of a base64 character of the standard alphabet (by its low byte; characters
// past 0xff are refused before), or 0xff.
constexpr std::array<unsigned char, 256> kBase64Values = [] {
    std::array<unsigned char, 256> values{};
    for (auto &v : values) v = 0xff;
    for (int i = 0; i < 26; ++i) {
        values['A' + i] = static_cast<unsigned char>(i);
        values['a' + i] = static_cast<unsigned char>(26 + i);
    }
    for (int i = 0; i < 10; ++i) values['0' + i] = static_cast<unsigned char>(52 + i);
    values['+'] = 62;
    values['/'] = 63;
    return values;
}();

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The two characters of every 12 bits: one look-up per half of a group of three bytes.
struct CharPair {
    char16_t first;
    char16_t second;
};
constexpr std::array<CharPair, 4096> kBase64Pairs = [] {
    std::array<CharPair, 4096> pairs{};
    for (int i = 0; i < 4096; ++i)
        pairs[std::size_t(i)] = {char16_t(kBase64Alphabet[i >> 6]), char16_t(kBase64Alphabet[i & 63])};
    return pairs;
}();

// Writes the padded base64 of the bytes at out; answers the characters written.
std::size_t encodeBase64Into(char16_t *out, const unsigned char *in, std::size_t n) {
    char16_t *o = out;
    std::size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const quint32 v = (quint32(in[i]) << 16) | (quint32(in[i + 1]) << 8) | in[i + 2];
        std::memcpy(o, &kBase64Pairs[v >> 12], sizeof(CharPair));
        std::memcpy(o + 2, &kBase64Pairs[v & 0xfff], sizeof(CharPair));
        o += 4;
    }
    if (i < n) {
        const bool two = i + 1 < n;
        const quint32 v = (quint32(in[i]) << 16) | (two ? quint32(in[i + 1]) << 8 : 0);
        *o++ = char16_t(kBase64Alphabet[v >> 18]);
        *o++ = char16_t(kBase64Alphabet[(v >> 12) & 63]);
        *o++ = two ? char16_t(kBase64Alphabet[(v >> 6) & 63]) : u'=';
        *o++ = u'=';
    }
    return std::size_t(o - out);
}

// Takes the serializer's output as it comes and keeps only its base64: the compact text
// of a large configuration is megabytes and never needs to exist whole.
class Base64Writer final : public nlohmann::detail::output_adapter_protocol<char> {
public:
    explicit Base64Writer(qsizetype expectedBytes) : out_(qsizetype((std::max<qsizetype>(expectedBytes, 0) + kChunk + 2) / 3 * 4), Qt::Uninitialized) {}

    void write_character(char c) override {
        if (fill_ == kChunk) flush();
        chunk_[fill_++] = c;
    }
    void write_text(std::string_view text) { write_characters(text.data(), text.size()); }
    void write_characters(const char *s, std::size_t n) override {
        while (n > 0) {
            if (fill_ == kChunk) flush();
            const std::size_t take = std::min(n, kChunk - fill_);
            std::memcpy(chunk_ + fill_, s, take);
            fill_ += take;
            s += take;
            n -= take;
        }
    }

    QString finish() {
        flush();
        out_.truncate(used_);
        // A short text in the room made for a long one gives the rest back.
        if (out_.capacity() - used_ > used_ / 8 + 4096) out_.squeeze();
        return std::move(out_);
    }

private:
    // Whole groups of three, so only the last flush pads.
    static constexpr std::size_t kChunk = 3 * 4096;

    void flush() {
        const qsizetype need = used_ + qsizetype((fill_ + 2) / 3 * 4);
        if (need > out_.size()) out_.resize(std::max(need, out_.size() + out_.size() / 2));
        used_ += qsizetype(encodeBase64Into(reinterpret_cast<char16_t *>(out_.data()) + used_,
                                            reinterpret_cast<const unsigned char *>(chunk_), fill_));
        fill_ = 0;
    }

    QString out_;
    qsizetype used_ = 0;
    std::size_t fill_ = 0;
    char chunk_[kChunk];
};

// True when the library's compact dump writes the string as it stands between quotes:
// ASCII with nothing to escape, as nearly every text of a configuration is.
bool isPlain(std::string_view text) {
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x80 || c == '"' || c == '\\') return false;
    }
    return true;
}

using Serializer = nlohmann::detail::serializer<ojson>;

// The compact dump of the document, byte for byte the library's: the walk, plain strings,
// integers and the literals are written here, and everything whose text takes the
// library's care (escapes, UTF-8 checks, floating-point numbers, binary values) by the
// library's serializer into the same writer. The library escapes every string byte by
// byte, which made the dump of a large configuration cost as much as its parse.
void writeCompact(const ojson &value, Base64Writer &out, Serializer &library) {
    switch (value.type()) {
    case ojson::value_t::object: {
        out.write_character('{');
        bool first = true;
        for (const auto &member : value.get_ref<const ojson::object_t &>()) {
            if (!first) out.write_character(',');
            first = false;
            if (isPlain(member.first)) {
                out.write_character('"');
                out.write_text(member.first);
                out.write_character('"');
            } else {
                library.dump(ojson(member.first), false, false, 0);
            }
            out.write_character(':');
            writeCompact(member.second, out, library);
        }
        out.write_character('}');
        return;
    }
    case ojson::value_t::array: {
        out.write_character('[');
        bool first = true;
        for (const ojson &element : value.get_ref<const ojson::array_t &>()) {
            if (!first) out.write_character(',');
            first = false;
            writeCompact(element, out, library);
        }
        out.write_character(']');
        return;
    }
    case ojson::value_t::string: {
        const auto &text = value.get_ref<const std::string &>();
        if (!isPlain(text)) break;
        out.write_character('"');
        out.write_text(text);
        out.write_character('"');
        return;
    }
    case ojson::value_t::number_integer:
    case ojson::value_t::number_unsigned: {
        char digits[24];
        const auto written = value.is_number_unsigned()
                                 ? std::to_chars(digits, digits + sizeof digits, value.get<std::uint64_t>())
                                 : std::to_chars(digits, digits + sizeof digits, value.get<std::int64_t>());
        out.write_characters(digits, std::size_t(written.ptr - digits));
        return;
    }
    case ojson::value_t::boolean:
        out.write_text(value.get<bool>() ? std::string_view("true") : std::string_view("false"));
        return;
    case ojson::value_t::null:
        out.write_text("null");
        return;
    default:
        break;
    }
    library.dump(value, false, false, 0);
}

}  // namespace

namespace {
// Decodes into `out`, which has room for text.size() / 4 * 3 + 4 bytes; the number of
// bytes written, or -1 when the text is not padded standard base64.
qsizetype decodeBase64Into(const QString &text, char *o) {
    const char16_t *in = reinterpret_cast<const char16_t *>(text.constData());
    const qsizetype n = text.size();
    char *const start = o;
    // One byte of room past the end: every group below stores four bytes and keeps three.
    qsizetype i = 0;
    // Whole groups of four plain characters; the first group holding anything else (the
    // padding, a fault) goes to the careful loop below, which starts on a group boundary.
    for (; i + 4 <= n; i += 4) {
        const char16_t c0 = in[i], c1 = in[i + 1], c2 = in[i + 2], c3 = in[i + 3];
        if ((c0 | c1 | c2 | c3) > 0xff) break;
        const quint32 a = kBase64Values[c0], b = kBase64Values[c1], c = kBase64Values[c2], d = kBase64Values[c3];
        if ((a | b | c | d) & 0x80) break;
        const quint32 v = qToBigEndian(quint32((a << 26) | (b << 20) | (c << 14) | (d << 8)));
        std::memcpy(o, &v, sizeof v);
        o += 3;
    }
    quint32 bits = 0;
    int count = 0;
    for (; i < n; ++i) {
        const char16_t c = in[i];
        const int v = c <= 0xff ? kBase64Values[c] : 0xff;
        if (v == 0xff) {
            // Padding closes the text: one '=' last, or two.
            if (c == u'=' && n % 4 == 0 && (i == n - 1 || (i == n - 2 && in[n - 1] == u'='))) break;
            return -1;
        }
        bits = (bits << 6) | quint32(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            *o++ = char((bits >> count) & 0xff);
            bits &= (1u << count) - 1;
        }
    }
    return o - start;
}
}  // namespace

std::optional<std::string> ConfigHelper::decodeBase64(const QString &text) {
    std::string out(std::size_t(text.size() / 4 * 3 + 4), '\0');
    const qsizetype n = decodeBase64Into(text, out.data());
    if (n < 0) return std::nullopt;
    out.resize(std::size_t(n));
    return out;
}

std::optional<QByteArray> ConfigHelper::decodeBase64Bytes(const QString &text) {
    QByteArray out(text.size() / 4 * 3 + 4, Qt::Uninitialized);
    const qsizetype n = decodeBase64Into(text, out.data());
    if (n < 0) return std::nullopt;
    out.truncate(n);
    return out;
}

QString ConfigHelper::encodeBase64(std::string_view bytes) {
    QString out(qsizetype((bytes.size() + 2) / 3 * 4), Qt::Uninitialized);
    encodeBase64Into(reinterpret_cast<char16_t *>(out.data()), reinterpret_cast<const unsigned char *>(bytes.data()),
                     bytes.size());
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

QString ConfigHelper::encodeConfig(const ojson &document, qsizetype expectedBytes) {
    // The compact text goes straight into the base64 writer.
    const auto writer = std::make_shared<Base64Writer>(expectedBytes);
    Serializer serializer(writer, ' ', nlohmann::detail::error_handler_t::strict);
    writeCompact(document, *writer, serializer);
    return writer->finish();
}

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
        return encodeConfig(document, config.size() / 4 * 3);
    } catch (...) {
        return config;
    }
}

}  // namespace orvo
