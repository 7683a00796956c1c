#pragma once

#include "platform/engine/codec.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace orvo::platform {

class Messenger;
class PendingReply;

// The handler's answer to one call. Answer once; a reply that is never answered
// reaches the caller as an error.
class MethodReply {
public:
    explicit MethodReply(std::shared_ptr<PendingReply> pending);
    void success(const QVariant &value = {}) const;
    void error(const QString &code, const QString &message, const QVariant &details = {}) const;
    void notImplemented() const;
    void send(const MethodResult &result) const;

private:
    std::shared_ptr<PendingReply> pending_;
};

class MethodChannel {
public:
    using Handler = std::function<void(const MethodCall &call, MethodReply reply)>;

    MethodChannel(Messenger *messenger, QString name);

    const QString &name() const { return name_; }
    Messenger *messenger() const { return messenger_; }

    // Installs the platform-side handler; an empty handler removes it.
    void setMethodCallHandler(Handler handler) const;

    // Calls the method on the platform side. Never throws: a missing handler gives the
    // not-implemented answer, a dropped call the error "dropped", arguments the codec
    // cannot carry the error "invalid_arguments".
    QCoro::Task<MethodResult> invokeMethod(const QString &method, const QVariant &arguments = {}) const;

private:
    Messenger *messenger_;
    QString name_;
};

}  // namespace orvo::platform
