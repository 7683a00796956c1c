#pragma once

#include "platform/engine/codec.h"

#include <QtCore/QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace orvo::platform {

class Messenger;

// The platform side's handle for pushing events to the one listener. It goes quiet
// once that listener cancels or a new listen replaces it.
class EventSink {
public:
    EventSink(Messenger *messenger, QString channel, std::shared_ptr<bool> active);
    void success(const QVariant &event) const;
    void error(const QString &code, const QString &message, const QVariant &details = {}) const;
    void endOfStream() const;
    bool isActive() const { return *active_; }

private:
    void push(const MethodResult &envelope) const;
    QPointer<Messenger> messenger_;
    QString channel_;
    std::shared_ptr<bool> active_;
};

struct StreamHandler {
    std::function<std::optional<MethodError>(const QVariant &arguments, const EventSink &sink)> onListen;
    std::function<std::optional<MethodError>(const QVariant &arguments)> onCancel;
};

struct EventCallbacks {
    std::function<void(const QVariant &event)> onEvent;
    std::function<void(const MethodError &error)> onError;
    std::function<void()> onDone;
};

// One listen of the application side. Cancelling (or destroying) it stops delivery.
class EventSubscription {
public:
    ~EventSubscription();
    void cancel();
    bool isActive() const { return *active_; }

private:
    friend class EventChannel;
    EventSubscription(Messenger *messenger, QString channel, std::shared_ptr<bool> active);
    QPointer<Messenger> messenger_;
    QString channel_;
    std::shared_ptr<bool> active_;
};

class EventChannel {
public:
    EventChannel(Messenger *messenger, QString name);
    const QString &name() const { return name_; }

    // Platform side.
    void setStreamHandler(StreamHandler handler) const;

    // Application side. A listen without a handler on the other side reports the
    // error "not_registered" to onError. Listening again replaces an earlier listen.
    std::unique_ptr<EventSubscription> listen(const QVariant &arguments, EventCallbacks callbacks) const;

private:
    Messenger *messenger_;
    QString name_;
};

}  // namespace orvo::platform
