/*
 * Builds event streams on top of the messenger: the application sends listen and cancel as encoded
 * calls, and the platform pushes events back as encoded results on the same channel name. Each
 * side keeps a shared flag per listen that says whether it is still active, and checks it before
 * delivering anything. A result envelope has three meanings here: success is an event, error is a
 * stream error and not-implemented is the end of the stream.
 */
#include "platform/engine/event_channel.h"

#include "platform/engine/messenger.h"
#include "platform/engine/method_channel.h"

#include <QtCore/QPointer>

namespace orvo::platform {

namespace {
const QString kListen = QStringLiteral("listen");
const QString kCancel = QStringLiteral("cancel");

void sendControl(Messenger *messenger, const QString &channel, const QString &method, const QVariant &args,
                 ReplyCallback reply) {
    messenger->sendToPlatform(channel, codec::encodeCall({method, args}), std::move(reply));
}
}  // namespace

EventSink::EventSink(Messenger *messenger, QString channel, std::shared_ptr<bool> active)
    : messenger_(messenger), channel_(std::move(channel)), active_(std::move(active)) {}

void EventSink::success(const QVariant &event) const { push(MethodResult::success(event)); }

void EventSink::error(const QString &code, const QString &message, const QVariant &details) const {
    push(MethodResult::failure(code, message, details));
}

void EventSink::endOfStream() const { push(MethodResult::notImplemented()); }

// Events are dropped silently once the listen is closed, the messenger is gone or the event's
// value cannot be encoded; the sender gets no sign of it.
void EventSink::push(const MethodResult &envelope) const {
    if (!*active_ || !messenger_) return;
    if (envelope.isSuccess() && !codec::isEncodable(envelope.value())) return;
    messenger_->sendToApp(channel_, codec::encodeResult(envelope));
}

EventChannel::EventChannel(Messenger *messenger, QString name) : messenger_(messenger), name_(std::move(name)) {}

void EventChannel::setStreamHandler(StreamHandler handler) const {
    // A handler without onListen clears the channel's registration.
    if (!handler.onListen) {
        messenger_->setPlatformHandler(name_, {});
        return;
    }
    // The outer pointer is the slot shared by all calls of the handler; the inner one is the flag
    // of a single listen, which its EventSink holds too. The flag must be set to false before the
    // slot is reset, or the old sink would go on pushing.
    auto current = std::make_shared<std::shared_ptr<bool>>();
    auto shared = std::make_shared<StreamHandler>(std::move(handler));
    Messenger *messenger = messenger_;
    const QString name = name_;
    messenger_->setPlatformHandler(name_, [=](const QByteArray &message, PendingReply pending) {
        MethodReply reply(std::make_shared<PendingReply>(pending));
        const auto call = codec::decodeCall(message);
        if (!call) {
            reply.error(QStringLiteral("decode_error"), QStringLiteral("The call could not be decoded"));
            return;
        }
        auto closeCurrent = [&](const QVariant &args) -> std::optional<MethodError> {
            if (!*current) return std::nullopt;
            **current = false;
            current->reset();
            return shared->onCancel ? shared->onCancel(args) : std::nullopt;
        };
        if (call->method == kListen) {
            // A second listen first ends the running one. The old stream's onCancel receives an
            // invalid value as its arguments, and an error it returns is ignored.
            closeCurrent({});
            *current = std::make_shared<bool>(true);
            // The sink is already active here, so onListen may push events before the listen call
            // has been answered.
            const auto err = shared->onListen(call->arguments, EventSink(messenger, name, *current));
            if (err) {
                **current = false;
                current->reset();
                reply.error(err->code, err->message, err->details);
            } else {
                reply.success();
            }
        } else if (call->method == kCancel) {
            // Refuses a cancel that comes before any listen or after an earlier cancel.
            if (!*current) {
                reply.error(QStringLiteral("error"), QStringLiteral("No active stream to cancel"));
                return;
            }
            const auto err = closeCurrent(call->arguments);
            if (err)
                reply.error(err->code, err->message, err->details);
            else
                reply.success();
        } else {
            reply.notImplemented();
        }
    });
}

EventSubscription::EventSubscription(Messenger *messenger, QString channel, std::shared_ptr<bool> active)
    : messenger_(messenger), channel_(std::move(channel)), active_(std::move(active)) {}

EventSubscription::~EventSubscription() { cancel(); }

void EventSubscription::cancel() {
    // Makes cancelling an inactive subscription a no-op, which matters because the destructor
    // cancels as well.
    if (!*active_ || !messenger_) return;
    messenger_->releaseListen(channel_, active_);
    sendControl(messenger_, channel_, kCancel, {}, {});
}

std::unique_ptr<EventSubscription> EventChannel::listen(const QVariant &arguments, EventCallbacks callbacks) const {
    auto active = std::make_shared<bool>(true);
    messenger_->replaceListenToken(name_, active);
    auto cbs = std::make_shared<EventCallbacks>(std::move(callbacks));
    QPointer<Messenger> guard(messenger_);
    const QString channelName = name_;
    // Installed before the listen call is sent, so events pushed from within onListen find a
    // receiver.
    messenger_->setAppHandler(name_, [active, cbs, guard, channelName](const QByteArray &bytes) {
        if (!*active) return;
        const auto envelope = codec::decodeResult(bytes);
        switch (envelope.kind()) {
        case MethodResult::Kind::Success:
            if (cbs->onEvent) cbs->onEvent(envelope.value());
            break;
        case MethodResult::Kind::Error:
            if (cbs->onError) cbs->onError(envelope.error());
            break;
        // The marker sent by EventSink::endOfStream; in the reply to the listen call below, the
        // same kind means that no handler is registered.
        case MethodResult::Kind::NotImplemented:
            if (guard) guard->releaseListen(channelName, active);
            if (cbs->onDone) cbs->onDone();
            break;
        }
    });
    Messenger *messenger = messenger_;
    const QString name = name_;
    sendControl(messenger_, name_, kListen, arguments, [=](ReplyStatus status, const QByteArray &bytes) {
        // An answer that arrives after the listen has ended is ignored, so onError is not called
        // for it.
        if (!*active) return;
        MethodError failure;
        if (status == ReplyStatus::NoHandler) {
            failure = {QStringLiteral("not_registered"),
                       QStringLiteral("No stream handler is registered for %1").arg(name), {}};
        } else if (status == ReplyStatus::Dropped) {
            failure = {QStringLiteral("dropped"), QStringLiteral("The listen call was dropped without an answer"), {}};
        } else {
            const auto result = codec::decodeResult(bytes);
            // Nothing more to do: the events themselves arrive through the handler installed
            // above.
            if (result.isSuccess()) return;
            failure = result.isError() ? result.error()
                                       : MethodError{QStringLiteral("not_registered"),
                                                     QStringLiteral("No stream handler is registered for %1").arg(name), {}};
        }
        messenger->releaseListen(name, active);
        if (cbs->onError) cbs->onError(failure);
    });
    return std::unique_ptr<EventSubscription>(new EventSubscription(messenger_, name_, active));
}

}  // namespace orvo::platform
