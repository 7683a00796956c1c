/*
 * Sends one encoded method call through a Messenger and turns its outcome into a MethodResult.
 * send() hands the result to a callback; call() builds on it and waits, so a test reads like a
 * plain function call. The messenger is borrowed and has to outlive the caller.
 */
#pragma once

// Calls a platform handler over the messenger the way the application side's method
// channel does (same encoding, same answers for a missing handler and a dropped
// call), with a plain callback instead of a coroutine.

#include "platform/engine/codec.h"
#include "platform/engine/messenger.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace orvo::test {

class CoreCaller {
public:
    CoreCaller(platform::Messenger *messenger, QString channel) : messenger_(messenger), channel_(std::move(channel)) {}

    void send(const QString &method, const QVariant &arguments, std::function<void(platform::MethodResult)> done) const {
        // A failed check marks the test but does not stop the call from being sent.
        EXPECT_TRUE(platform::codec::isEncodable(arguments));
        const platform::MethodCall call{method, arguments};
        messenger_->sendToPlatform(channel_, platform::codec::encodeCall(call),
                                   [done](platform::ReplyStatus status, const QByteArray &bytes) {
                                       switch (status) {
                                       case platform::ReplyStatus::Answered:
                                           done(platform::codec::decodeResult(bytes));
                                           break;
                                       // No handler and a dropped call stay distinct: the first
                                       // gives notImplemented, the second an error with the code
                                       // "dropped".
                                       case platform::ReplyStatus::NoHandler:
                                           done(platform::MethodResult::notImplemented());
                                           break;
                                       case platform::ReplyStatus::Dropped:
                                           done(platform::MethodResult::failure(QStringLiteral("dropped"), QString()));
                                           break;
                                       }
                                   });
    }

    // The optional doubles as the "answered" flag. If the wait runs out it is still empty, so a
    // "timeout" error is returned instead of reading it, and a caller's isSuccess() check fails
    // cleanly.
    platform::MethodResult call(const QString &method, const QVariant &arguments = {}) const {
        std::optional<platform::MethodResult> result;
        send(method, arguments, [&result](platform::MethodResult r) { result = std::move(r); });
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); })) << "no answer to " << method.toStdString();
        return result ? *result : platform::MethodResult::failure(QStringLiteral("timeout"), QString());
    }

private:
    platform::Messenger *messenger_;
    QString channel_;
};

}  // namespace orvo::test
