/*
 * Sends calls and events through channels that share a `Messenger` and checks what arrives on the
 * other side. Nothing is delivered during the sending call itself: delivery waits for the Qt event
 * loop, so the tests run a task or wait for a condition before they look at a result. Values cross
 * in encoded form, and the codec is also tested directly with cut, altered and too deeply nested
 * messages. For events, a listener first has to reach the stream handler, which receives the sink
 * that later carries values back.
 */
#include "platform/engine/event_channel.h"
#include "platform/engine/messenger.h"
#include "platform/engine/method_channel.h"
#include "tests/support/run_task.h"

#include <QtCore/QPoint>
#include <QtCore/QVariantMap>

#include <gtest/gtest.h>

using namespace orvo::platform;
using orvo::test::runTask;
using orvo::test::waitUntil;

namespace {

TEST(MethodChannel, ValuesKeepTheirTypesAcrossTheChannel) {
    Messenger messenger;
    MethodChannel channel(&messenger, QStringLiteral("test/echo"));
    // The handler returns its arguments, so each value crosses the codec twice, once in the call
    // and once in the reply.
    channel.setMethodCallHandler([](const MethodCall &call, MethodReply reply) { reply.success(call.arguments); });

    const QVariantMap nested{{QStringLiteral("n"), 42}, {QStringLiteral("s"), QStringLiteral("42")},
                             {QStringLiteral("l"), QVariantList{true, 1.5, QVariant()}}};
    // 42, "42" and 42.0 stand side by side because a codec that goes through text could mix them
    // up. The byte array gets an explicit length, since its first byte is zero and would end a C
    // string.
    const QList<QVariant> values{42, QStringLiteral("42"), 42.0, true, QVariant(), QByteArray("\x00\x01", 2), nested};
    for (const auto &value : values) {
        const auto result = runTask(channel.invokeMethod(QStringLiteral("echo"), value));
        ASSERT_TRUE(result);
        ASSERT_TRUE(result->isSuccess());
        // Checked apart from the value: QVariant compares numbers across types, so an int 42 that
        // came back as a double would still be equal.
        EXPECT_EQ(result->value().typeId(), value.typeId()) << value.typeName();
        EXPECT_EQ(result->value(), value);
    }
}

TEST(MethodChannel, AnswersAreDeliveredLaterOnTheLoopNotDuringTheCall) {
    Messenger messenger;
    MethodChannel channel(&messenger, QStringLiteral("test/async"));
    bool handlerRan = false;
    channel.setMethodCallHandler([&](const MethodCall &, MethodReply reply) {
        handlerRan = true;
        reply.success(1);
    });
    auto task = channel.invokeMethod(QStringLiteral("m"));
    // Shows that the call only queues its message. A caller can therefore finish its own work
    // before the handler runs.
    EXPECT_FALSE(handlerRan);
    EXPECT_FALSE(task.isReady());
    // Runs the event loop until the answer is in; the task is moved because its result is taken
    // only once.
    const auto result = runTask(std::move(task));
    ASSERT_TRUE(result);
    EXPECT_TRUE(handlerRan);
    EXPECT_EQ(result->value(), QVariant(1));
}

TEST(MethodChannel, ErrorsNotImplementedDroppedAndMissingHandlers) {
    Messenger messenger;
    MethodChannel channel(&messenger, QStringLiteral("test/kinds"));
    // The method name picks one way of answering, so a single channel covers an error, no answer,
    // two answers and an unknown method.
    channel.setMethodCallHandler([](const MethodCall &call, MethodReply reply) {
        if (call.method == QLatin1String("fail"))
            reply.error(QStringLiteral("BAD"), QStringLiteral("it failed"), QVariantMap{{QStringLiteral("k"), 1}});
        else if (call.method == QLatin1String("drop"))
            return;  // the reply goes out of scope unanswered
        else if (call.method == QLatin1String("twice")) {
            reply.success(1);
            // The first answer settles the call. This second one must be ignored, which the value
            // 1 below confirms.
            reply.success(2);
        } else
            reply.notImplemented();
    });

    auto failed = runTask(channel.invokeMethod(QStringLiteral("fail")));
    ASSERT_TRUE(failed && failed->isError());
    EXPECT_EQ(failed->error().code, QStringLiteral("BAD"));
    EXPECT_EQ(failed->error().message, QStringLiteral("it failed"));
    EXPECT_EQ(failed->error().details.toMap().value(QStringLiteral("k")), QVariant(1));

    auto dropped = runTask(channel.invokeMethod(QStringLiteral("drop")));
    ASSERT_TRUE(dropped && dropped->isError());
    // A handler that forgets to answer does not leave its caller waiting: losing the last reply
    // object ends the call with this code.
    EXPECT_EQ(dropped->error().code, QStringLiteral("dropped"));

    auto twice = runTask(channel.invokeMethod(QStringLiteral("twice")));
    ASSERT_TRUE(twice && twice->isSuccess());
    EXPECT_EQ(twice->value(), QVariant(1));

    auto unknown = runTask(channel.invokeMethod(QStringLiteral("nope")));
    ASSERT_TRUE(unknown);
    EXPECT_TRUE(unknown->isNotImplemented());

    // A channel nobody handles gives the same result as a method its handler does not know, so
    // callers need only one check for both.
    MethodChannel nobody(&messenger, QStringLiteral("test/nobody"));
    auto missing = runTask(nobody.invokeMethod(QStringLiteral("any")));
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->isNotImplemented());
}

TEST(MethodChannel, ACallPendingWhenTheMessengerGoesAwayStillEnds) {
    // On the heap, so that it can be destroyed while the call is still queued. The channel then
    // outlives its messenger and has to cope with that when it is destroyed itself.
    auto *messenger = new Messenger;
    MethodChannel channel(messenger, QStringLiteral("test/gone"));
    channel.setMethodCallHandler([](const MethodCall &, MethodReply reply) { reply.success(); });
    auto task = channel.invokeMethod(QStringLiteral("m"));
    delete messenger;  // the queued delivery never runs
    const auto result = runTask(std::move(task));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->error().code, QStringLiteral("dropped"));
}

TEST(MethodChannel, ValuesTheCodecCannotCarryAreRefused) {
    Messenger messenger;
    MethodChannel channel(&messenger, QStringLiteral("test/codec"));
    // QPoint is a valid QVariant that the codec does not know. The handler returns one too, so the
    // second call, whose own arguments are fine, fails on the way back.
    channel.setMethodCallHandler([](const MethodCall &, MethodReply reply) { reply.success(QVariant::fromValue(QPoint(1, 2))); });
    auto badArgs = runTask(channel.invokeMethod(QStringLiteral("m"), QVariant::fromValue(QPoint(1, 2))));
    ASSERT_TRUE(badArgs);
    EXPECT_EQ(badArgs->error().code, QStringLiteral("invalid_arguments"));
    auto badResult = runTask(channel.invokeMethod(QStringLiteral("m")));
    ASSERT_TRUE(badResult);
    // A code different from the one above tells the caller which side supplied the value that
    // could not be carried.
    EXPECT_EQ(badResult->error().code, QStringLiteral("invalid_result"));
    // Bytes that are no message give an error for a result and no value for a call; neither
    // decoder may throw or crash.
    EXPECT_TRUE(codec::decodeResult(QByteArray("garbage")).isError());
    EXPECT_FALSE(codec::decodeCall(QByteArray("\x01\xff\xff", 3)).has_value());
}

TEST(MethodChannel, LargeTextsAndNullOrEmptyValuesCrossUnchanged) {
    Messenger messenger;
    MethodChannel channel(&messenger, QStringLiteral("test/texts"));
    channel.setMethodCallHandler([](const MethodCall &call, MethodReply reply) { reply.success(call.arguments); });
    // 1.6 million characters, to go well beyond any small buffer.
    QString large(1600 * 1000, QLatin1Char('a'));
    large[0] = QChar(0x4e2d);            // outside Latin-1
    large[large.size() - 1] = QChar(0xd83d);  // half a pair: carried as it is
    // Null and empty texts and byte arrays are separate entries, also inside a list and as the key
    // of a map, because a codec easily turns one into the other.
    const QList<QVariant> values{QString(), QStringLiteral(""), QByteArray(), QByteArray(""),
                                 QVariant::fromValue(nullptr), QStringList{QString(), QStringLiteral("x")},
                                 QVariantMap{{QString(), QString()}, {QStringLiteral("config"), large}}};
    for (const auto &value : values) {
        const auto result = runTask(channel.invokeMethod(QStringLiteral("echo"), value));
        ASSERT_TRUE(result && result->isSuccess());
        EXPECT_EQ(result->value().typeId(), value.typeId()) << value.typeName();
        EXPECT_EQ(result->value(), value);
        if (value.typeId() == QMetaType::QString) {
            // Qt treats a null and an empty string as equal, so the comparison above cannot tell
            // them apart. The same holds for byte arrays below.
            EXPECT_EQ(result->value().toString().isNull(), value.toString().isNull());
        }
        if (value.typeId() == QMetaType::QByteArray) {
            EXPECT_EQ(result->value().toByteArray().isNull(), value.toByteArray().isNull());
        }
    }
}

// A sender that has a text as UTF-8 (the configuration) sends it as such; the other side
// gets the same QString it would have got from the QString, and a cut message is refused.
TEST(MethodChannel, ATextSentAsUtf8ArrivesAsThatText) {
    Messenger messenger;
    MethodChannel channel(&messenger, QStringLiteral("test/utf8"));
    channel.setMethodCallHandler([](const MethodCall &call, MethodReply reply) { reply.success(call.arguments); });
    const QString texts[] = {QString(), QStringLiteral(""), QStringLiteral("{\"outbounds\":[]}"),
                             QString(QChar(0xFEFF)) + QStringLiteral("{}"),
                             QString::fromUtf8("\xe4\xb8\xad \xf0\x9f\x99\x82 \xd8\xb9") + QString(100000, u'x')};
    for (const QString &text : texts) {
        // Names the text in a failure, cut to 20 characters so that the long one does not flood
        // the output.
        SCOPED_TRACE(text.left(20).toStdString());
        const QVariantMap sent{{QStringLiteral("config"), QVariant::fromValue(Utf8Text{text.toUtf8()})}};
        ASSERT_TRUE(codec::isEncodable(sent));
        const auto result = runTask(channel.invokeMethod(QStringLiteral("echo"), sent));
        ASSERT_TRUE(result && result->isSuccess());
        const QVariant got = result->value().toMap().value(QStringLiteral("config"));
        // The receiver sees an ordinary QString and need not know that the sender used `Utf8Text`.
        EXPECT_EQ(got.typeId(), QMetaType::QString);
        EXPECT_EQ(got.toString(), text);
        EXPECT_EQ(got.toString().isNull(), text.isNull());
    }
    const QByteArray call = codec::encodeCall({QStringLiteral("m"), QVariant::fromValue(Utf8Text{"text"})});
    ASSERT_TRUE(codec::decodeCall(call));
    // Tries every shorter length, from no bytes at all to one byte short; the whole message was
    // accepted just above.
    for (qsizetype n = 0; n < call.size(); ++n)
        EXPECT_FALSE(codec::decodeCall(call.left(n)).has_value()) << "cut to " << n << " bytes";
}

TEST(MethodChannel, CutOrCorruptedMessagesAreRefusedNotRead) {
    const QVariantMap arguments{{QStringLiteral("config"), QStringLiteral("{\"outbounds\":[]}")},
                                {QStringLiteral("list"), QVariantList{1, 2.5, QStringList{QStringLiteral("s")}}},
                                {QStringLiteral("bytes"), QByteArray("\x00\x01", 2)}};
    const QByteArray call = codec::encodeCall({QStringLiteral("startDorn"), arguments});
    // The uncut message has to be readable first, or the refusals below would prove nothing.
    const auto whole = codec::decodeCall(call);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->method, QStringLiteral("startDorn"));
    EXPECT_EQ(whole->arguments, QVariant(arguments));
    for (qsizetype n = 0; n < call.size(); ++n)
        EXPECT_FALSE(codec::decodeCall(call.left(n)).has_value()) << "cut to " << n << " bytes";
    // One byte too many is refused as well: a message must be used up exactly, not merely contain
    // a valid start.
    EXPECT_FALSE(codec::decodeCall(call + '\0').has_value());

    const QByteArray reply = codec::encodeResult(MethodResult::failure(QStringLiteral("E"), QStringLiteral("m"), arguments));
    // The reply carries the failure "E". A cut one must report the decoder's own code instead, so
    // a damaged message never passes for the handler's answer.
    for (qsizetype n = 0; n < reply.size(); ++n)
        EXPECT_EQ(codec::decodeResult(reply.left(n)).error().code, QStringLiteral("decode_error")) << n;

    // Lengths and counts past the end of the message, and nesting past the depth cap.
    QByteArray huge = codec::encodeCall({QStringLiteral("m"), QStringLiteral("text")});
    // The message ends with four characters of two bytes each, preceded by an eight-byte length.
    // Counting back 8 and 4 * 2 from the end finds that length, and a number far beyond the
    // message replaces it. The decoder must compare it with what is left before it reads or
    // allocates.
    huge.replace(huge.size() - 8 - 4 * 2, 8, QByteArray("\xff\xff\xff\x7f\x00\x00\x00\x00", 8));
    EXPECT_FALSE(codec::decodeCall(huge).has_value());
    QVariant deep = 1;
    // Wraps the number in 70 lists, one inside the other. The sender's check refuses this, so such
    // a value is stopped before it is encoded.
    for (int i = 0; i < 70; ++i) deep = QVariantList{deep};
    EXPECT_FALSE(codec::isEncodable(deep));
}

// Holds both ends of one event channel: the handler side stores the sink and counts calls, the
// listener side collects values and errors. The tests wait on these members, since they change
// only while the event loop runs.
struct EventFixture : ::testing::Test {
    // Declared before the channel, which takes its address, and therefore destroyed after it.
    Messenger messenger;
    EventChannel channel{&messenger, QStringLiteral("test/events")};
    // Empty until the handler has been asked to listen, and overwritten by each later listen.
    std::optional<EventSink> sink;
    int listens = 0;
    int cancels = 0;
    QVariantList received;
    QList<MethodError> errors;

    // Not done in a constructor, because one test needs the channel without a handler. Returning
    // `nullopt` from either function means that the request was accepted.
    void install() {
        channel.setStreamHandler({
            [this](const QVariant &, const EventSink &s) -> std::optional<MethodError> {
                ++listens;
                sink = s;
                return std::nullopt;
            },
            [this](const QVariant &) -> std::optional<MethodError> {
                ++cancels;
                return std::nullopt;
            },
        });
    }
    // The callbacks refer to the fixture, which outlives the subscriptions made in a test. The
    // third one stays empty.
    EventCallbacks callbacks() {
        return {[this](const QVariant &e) { received.append(e); }, [this](const MethodError &e) { errors.append(e); }, {}};
    }
};

TEST_F(EventFixture, EventsReachTheListenerAndStopAfterCancel) {
    install();
    auto sub = channel.listen({}, callbacks());
    // The handler is called from the event loop, so the sink does not exist right after `listen`;
    // using it without this wait would read an empty optional.
    ASSERT_TRUE(waitUntil([&] { return sink.has_value(); }));
    sink->success(QVariantMap{{QStringLiteral("type"), QStringLiteral("status")}});
    sink->success(QStringLiteral("second"));
    ASSERT_TRUE(waitUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received[0].toMap().value(QStringLiteral("type")), QVariant(QStringLiteral("status")));

    sub->cancel();
    // Sent before the handler has heard of the cancel, the harder case: the event must be dropped
    // even though the sink was not yet told.
    sink->success(QStringLiteral("after cancel"));
    ASSERT_TRUE(waitUntil([&] { return cancels == 1; }));
    EXPECT_FALSE(sink->isActive());
    EXPECT_EQ(received.size(), 2);

    // Listening again works and only the new sink delivers.
    auto old = *sink;
    auto again = channel.listen({}, callbacks());
    ASSERT_TRUE(waitUntil([&] { return listens == 2; }));
    // Sent before the fresh one on purpose: had it been delivered, it would have taken the third
    // place and the check of the last value would fail.
    old.success(QStringLiteral("stale"));
    sink->success(QStringLiteral("fresh"));
    ASSERT_TRUE(waitUntil([&] { return received.size() == 3; }));
    EXPECT_EQ(received.last(), QVariant(QStringLiteral("fresh")));
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(EventFixture, ListeningWithoutAHandlerReportsNotRegistered) {
    auto sub = channel.listen({}, callbacks());
    // No handler is installed here. The refusal arrives through the error callback and not from
    // `listen`, which still returns a subscription, though an inactive one.
    ASSERT_TRUE(waitUntil([&] { return !errors.isEmpty(); }));
    EXPECT_EQ(errors.first().code, QStringLiteral("not_registered"));
    EXPECT_FALSE(sub->isActive());
}

TEST_F(EventFixture, ANewListenReplacesTheOldOneAndCancellingTheOldLeavesTheNew) {
    install();
    QVariantList first;
    // This listener has its own list, so an event delivered to the wrong one of the two shows up
    // there.
    auto a = channel.listen({}, {[&](const QVariant &e) { first.append(e); }, {}, {}});
    ASSERT_TRUE(waitUntil([&] { return listens == 1; }));
    auto b = channel.listen({}, callbacks());
    ASSERT_TRUE(waitUntil([&] { return listens == 2; }));
    EXPECT_FALSE(a->isActive());
    a.reset();  // destroying the replaced subscription must not silence the new one
    // Sent after the old subscription is destroyed. It has to arrive exactly once, at the second
    // listener, while `first` stays empty.
    sink->success(7);
    ASSERT_TRUE(waitUntil([&] { return received.size() == 1; }));
    EXPECT_TRUE(first.isEmpty());
}

}  // namespace
