/*
 * Packs a JSON header and its long texts into one message and unpacks them again, so that those
 * texts travel as raw UTF-8 behind the JSON. Packing leaves an empty string where each long text
 * stood and adds a "texts" list of places and byte lengths in body order, which restoring follows.
 * Qt strings can stay outside the header until the frame is written: variantToJsonHoldingTexts
 * numbers them in a HeldTexts, which must reach encodeFrameWithTexts unchanged along with that
 * header. Protocols and errors are converted to JSON and back here too.
 */
#include "platform/netext/provider_frames.h"

#include "platform/netext/json_value.h"

#include <nlohmann/json.hpp>

#include <QtCore/QStringEncoder>
#include <QtCore/QtEndian>

#include <algorithm>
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

// A long text found in a header: a JSON string, or a held Qt string (its number).
struct LongText {
    std::string at;
    // Points into the header for a JSON string and stays null for a held one; once the text is
    // taken out it serves only to tell the two apart.
    std::string *text = nullptr;
    std::size_t held = 0;
    qsizetype bytes = 0;
    std::string owned;  // the text, once taken out of the header
};

// Walks the header depth first. The order of `found` becomes the order of the texts in the body,
// and its pointers lead into `value`, which must outlive them.
void collectLongTexts(Json &value, const Pointer &at, std::size_t longText, const std::vector<qsizetype> &heldBytes,
                      std::vector<LongText> &found) {
    if (value.is_string()) {
        std::string &text = value.get_ref<std::string &>();
        if (text.size() >= longText) found.push_back({at.to_string(), &text, 0, qsizetype(text.size()), {}});
    } else if (value.is_binary()) {
        const auto &binary = value.get_binary();
        // A binary value is the marker variantToJsonHoldingTexts leaves, its subtype being the
        // index of the held text. Without a subtype the index is set one past the end, so the next
        // check refuses it; when no texts are held, any binary value is refused.
        const std::size_t index = binary.has_subtype() ? std::size_t(binary.subtype()) : heldBytes.size();
        if (index >= heldBytes.size()) throw std::invalid_argument("a binary value in a header");
        found.push_back({at.to_string(), nullptr, index, heldBytes[index], {}});
        // The marker becomes an empty string, because restoreTextsFromBody accepts only a string
        // as a text's place.
        value = std::string();
    } else if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it)
            collectLongTexts(it.value(), at / it.key(), longText, heldBytes, found);
    } else if (value.is_array()) {
        for (std::size_t i = 0; i < value.size(); ++i) collectLongTexts(value[i], at / i, longText, heldBytes, found);
    }
}

// The UTF-8 length of a text without surrogates (1, 2 or 3 bytes a character, as any
// encoder makes them); none when it holds one, whose encoding is left to the encoder.
std::optional<qsizetype> utf8LengthWithoutSurrogates(QStringView text) {
    if (QtPrivate::isAscii(text)) return text.size();
    qsizetype bytes = 0;
    // For example, "Aé€" counts 1 + 2 + 3 = 6 bytes.
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80) bytes += 1;
        else if (u < 0x800) bytes += 2;
        else if (u >= 0xd800 && u <= 0xdfff) return std::nullopt;
        else bytes += 3;
    }
    return bytes;
}

}  // namespace

HeaderAndBody moveLongTextsToBody(Json header, std::size_t longText) {
    std::vector<LongText> found;
    collectLongTexts(header, Pointer(), longText, {}, found);
    HeaderAndBody out;
    if (!found.empty()) {
        qsizetype total = 0;
        for (const auto &entry : found) total += entry.bytes;
        out.body.reserve(total);
        Json texts = Json::array();
        for (auto &entry : found) {
            std::string &text = *entry.text;
            // The writer would refuse it inside the header; so must the body.
            if (!QByteArrayView(text).isValidUtf8()) throw std::invalid_argument("a text of the header is not UTF-8");
            out.body.append(text.data(), qsizetype(text.size()));
            texts.push_back(Json{{"at", std::move(entry.at)}, {"bytes", text.size()}});
            std::string().swap(text);
        }
        header[kTextsKey] = std::move(texts);
    }
    out.header = header.dump();
    return out;
}

std::optional<Json> variantToJsonHoldingTexts(const QVariant &value, HeldTexts &held, QString *why,
                                              std::size_t longText) {
    return variantToJson(value, why, [&held, longText](const QString &text) -> std::optional<Json> {
        // The size counts UTF-16 units, and without surrogates the UTF-8 form is never shorter, so
        // a held text also has at least longText bytes. A text with surrogates is not held, as its
        // byte length is not worked out here.
        if (std::size_t(text.size()) < longText || !utf8LengthWithoutSurrogates(text)) return std::nullopt;
        // The subtype numbers it; at most a few texts are ever held.
        held.texts.push_back(text);
        return Json::binary({}, std::uint64_t(held.texts.size() - 1));
    });
}

QByteArray encodeFrameWithTexts(Json header, const HeldTexts &held, qsizetype limit, qsizetype *size,
                                std::size_t longText) {
    std::vector<qsizetype> heldBytes;
    heldBytes.reserve(held.texts.size());
    for (const QString &text : held.texts) {
        const auto bytes = utf8LengthWithoutSurrogates(text);
        if (!bytes) throw std::invalid_argument("a held text with surrogates");
        heldBytes.push_back(*bytes);
    }
    std::vector<LongText> found;
    collectLongTexts(header, Pointer(), longText, heldBytes, found);
    qsizetype total = 0;
    if (!found.empty()) {
        Json texts = Json::array();
        for (auto &entry : found) {
            // The writer would refuse it inside the header; so must the body. A held
            // text without surrogates always makes valid UTF-8.
            if (entry.text && !QByteArrayView(*entry.text).isValidUtf8())
                throw std::invalid_argument("a text of the header is not UTF-8");
            // Taken out now: adding the list below may move the header's members.
            if (entry.text) entry.owned.swap(*entry.text);
            texts.push_back(Json{{"at", entry.at}, {"bytes", std::size_t(entry.bytes)}});
            total += entry.bytes;
        }
        header[kTextsKey] = std::move(texts);
    }
    const std::string text = header.dump();
    // The length counts what follows its own 4 bytes: the header's length field, the header and
    // the texts. A 20-byte header with 100 bytes of texts gives 124, in a frame of 128 bytes.
    const qint64 length = 4 + qint64(text.size()) + total;
    // Set before the limit is tested, so the caller learns the length of a refused frame too; a
    // length equal to the limit still goes through.
    if (size) *size = qsizetype(length);
    if (length > limit) return {};
    // Written in place: the frame is the only buffer of the size of the texts.
    QByteArray frame(qsizetype(4 + length), Qt::Uninitialized);
    char *out = frame.data();
    qToBigEndian(quint32(length), out);
    qToBigEndian(quint32(text.size()), out + 4);
    out = std::copy(text.begin(), text.end(), out + 8);
    QStringEncoder encoder(QStringEncoder::Utf8);
    for (const auto &entry : found) {
        char *const start = out;
        if (entry.text) out = std::copy(entry.owned.begin(), entry.owned.end(), out);
        else out = encoder.appendToBuffer(out, held.texts[entry.held]);
        // The header already states this length, so a different count would shift the texts that
        // follow for the reader.
        if (out - start != entry.bytes) throw std::logic_error("a held text changed its length");
    }
    return frame;
}

bool restoreTextsFromBody(Json &header, const QByteArray &body, QString *why, const TextTaker &take) {
    const auto fail = [why](const QString &reason) {
        if (why) *why = reason;
        return false;
    };
    if (!header.is_object()) return true;
    const auto found = header.find(kTextsKey);
    // A header without a list is complete as it stands, and its body is not looked at.
    if (found == header.end()) return true;
    // Taken out first: no entry can name a place inside the list itself.
    const Json texts = std::move(*found);
    header.erase(kTextsKey);
    if (!texts.is_array()) return fail(QStringLiteral("its texts are not a list"));
    struct Place {
        const std::string *at;
        Json *target;
        qsizetype offset, size;
    };
    // The pointers kept here stay valid because `texts` lives to the end and the header, its list
    // already erased, has no more members added or removed.
    std::vector<Place> places;
    qsizetype offset = 0;
    for (const Json &entry : texts) {
        const auto bytes = integerMember(entry, "bytes");
        // find is called only on an object; for anything else the is_object test below fails
        // before the default iterator is compared.
        const auto at = entry.is_object() ? entry.find("at") : Json::const_iterator();
        if (!bytes || *bytes < 0 || !entry.is_object() || at == entry.end() || !at->is_string())
            return fail(QStringLiteral("a text is described without its place or length"));
        // Compared with what is left rather than as offset + bytes, which a huge length could
        // overflow. In a body of 100 bytes at offset 60, a length of 41 is refused.
        if (*bytes > body.size() - offset) return fail(QStringLiteral("its texts run past the body"));
        Json *target = nullptr;
        // A malformed pointer throws and is treated like a place that does not exist: `target`
        // stays null.
        try {
            const Pointer pointer(at->get<std::string>());
            if (header.contains(pointer)) target = &header.at(pointer);
        } catch (const std::exception &) {
        }
        if (!target || !target->is_string()) return fail(QStringLiteral("a text belongs to no text of the header"));
        const QByteArrayView text(body.constData() + offset, qsizetype(*bytes));
        if (!text.isValidUtf8()) return fail(QStringLiteral("a text of its body is not UTF-8"));
        places.push_back({&at->get_ref<const std::string &>(), target, offset, text.size()});
        offset += text.size();
    }
    if (offset != body.size()) return fail(QStringLiteral("its body holds more than its texts"));
    // The whole list holds: only now is anything put in place or taken.
    for (const Place &place : places) {
        // `take` is given the body and a range, so it can use the bytes without a copy in the
        // header; when it answers true, the header keeps the string it had there.
        if (take && take(*place.at, body, place.offset, place.size)) continue;
        *place.target = std::string(body.constData() + place.offset, std::size_t(place.size));
    }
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
    // Parsed numbers of zero or more are unsigned and were handled above, so this is the path of
    // negative ones; a fraction such as 1.5 gives none.
    if (it->is_number_integer()) return it->get<std::int64_t>();
    return std::nullopt;
}

std::optional<Json> protocolToJson(const TunnelProviderProtocol &protocol, QString *why, HeldTexts *held) {
    Json out = Json::object();
    out["providerBundleIdentifier"] = protocol.providerBundleIdentifier.toStdString();
    out["serverAddress"] = protocol.serverAddress.toStdString();
    // Null marks a protocol without a configuration; protocolFromJson leaves the member unset for
    // anything but an object.
    out["providerConfiguration"] = nullptr;
    if (protocol.providerConfiguration) {
        const QVariant value(*protocol.providerConfiguration);
        // With `held`, long texts leave markers that encodeFrameWithTexts resolves;
        // moveLongTextsToBody throws on them.
        auto config = held ? variantToJsonHoldingTexts(value, *held, why) : variantToJson(value, why);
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
    // A code outside the range of int becomes 0 rather than a truncated number: 4294967297 would
    // otherwise narrow to 1.
    error.code = code && *code >= INT_MIN && *code <= INT_MAX ? int(*code) : 0;
    error.description = textMember(value, "description");
    return error;
}

}  // namespace orvo::platform::netext
