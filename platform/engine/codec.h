#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <optional>

namespace orvo::platform {

// The method call as it crosses a channel.
struct MethodCall {
    QString method;
    QVariant arguments;
};

struct MethodError {
    QString code;
    QString message;
    QVariant details;
};

// What a method call comes back with: a value, an error, or the answer that the
// other side has no such method.
class MethodResult {
public:
    enum class Kind { Success, Error, NotImplemented };

    static MethodResult success(QVariant value = {});
    static MethodResult failure(QString code, QString message, QVariant details = {});
    static MethodResult notImplemented();

    Kind kind() const { return kind_; }
    bool isSuccess() const { return kind_ == Kind::Success; }
    bool isError() const { return kind_ == Kind::Error; }
    bool isNotImplemented() const { return kind_ == Kind::NotImplemented; }
    const QVariant &value() const { return value_; }
    const MethodError &error() const { return error_; }

private:
    Kind kind_ = Kind::NotImplemented;
    QVariant value_;
    MethodError error_;
};

// A text the sender has at hand as UTF-8 (a configuration of megabytes): it crosses as
// such and arrives as a QString, with no UTF-16 copy on the sending side. The bytes
// must be UTF-8.
struct Utf8Text {
    QByteArray bytes;
};

// Encodes calls and replies to bytes and back. Values keep their types across the
// channel (42 stays an integer, "42" stays a string); only the types a platform
// messenger can carry are accepted: null, bool, integers, doubles, strings (also as
// Utf8Text), bytes, lists and string-keyed maps of these.
namespace codec {
bool isEncodable(const QVariant &value);

QByteArray encodeCall(const MethodCall &call);
std::optional<MethodCall> decodeCall(const QByteArray &bytes);

QByteArray encodeResult(const MethodResult &result);
// Garbage decodes to an error result with code "decode_error".
MethodResult decodeResult(const QByteArray &bytes);
}  // namespace codec

}  // namespace orvo::platform

Q_DECLARE_METATYPE(orvo::platform::Utf8Text)
