#include "platform/engine/codec.h"

#include <QtCore/QDataStream>
#include <QtCore/QIODevice>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

namespace orvo::platform {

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

MethodResult MethodResult::notImplemented() { return MethodResult{}; }

namespace codec {
namespace {

constexpr auto kStreamVersion = QDataStream::Qt_6_4;
constexpr int kMaxDepth = 64;

enum Tag : quint8 { TagCall = 1, TagSuccess = 2, TagError = 3, TagNotImplemented = 4 };

bool encodable(const QVariant &v, int depth) {
    if (depth > kMaxDepth) return false;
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
        return true;
    case QMetaType::QStringList:
        return true;
    case QMetaType::QVariantList:
        for (const auto &item : v.toList())
            if (!encodable(item, depth + 1)) return false;
        return true;
    case QMetaType::QVariantMap: {
        const auto map = v.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            if (!encodable(it.value(), depth + 1)) return false;
        return true;
    }
    default:
        return false;
    }
}

}  // namespace

bool isEncodable(const QVariant &value) { return encodable(value, 0); }

QByteArray encodeCall(const MethodCall &call) {
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s.setVersion(kStreamVersion);
    s << quint8(TagCall) << call.method << call.arguments;
    return out;
}

std::optional<MethodCall> decodeCall(const QByteArray &bytes) {
    QDataStream s(bytes);
    s.setVersion(kStreamVersion);
    quint8 tag = 0;
    MethodCall call;
    s >> tag >> call.method >> call.arguments;
    if (s.status() != QDataStream::Ok || tag != TagCall || !s.atEnd()) return std::nullopt;
    return call;
}

QByteArray encodeResult(const MethodResult &result) {
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s.setVersion(kStreamVersion);
    switch (result.kind()) {
    case MethodResult::Kind::Success:
        s << quint8(TagSuccess) << result.value();
        break;
    case MethodResult::Kind::Error:
        s << quint8(TagError) << result.error().code << result.error().message << result.error().details;
        break;
    case MethodResult::Kind::NotImplemented:
        s << quint8(TagNotImplemented);
        break;
    }
    return out;
}

MethodResult decodeResult(const QByteArray &bytes) {
    QDataStream s(bytes);
    s.setVersion(kStreamVersion);
    quint8 tag = 0;
    s >> tag;
    MethodResult r = MethodResult::failure(QStringLiteral("decode_error"),
                                           QStringLiteral("The reply could not be decoded"));
    if (s.status() != QDataStream::Ok) return r;
    switch (tag) {
    case TagSuccess: {
        QVariant value;
        s >> value;
        if (s.status() == QDataStream::Ok && s.atEnd()) return MethodResult::success(value);
        return r;
    }
    case TagError: {
        QString code, message;
        QVariant details;
        s >> code >> message >> details;
        if (s.status() == QDataStream::Ok && s.atEnd()) return MethodResult::failure(code, message, details);
        return r;
    }
    case TagNotImplemented:
        return s.atEnd() ? MethodResult::notImplemented() : r;
    default:
        return r;
    }
}

}  // namespace codec
}  // namespace orvo::platform
