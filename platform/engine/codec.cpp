/*
 * Turns method calls and their results into flat byte messages and back. Encoding sends one write
 * function through Writer twice, first to measure and then to fill a buffer of exactly that size;
 * decoding walks the bytes once with Reader, whose failure state sticks until the end. The two
 * classes must agree on the order and type of each field, because a message carries no field
 * names. Callers are expected to check values with isEncodable beforehand, since the encoders
 * report no error themselves.
 */
#include "platform/engine/codec.h"

#include <QtCore/QStringDecoder>
#include <QtCore/QStringList>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

#include <cstring>
#include <limits>

namespace orvo::platform {

// The factories start from a default result and fill in only what belongs to their kind, so a
// success holds an empty error and a failure holds an invalid value.
MethodResult MethodResult::success(QVariant value) {
    MethodResult r;
    r.kind_ = Kind::Success;
    r.value_ = std::move(value);
    return r;
}

MethodResult MethodResult::failure(QString code, QString message, QVariant details) {
    MethodResult r;
    r.kind_ = Kind::Error;
    r.error_ = {std::move(code), std::move(message), std::move(details)};
    return r;
}

// Relies on kind_ being initialized to NotImplemented in the class; changing that default would
// change this result.
MethodResult MethodResult::notImplemented() { return MethodResult{}; }

namespace codec {
namespace {

// The wire form: one message tag, then values, each a type tag and its payload. Texts
// and bytes go as a length and their storage as it is (UTF-16 in the machine's order),
// so a configuration of megabytes crosses with one copy each way; the whole message is
// measured first and written into one allocation. Both ends are this process.
constexpr int kMaxDepth = 64;

// The first byte of a message. Zero is left out on purpose of decoding: Reader::tag() yields 0
// when nothing can be read, and that must match no message kind.
enum Tag : quint8 { TagCall = 1, TagSuccess = 2, TagError = 3, TagNotImplemented = 4 };

// These numbers overlap with Tag (2 is both TagSuccess and TypeFalse); only the position in the
// message tells them apart. The two booleans have a type each, so they need no payload byte.
enum Type : quint8 {
    TypeInvalid = 0,
    TypeNull,
    TypeFalse,
    TypeTrue,
    TypeInt,
    TypeUInt,
    TypeLongLong,
    TypeULongLong,
    TypeDouble,
    TypeString,
    TypeBytes,
    TypeStringList,
    TypeList,
    TypeMap,
    TypeUtf8String,  // a text as UTF-8; read back as a QString
};

// A null text or byte array keeps its null-ness: the length is then -1.
constexpr qint64 kNullLength = -1;

// Utf8Text gets its meta-type id at run time, so it cannot be a case label in the switches below
// and has to be tested ahead of them.
bool isUtf8Text(const QVariant &v) { return v.metaType() == QMetaType::fromType<Utf8Text>(); }

// Walks containers recursively, with the outermost value at depth 0. A number inside 64 nested
// lists sits at depth 64 and passes; inside 65 it is refused. Reader::value applies the same
// limit, so a value accepted here is not rejected for its depth on arrival.
bool encodable(const QVariant &v, int depth) {
    if (depth > kMaxDepth) return false;
    if (isUtf8Text(v)) return true;
    switch (v.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::QStringList:
        return true;
    case QMetaType::QVariantList:
        // The type id has just been matched exactly, so the cast reads the stored list in place,
        // without a conversion or a copy.
        for (const auto &item : *static_cast<const QVariantList *>(v.constData()))
            if (!encodable(item, depth + 1)) return false;
        return true;
    case QMetaType::QVariantMap: {
        const auto &map = *static_cast<const QVariantMap *>(v.constData());
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            if (!encodable(it.value(), depth + 1)) return false;
        return true;
    }
    default:
        return false;
    }
}

// Measures (out null) or writes (out set) a message; the same walk does both so the
// two cannot disagree.
class Writer {
public:
    explicit Writer(char *out) : out_(out) {}
    qsizetype size() const { return size_; }

    void tag(quint8 t) { raw(&t, 1); }
    template <typename T>
    void number(T value) {
        raw(&value, sizeof value);
    }
    // The length counts UTF-16 units, not bytes: "ab" becomes the 8-byte number 2 followed by 4
    // bytes. An empty text that is not null is written as length 0 with nothing after it.
    void text(const QString &s) { block(s.isNull() ? kNullLength : s.size(), s.constData(), sizeof(QChar)); }
    void bytes(const QByteArray &b) { block(b.isNull() ? kNullLength : b.size(), b.constData(), 1); }

    void value(const QVariant &v) {
        if (isUtf8Text(v)) {
            tag(TypeUtf8String);
            return bytes(static_cast<const Utf8Text *>(v.constData())->bytes);
        }
        switch (v.typeId()) {
        case QMetaType::Nullptr:
            return tag(TypeNull);
        case QMetaType::Bool:
            return tag(*static_cast<const bool *>(v.constData()) ? TypeTrue : TypeFalse);
        case QMetaType::Int:
            tag(TypeInt);
            return number(*static_cast<const qint32 *>(v.constData()));
        case QMetaType::UInt:
            tag(TypeUInt);
            return number(*static_cast<const quint32 *>(v.constData()));
        case QMetaType::LongLong:
            tag(TypeLongLong);
            return number(*static_cast<const qint64 *>(v.constData()));
        case QMetaType::ULongLong:
            tag(TypeULongLong);
            return number(*static_cast<const quint64 *>(v.constData()));
        case QMetaType::Double:
            tag(TypeDouble);
            return number(*static_cast<const double *>(v.constData()));
        case QMetaType::QString:
            tag(TypeString);
            return text(*static_cast<const QString *>(v.constData()));
        case QMetaType::QByteArray:
            tag(TypeBytes);
            return bytes(*static_cast<const QByteArray *>(v.constData()));
        case QMetaType::QStringList: {
            const auto &list = *static_cast<const QStringList *>(v.constData());
            // The elements are known to be texts, so they carry no type tag of their own, unlike
            // the items of a TypeList.
            tag(TypeStringList);
            number(qint64(list.size()));
            for (const QString &s : list) text(s);
            return;
        }
        case QMetaType::QVariantList: {
            const auto &list = *static_cast<const QVariantList *>(v.constData());
            tag(TypeList);
            number(qint64(list.size()));
            for (const QVariant &item : list) value(item);
            return;
        }
        case QMetaType::QVariantMap: {
            const auto &map = *static_cast<const QVariantMap *>(v.constData());
            tag(TypeMap);
            number(qint64(map.size()));
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                text(it.key());
                value(it.value());
            }
            return;
        }
        // An invalid QVariant also arrives here by the normal route: encodable accepts
        // UnknownType, and TypeInvalid reads back as an invalid QVariant.
        default:
            // Refused before encoding (isEncodable); an invalid value stands in.
            return tag(TypeInvalid);
        }
    }

private:
    // Does no bounds check when writing; the buffer is large enough only because the measuring
    // pass made the same calls. Copying with memcpy also lets numbers land at unaligned offsets.
    void raw(const void *data, qsizetype n) {
        if (out_) std::memcpy(out_ + size_, data, size_t(n));
        size_ += n;
    }
    void block(qint64 length, const void *data, qsizetype unit) {
        number(length);
        if (length > 0) raw(data, qsizetype(length) * unit);
    }

    // Null during the measuring pass.
    char *out_;
    // Bytes counted so far, which in the writing pass is also the offset of the next byte.
    qsizetype size_ = 0;
};

// The write function is called twice and must emit the same fields both times, so it may not
// change what it encodes. A call of method "ab" with the int 42 measures 1 + (8 + 4) + (1 + 4) =
// 18 bytes, and the second pass fills all 18 of the uninitialized buffer.
template <typename Write>
QByteArray encodeMessage(Write write) {
    Writer measure(nullptr);
    write(measure);
    QByteArray out(measure.size(), Qt::Uninitialized);
    Writer writer(out.data());
    write(writer);
    return out;
}

// Reads a message; any step past the end or of an unknown kind fails the whole read.
class Reader {
public:
    // Keeps pointers into the given array without owning it, so the array must outlive the reader
    // and stay unmodified.
    explicit Reader(const QByteArray &bytes) : at_(bytes.constData()), end_(bytes.constData() + bytes.size()) {}
    bool ok() const { return ok_; }
    bool atEnd() const { return at_ == end_; }

    quint8 tag() {
        // Stays 0 if the read fails. As a value's type, 0 is TypeInvalid, so a truncated message
        // can look like an invalid value until ok() is checked.
        quint8 t = 0;
        raw(&t, 1);
        return t;
    }
    template <typename T>
    T number() {
        T value{};
        raw(&value, sizeof value);
        return value;
    }
    QString text() {
        const qint64 length = blockLength(sizeof(QChar));
        // Also taken when the length was refused; ok_ is then false, which is what separates a
        // failure from a null text.
        if (length == kNullLength) return {};
        QString s(qsizetype(length), Qt::Uninitialized);
        raw(s.data(), qsizetype(length) * qsizetype(sizeof(QChar)));
        return ok_ ? s : QString();
    }
    QString utf8Text() {
        const qint64 length = blockLength(1);
        if (length == kNullLength) return {};
        // A byte-order mark at the start is part of the text, as it is in a QString sent.
        QStringDecoder utf8(QStringDecoder::Utf8,
                            QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
        // Decodes straight from the message instead of copying through raw, so the position has to
        // be advanced by hand. blockLength has already made sure that this many bytes remain.
        const QString s = utf8.decode(QByteArrayView(at_, qsizetype(length)));
        at_ += length;
        return s;
    }
    QByteArray bytes() {
        const qint64 length = blockLength(1);
        if (length == kNullLength) return {};
        QByteArray b(qsizetype(length), Qt::Uninitialized);
        raw(b.data(), qsizetype(length));
        return ok_ ? b : QByteArray();
    }

    QVariant value(int depth = 0) {
        if (depth > kMaxDepth) return fail();
        switch (tag()) {
        case TypeInvalid:
            return {};
        case TypeNull:
            // Wrapped explicitly so that null stays distinct from the invalid QVariant returned
            // for TypeInvalid.
            return QVariant::fromValue(nullptr);
        case TypeFalse:
            return false;
        case TypeTrue:
            return true;
        case TypeInt:
            return number<qint32>();
        case TypeUInt:
            return number<quint32>();
        case TypeLongLong:
            return number<qint64>();
        case TypeULongLong:
            return number<quint64>();
        case TypeDouble:
            return number<double>();
        case TypeString:
            return text();
        case TypeBytes:
            return bytes();
        case TypeUtf8String:
            return utf8Text();
        case TypeStringList: {
            const qint64 n = count();
            QStringList list;
            // The reservation is bounded because count() refuses a number greater than the bytes
            // left.
            list.reserve(qsizetype(n));
            for (qint64 i = 0; i < n && ok_; ++i) list.append(text());
            return ok_ ? QVariant(list) : fail();
        }
        case TypeList: {
            const qint64 n = count();
            QVariantList list;
            list.reserve(qsizetype(n));
            for (qint64 i = 0; i < n && ok_; ++i) list.append(value(depth + 1));
            return ok_ ? QVariant(list) : fail();
        }
        case TypeMap: {
            const qint64 n = count();
            QVariantMap map;
            for (qint64 i = 0; i < n && ok_; ++i) {
                QString key = text();
                // Stops before a value is read for a key that could not be read. Should a key
                // occur twice, the later value replaces the earlier one.
                if (!ok_) break;
                map.insert(key, value(depth + 1));
            }
            return ok_ ? QVariant(map) : fail();
        }
        default:
            return fail();
        }
    }

private:
    // Moving to the end makes left() zero, but it also makes atEnd() true, so callers have to
    // check ok() as well as atEnd().
    QVariant fail() {
        ok_ = false;
        at_ = end_;
        return {};
    }
    qsizetype left() const { return qsizetype(end_ - at_); }
    void raw(void *out, qsizetype n) {
        // On failure the output is left as it was, which is why tag() and number() initialize
        // their variables first.
        if (!ok_ || n > left()) {
            fail();
            return;
        }
        std::memcpy(out, at_, size_t(n));
        at_ += n;
    }
    // A length the rest of the message cannot hold fails before anything is allocated.
    qint64 blockLength(qsizetype unit) {
        const qint64 length = number<qint64>();
        if (!ok_) return kNullLength;
        if (length == kNullLength) return length;
        // Dividing what is left avoids the overflow that multiplying a huge length by the unit
        // could cause. With 5 bytes left and a unit of 2, a length of 2 is accepted and 3 fails.
        if (length < 0 || length > left() / unit) fail();
        return ok_ ? length : kNullLength;
    }
    // Every element takes at least one byte.
    qint64 count() {
        const qint64 n = number<qint64>();
        if (ok_ && (n < 0 || n > left())) fail();
        // Zero after a failure keeps the callers' loops from running; they then return through
        // fail().
        return ok_ ? n : 0;
    }

    const char *at_;
    const char *end_;
    bool ok_ = true;
};

}  // namespace

// Call this before encodeCall or encodeResult: a value of an unsupported type would otherwise be
// sent as an invalid value with no error.
bool isEncodable(const QVariant &value) { return encodable(value, 0); }

QByteArray encodeCall(const MethodCall &call) {
    return encodeMessage([&](Writer &w) {
        w.tag(TagCall);
        w.text(call.method);
        w.value(call.arguments);
    });
}

std::optional<MethodCall> decodeCall(const QByteArray &bytes) {
    Reader r(bytes);
    if (r.tag() != TagCall) return std::nullopt;
    MethodCall call;
    call.method = r.text();
    call.arguments = r.value();
    // Bytes left over after a complete call are refused too, so a message is accepted only if it
    // was consumed exactly.
    if (!r.ok() || !r.atEnd()) return std::nullopt;
    return call;
}

QByteArray encodeResult(const MethodResult &result) {
    return encodeMessage([&](Writer &w) {
        switch (result.kind()) {
        case MethodResult::Kind::Success:
            w.tag(TagSuccess);
            // A success without a value still writes its type, so that message is two bytes long:
            // TagSuccess and TypeInvalid.
            w.value(result.value());
            break;
        case MethodResult::Kind::Error:
            w.tag(TagError);
            w.text(result.error().code);
            w.text(result.error().message);
            w.value(result.error().details);
            break;
        case MethodResult::Kind::NotImplemented:
            w.tag(TagNotImplemented);
            break;
        }
    });
}

MethodResult decodeResult(const QByteArray &bytes) {
    // Prepared up front as the single answer to an unknown tag, a truncated field and trailing
    // bytes alike, so the caller gets an error result rather than a separate failure path.
    const MethodResult garbage = MethodResult::failure(QStringLiteral("decode_error"),
                                                       QStringLiteral("The reply could not be decoded"));
    Reader r(bytes);
    switch (r.tag()) {
    case TagSuccess: {
        QVariant value = r.value();
        if (r.ok() && r.atEnd()) return MethodResult::success(std::move(value));
        return garbage;
    }
    case TagError: {
        // Each field is read in its own statement because the order must match encodeResult; as
        // arguments of one call, their order of evaluation would be unspecified.
        QString code = r.text();
        QString message = r.text();
        QVariant details = r.value();
        if (r.ok() && r.atEnd()) return MethodResult::failure(std::move(code), std::move(message), std::move(details));
        return garbage;
    }
    case TagNotImplemented:
        return r.ok() && r.atEnd() ? MethodResult::notImplemented() : garbage;
    default:
        return garbage;
    }
}

}  // namespace codec
}  // namespace orvo::platform
