// libFuzzer entry for what crosses the runner ↔ extension socket: the frame decoder fed
// in chunks of sizes taken from the input, the readers of a decoded frame header, and for
// a start frame the extension's handoff resolution from the start options and the
// provider configuration of the last "configure" frame. Besides crashes, leaks and
// undefined behaviour it stops on a broken promise: a complete frame under the limit
// that does not come out whole and in order, a frame that comes out twice or from
// nowhere, an oversized frame that is held instead of skipped by its declared length,
// more bytes held than the frame under way, a frame that does not encode back to its
// own bytes, header readers that disagree with the JSON they read, or a handoff that is
// not the first "config" of options and provider configuration.
//
// Input: the byte stream, then (taken from the end) a flag byte and the seed of the
// chunk sizes.

#include "platform/netext/frame_codec.h"
#include "platform/netext/json_value.h"
#include "platform/netext/provider_frames.h"
#include "wayvane/system_extension_handoff.h"
#include "tests/fuzz/broken_promise.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <fuzzer/FuzzedDataProvider.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

using namespace orvo;
using namespace orvo::platform;
using namespace orvo::platform::netext;
using Json = nlohmann::ordered_json;

namespace {

using orvo::fuzz::expect;

quint32 be32(const QByteArray &bytes, qsizetype at) {
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData() + at);
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

// The stream cut the plain way, all of it at once: every length prefix begins a unit
// that ends where its length says (or, for the tail, never).
struct Unit {
    enum Kind { Frame, BadHeader, Skipped, Tail } kind;
    qint64 start;
    qint64 end;  // past the last byte; max for the tail
};

std::vector<Unit> cutPlainly(const QByteArray &stream) {
    std::vector<Unit> units;
    const qint64 size = stream.size();
    qint64 pos = 0;
    while (pos < size) {
        if (size - pos < 4) break;
        const quint32 length = be32(stream, pos);
        if (length > quint32(kFrameLimit) || length < 4) {
            units.push_back({Unit::Skipped, pos, pos + 4 + qint64(length)});
            pos += 4 + qint64(length);
            continue;
        }
        if (size - pos < 4 + qint64(length)) break;
        const quint32 headerLength = be32(stream, pos + 4);
        units.push_back({headerLength > length - 4 ? Unit::BadHeader : Unit::Frame, pos, pos + 4 + qint64(length)});
        pos += 4 + qint64(length);
    }
    if (pos < size) units.push_back({Unit::Tail, pos, std::numeric_limits<qint64>::max()});
    return units;
}

// Chunk sizes from a small generator seeded by the input.
struct Chunks {
    std::uint32_t state;
    std::uint32_t largest;
    qsizetype next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return qsizetype(state % (largest + 1));
    }
};

// Feeds the stream in chunks and checks, after every chunk, what came out and what is
// held against the plain cut. Answers the frames.
std::vector<RawFrame> decodeInChunks(const QByteArray &stream, Chunks chunks) {
    const std::vector<Unit> units = cutPlainly(stream);
    FrameDecoder decoder;
    std::vector<RawFrame> frames;
    std::vector<QString> rejections;
    std::size_t unit = 0;   // the unit the fed prefix ends in
    std::size_t known = 0;  // units whose fate is known: their frame out or their rejection made
    std::size_t framesDue = 0, rejectionsDue = 0;
    // A frame and a bad header are known once whole, an oversized or too short frame once
    // its length is in; in the stream's order either way.
    const auto knownAt = [](const Unit &u) {
        if (u.kind == Unit::Tail) return std::numeric_limits<qint64>::max();
        return u.kind == Unit::Skipped ? u.start + 4 : u.end;
    };
    qint64 fed = 0;
    int idle = 0;
    while (fed < stream.size() || idle == 0) {
        const qsizetype size = std::min<qsizetype>(chunks.next(), stream.size() - fed);
        decoder.feed(stream.mid(fed, size), frames, rejections);
        fed += size;
        if (fed == stream.size()) ++idle;

        while (unit < units.size() && units[unit].end <= fed) ++unit;
        while (known < units.size() && knownAt(units[known]) <= fed) {
            if (units[known].kind == Unit::Frame) ++framesDue;
            else ++rejectionsDue;
            ++known;
        }
        expect(frames.size() == framesDue, "a complete frame did not come out, or one came out early");
        expect(rejections.size() == rejectionsDue, "one rejection per bad frame, as soon as it is known bad");
        qint64 held = 0;
        if (unit < units.size()) {
            const Unit &u = units[unit];
            held = fed - u.start;
            if (u.kind == Unit::Skipped && held >= 4) held = 0;  // skipped, never held
        }
        expect(decoder.bufferedBytes() == held, "held bytes are not the unfinished frame's");
        expect(decoder.bufferedBytes() < 4 + kFrameLimit, "held more than one frame");
    }
    for (const QString &why : rejections) expect(!why.isEmpty(), "a rejection without a reason");

    // Whole and in order: each frame is the bytes of its unit.
    std::size_t f = 0;
    for (const Unit &u : units) {
        if (u.kind != Unit::Frame) continue;
        expect(f < frames.size(), "a frame is missing");
        const QByteArray encoded = encodeFrame(frames[f].header, frames[f].body);
        expect(encoded == stream.mid(u.start, u.end - u.start), "a frame does not encode back to its own bytes");
        ++f;
    }
    expect(f == frames.size(), "a frame came out that the stream does not hold");
    return frames;
}

void checkRoundTrip(const std::vector<RawFrame> &frames) {
    QByteArray stream;
    for (const RawFrame &frame : frames) stream += encodeFrame(frame.header, frame.body);
    FrameDecoder decoder;
    std::vector<RawFrame> again;
    std::vector<QString> rejections;
    decoder.feed(stream, again, rejections);
    expect(rejections.empty() && decoder.bufferedBytes() == 0, "encoded frames do not decode cleanly");
    expect(again.size() == frames.size(), "encoded frames decode to another count");
    for (std::size_t i = 0; i < frames.size(); ++i)
        expect(again[i].header == frames[i].header && again[i].body == frames[i].body, "encode then decode changed a frame");
}

// A frame of exactly the limit encodes; one byte more does not.
void checkLimit(const QByteArray &header, const Chunks &chunks) {
    if (header.size() > kFrameLimit - 4) return;
    const QByteArray body(kFrameLimit - 4 - header.size(), 'b');
    const QByteArray frame = encodeFrame(header, body);
    expect(frame.size() == 4 + kFrameLimit, "a frame at the limit does not encode");
    expect(encodeFrame(header, body + 'b').isEmpty(), "a frame over the limit encodes");
    const auto frames = decodeInChunks(frame, chunks);
    expect(frames.size() == 1, "a frame at the limit does not decode");
}

// ---- header readers -----------------------------------------------------------------

void checkIntegerMember(const Json &object, const char *key) {
    const auto value = integerMember(object, key);
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer()) {
        expect(!value, "an integer member where there is no integer");
        return;
    }
    if (it->is_number_unsigned()) {
        const auto u = it->get<std::uint64_t>();
        if (u > std::uint64_t(std::numeric_limits<qint64>::max())) {
            expect(!value, "an integer member beyond int64 read as another number");
            return;
        }
        expect(value && *value == qint64(u), "an integer member read as another number");
        return;
    }
    expect(value && *value == it->get<std::int64_t>(), "an integer member read as another number");
}

void checkTextMember(const Json &object, const char *key) {
    const QString value = textMember(object, key);
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        expect(value.isEmpty(), "a text member where there is no text");
        return;
    }
    expect(value.toStdString() == it->get<std::string>(), "a text member read as another text");
}

// A JSON value taken into Qt values goes back to JSON and reads the same again.
void checkVariantRoundTrip(const Json &value) {
    const QVariant variant = jsonToVariant(value);
    QString why;
    const auto back = variantToJson(variant, &why);
    expect(back.has_value(), "a value read from JSON does not go back to JSON");
    expect(jsonToVariant(*back) == variant, "a value read from JSON reads otherwise after a round trip");
}

void checkError(const VpnErrorOpt &error) {
    if (!error) return;
    expect(errorFromJson(errorToJson(error)) == error, "an error does not survive its JSON form");
}

void checkResolution(const std::optional<QVariantMap> &options, const std::optional<TunnelProviderProtocol> &protocol) {
    const wayvane::HandoffResolution resolution = wayvane::SystemExtensionHandoff::resolve(options, protocol);
    expect(!(resolution.handoff && resolution.error), "a handoff and an error at once");
    if (resolution.handoff) expect(!resolution.handoff->config().isEmpty(), "an empty handoff");
    checkError(resolution.error);

    std::vector<const QVariantMap *> candidates;
    if (options) candidates.push_back(&*options);
    if (protocol && protocol->providerConfiguration) candidates.push_back(&*protocol->providerConfiguration);
    for (const QVariantMap *candidate : candidates) {
        if (!candidate->contains(QStringLiteral("config"))) continue;
        const QVariant config = candidate->value(QStringLiteral("config"));
        if (config.typeId() == QMetaType::QString && !config.toString().isEmpty()) {
            expect(resolution.handoff && resolution.handoff->config() == config.toString(),
                   "the first non-empty \"config\" is not the handoff");
        } else {
            expect(resolution.error.has_value(), "an unusable \"config\" is not an error");
            expect(resolution.error->domain == wayvane::kExtensionErrorDomain && resolution.error->code == -1,
                   "a handoff error outside the extension's domain");
        }
        return;
    }
    expect(!resolution.handoff && !resolution.error, "a handoff where no \"config\" came");
}

struct Extension {
    std::optional<TunnelProviderProtocol> protocol;

    void read(const RawFrame &frame) {
        QString why;
        const auto header = parseJsonCapped(frame.header, kFrameLimit, &why);
        if (!header) {
            expect(!why.isEmpty(), "a refused header without a reason");
            return;
        }
        const auto again = parseJsonCapped(QByteArray::fromStdString(header->dump()), kFrameLimit);
        expect(again && *again == *header, "a header does not read back from its own text");
        if (!header->is_object() || !header->contains("type") || !(*header)["type"].is_string()) return;

        for (const char *key : {"type", "domain", "description"}) checkTextMember(*header, key);
        for (const char *key : {"id", "reason", "code"}) checkIntegerMember(*header, key);
        const QString type = textMember(*header, "type");
        if (type == QLatin1String("configure")) {
            const auto value = header->find("protocol");
            protocol = value != header->end() ? protocolFromJson(*value) : std::nullopt;
            if (value != header->end()) expect(protocol.has_value() == value->is_object(), "a protocol from no object");
            if (protocol) {
                const auto json = protocolToJson(*protocol, &why);
                expect(json.has_value(), "a protocol read from JSON does not go back to JSON");
                expect(protocolFromJson(*json) == protocol, "a protocol reads otherwise after a round trip");
            }
        } else if (type == QLatin1String("start")) {
            std::optional<QVariantMap> options;
            const auto value = header->find("options");
            if (value != header->end() && value->is_object()) {
                checkVariantRoundTrip(*value);
                options = jsonToVariant(*value).toMap();
            }
            checkResolution(options, protocol);
        } else if (type == QLatin1String("started")) {
            const auto error = errorFromJson(header->value("error", Json()));
            checkError(error);
            if (const auto value = header->find("error"); value != header->end() && value->is_object()) {
                expect(error.has_value(), "an error object read as no error");
                checkIntegerMember(*value, "code");
                const auto code = integerMember(*value, "code");
                if (code && *code >= std::numeric_limits<int>::min() && *code <= std::numeric_limits<int>::max())
                    expect(error->code == int(*code), "an error code read as another number");
                else
                    expect(error->code == 0, "an error code beyond int read as a number");
            }
        } else {
            checkVariantRoundTrip(*header);
        }
    }
};

}  // namespace

// Qt is built without frame pointers, so allocation stacks that pass through it come out
// garbled and nearly all different, and keeping them costs more with every run. The
// allocation site and its caller are enough here; to see whole stacks for a finding, run
// its input again with ASAN_OPTIONS=malloc_context_size=30.
extern "C" const char *__asan_default_options() { return "malloc_context_size=2"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::uint8_t flags = input.ConsumeIntegral<std::uint8_t>();
    const std::uint32_t seed = input.ConsumeIntegral<std::uint32_t>() | 1;
    const std::string rest = input.ConsumeRemainingBytesAsString();
    const QByteArray stream(rest.data(), qsizetype(rest.size()));

    // Chunks of at most 1, 7, 64 or 4096 bytes, or the whole stream at once.
    static constexpr std::uint32_t kLargest[] = {1, 7, 64, 4096, 1 << 20};
    const Chunks chunks{seed, kLargest[(flags & 0x07) % 5]};

    const std::vector<RawFrame> frames = decodeInChunks(stream, chunks);
    checkRoundTrip(frames);
    Extension extension;
    for (const RawFrame &frame : frames) extension.read(frame);

    return 0;
}

// A MiB per input would take the fuzzing time: the limit is checked once, up front.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    checkLimit(QByteArrayLiteral(R"({"type":"reply","id":7,"hasData":true})"), Chunks{0x9e3779b9u, 64 * 1024});
    checkLimit(QByteArray(), Chunks{12345u, 4096});
    return 0;
}
