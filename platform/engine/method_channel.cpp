/*
 * Carries method calls and their results over the messenger as encoded bytes. invokeMethod encodes
 * a call, sends it and suspends its coroutine until the reply callback has stored a result; on the
 * platform side the installed lambda decodes the call and gives the handler a MethodReply, whose
 * kinds of answer all go through send. The channel keeps a plain pointer to the messenger, which
 * must outlive its use.
 */
#include "platform/engine/method_channel.h"

#include "platform/engine/messenger.h"

#include <QtCore/QPointer>

#include <coroutine>

namespace orvo::platform {

MethodReply::MethodReply(std::shared_ptr<PendingReply> pending) : pending_(std::move(pending)) {}

void MethodReply::success(const QVariant &value) const { send(MethodResult::success(value)); }

void MethodReply::error(const QString &code, const QString &message, const QVariant &details) const {
    send(MethodResult::failure(code, message, details));
}

void MethodReply::notImplemented() const { send(MethodResult::notImplemented()); }

void MethodReply::send(const MethodResult &result) const {
    // A success value that cannot be encoded is turned into the error "invalid_result", so the
    // caller still gets an answer.
    if (result.isSuccess() && !codec::isEncodable(result.value())) {
        pending_->send(codec::encodeResult(MethodResult::failure(
            QStringLiteral("invalid_result"), QStringLiteral("The reply holds a value the channel cannot carry"))));
        return;
    }
    pending_->send(codec::encodeResult(result));
}

MethodChannel::MethodChannel(Messenger *messenger, QString name) : messenger_(messenger), name_(std::move(name)) {}

void MethodChannel::setMethodCallHandler(Handler handler) const {
    if (!handler) {
        messenger_->setPlatformHandler(name_, {});
        return;
    }
    // The lambda captures the handler and not the channel, so the channel object may go away while
    // the handler stays installed.
    messenger_->setPlatformHandler(name_, [handler = std::move(handler)](const QByteArray &message, PendingReply pending) {
        // Copies of MethodReply share this one PendingReply. When the handler lets go of them all
        // unanswered, it is destroyed and the caller gets "dropped".
        auto shared = std::make_shared<PendingReply>(std::move(pending));
        const auto call = codec::decodeCall(message);
        if (!call) {
            MethodReply(shared).error(QStringLiteral("decode_error"), QStringLiteral("The call could not be decoded"));
            return;
        }
        handler(*call, MethodReply(shared));
    });
}

namespace {

// Owned jointly by the coroutine and the reply callback, so it lasts until both are done with it.
struct CallState {
    std::optional<MethodResult> result;
    std::coroutine_handle<> waiter;
};

struct CallAwaiter {
    std::shared_ptr<CallState> state;
    // A reply that came before the await found no waiter to resume; this check picks its result up
    // without suspending.
    bool await_ready() const noexcept { return state->result.has_value(); }
    void await_suspend(std::coroutine_handle<> h) noexcept { state->waiter = h; }
    MethodResult await_resume() { return std::move(*state->result); }
};

}  // namespace

// The parameters are references, but they are read only before the first suspension, so the
// caller's temporaries need not live until the reply.
QCoro::Task<MethodResult> MethodChannel::invokeMethod(const QString &method, const QVariant &arguments) const {
    if (!codec::isEncodable(arguments))
        co_return MethodResult::failure(QStringLiteral("invalid_arguments"),
                                        QStringLiteral("The arguments hold a value the channel cannot carry"));
    auto state = std::make_shared<CallState>();
    messenger_->sendToPlatform(name_, codec::encodeCall({method, arguments}),
                               [state](ReplyStatus status, const QByteArray &bytes) {
                                   switch (status) {
                                   case ReplyStatus::Answered:
                                       state->result = codec::decodeResult(bytes);
                                       break;
                                   case ReplyStatus::NoHandler:
                                       state->result = MethodResult::notImplemented();
                                       break;
                                   case ReplyStatus::Dropped:
                                       state->result = MethodResult::failure(
                                           QStringLiteral("dropped"), QStringLiteral("The call was dropped without an answer"));
                                       break;
                                   }
                                   // The result must be stored before this line, since resuming
                                   // runs await_resume, which takes it. The waiter is cleared
                                   // first so that the handle cannot be resumed twice.
                                   if (auto h = std::exchange(state->waiter, {})) h.resume();
                               });
    // Named, not a braced temporary inside co_await: g++ 12 would destroy that twice.
    CallAwaiter awaiter{state};
    co_return co_await awaiter;
}

}  // namespace orvo::platform
