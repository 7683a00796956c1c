/*
 * Drives a CoreChannel and a FakeRunner joined by one Messenger, to pin down what the channel
 * gives its callers when the runner answers well, badly or not at all. Calls go from the channel's
 * wrappers through the messenger to the runner, whose recorded calls and counters the tests then
 * inspect. Status events go the other way, from the runner through the channel's subscription to
 * its statusReceived signal. The messenger is declared first in each test because both sides hold
 * a pointer to it. Work that finishes later is awaited with runTask or waitUntil, and a settle
 * follows where something must not happen.
 */
#include "app/vpn/core_channel.h"
#include "platform/engine/messenger.h"
#include "tests/support/run_task.h"
#include "tests/support/scoped_timings.h"
#include "tests/vpn/fake_runner.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QVariantMap>

#include <gtest/gtest.h>

using namespace orvo;
using orvo::test::FakeRunner;
using orvo::test::runTask;
using orvo::test::waitUntil;

namespace {

QString b64(const QByteArray &bytes) { return QString::fromLatin1(bytes.toBase64()); }

// Every wrapper answers its default whatever goes wrong on the way.
TEST(CoreChannel, EveryFailureAnswersTheDefault) {
    // NoRunner differs from the rest: no FakeRunner is built, so the calls go out on a messenger
    // that nobody answers. The other five have a runner present and change only its reply.
    enum class Failure { Error, NotImplemented, Null, WrongKind, Dropped, NoRunner };
    const std::vector<std::pair<Failure, const char *>> failures{
        {Failure::Error, "runner error"},      {Failure::NotImplemented, "not implemented"},
        {Failure::Null, "no answer"},          {Failure::WrongKind, "answer of the wrong kind"},
        {Failure::Dropped, "call dropped"},    {Failure::NoRunner, "no runner"},
    };
    for (const auto &[failure, name] : failures) {
        SCOPED_TRACE(name);
        platform::Messenger messenger;
        // Optional so that the NoRunner round can leave it empty. Its place between messenger and
        // core means the channel is destroyed before the runner, and the runner before the
        // messenger.
        std::optional<FakeRunner> runner;
        if (failure != Failure::NoRunner) runner.emplace(&messenger);
        CoreChannel core(&messenger);
        const QStringList methods{"startDorn",    "stopDorn",   "getDornStatus", "checkDornPermission",
                                  "requestDornPermission", "getLogFilePath", "getRuleSetDir", "selectOutbound"};
        // The failure is scripted for every method before the first call, so one round checks all
        // the wrappers against the same fault.
        for (const auto &m : methods) {
            if (!runner) break;
            switch (failure) {
            case Failure::Error: runner->answerError(m, QStringLiteral("START_ERROR")); break;
            case Failure::NotImplemented: runner->answerNotImplemented(m); break;
            case Failure::Null: runner->answer(m, QVariant()); break;
            // 1 is neither a boolean nor a text: no wrapper takes it for true or a path.
            case Failure::WrongKind: runner->answer(m, 1); break;
            case Failure::Dropped:
                // The handler lets its reply go out of scope unanswered. The wrapper must still
                // finish with its default and not wait for an answer that cannot come.
                runner->script(m, [](const platform::MethodCall &, platform::MethodReply) {});
                break;
            case Failure::NoRunner: break;
            }
        }
        EXPECT_EQ(runTask(core.startDorn(b64("{}"))), std::optional<bool>(false));
        EXPECT_EQ(runTask(core.stopDorn()), std::optional<bool>(false));
        // The default here is a text, not an empty value: a caller that cannot reach the runner
        // reads the tunnel as STOPPED.
        EXPECT_EQ(runTask(core.getDornStatus()), std::optional<QString>(QStringLiteral("STOPPED")));
        EXPECT_EQ(runTask(core.checkDornPermission()), std::optional<bool>(false));
        EXPECT_EQ(runTask(core.requestDornPermission()), std::optional<bool>(false));
        // Two optionals are nested: the outer one comes from runTask, the inner one is the
        // wrapper's own answer. The outer must be checked first, since the next check reads
        // through it; a failed call is a finished task holding an empty inner value.
        auto path = runTask(core.getLogFilePath());
        ASSERT_TRUE(path);
        EXPECT_FALSE(path->has_value());
        auto dir = runTask(core.getRuleSetDir());
        ASSERT_TRUE(dir);
        EXPECT_FALSE(dir->has_value());
        EXPECT_EQ(runTask(core.selectOutbound(QStringLiteral("DomesticSplit"), QStringLiteral("Proxy"))),
                  std::optional<bool>(false));
    }
}

TEST(CoreChannel, AnswersAndArgumentsOfAWorkingRunner) {
    platform::Messenger messenger;
    FakeRunner runner(&messenger);
    CoreChannel core(&messenger);
    runner.state = QStringLiteral("STARTED");
    runner.logPath = QStringLiteral("/tmp/x/debug.log");
    runner.ruleSetDir = QStringLiteral("/tmp/x/working/rules");

    // The configuration travels as its plain text, not parsed, characters beyond ASCII intact.
    const QString plain = QStringLiteral("{\"outbounds\":[{\"tag\":\"Zürich ✓\"}],  \"n\": 1.50}");
    // The double space and the 1.50 are there to expose a parse and rewrite on the way: a JSON
    // library's compact dump would drop the spaces and write 1.5.
    EXPECT_EQ(runTask(core.startDorn(b64(plain.toUtf8()))), std::optional<bool>(true));
    const auto start = runner.last(QStringLiteral("startDorn"));
    ASSERT_TRUE(start);
    // Comparing the whole map also proves that "config" is the sole argument.
    EXPECT_EQ(start->arguments.toMap(), (QVariantMap{{QStringLiteral("config"), plain}}));

    EXPECT_EQ(runTask(core.stopDorn()), std::optional<bool>(true));
    EXPECT_EQ(runTask(core.getDornStatus()), std::optional<QString>(QStringLiteral("STARTED")));
    EXPECT_EQ(runTask(core.checkDornPermission()), std::optional<bool>(true));
    EXPECT_EQ(runTask(core.requestDornPermission()), std::optional<bool>(true));
    EXPECT_EQ(runTask(core.getLogFilePath()), std::optional<std::optional<QString>>(*runner.logPath));
    EXPECT_EQ(runTask(core.getRuleSetDir()), std::optional<std::optional<QString>>(*runner.ruleSetDir));

    // The runner lacks route selection: false; a runner that has it is heard, with both tags.
    EXPECT_EQ(runTask(core.selectOutbound(QStringLiteral("DomesticSplit"), QStringLiteral("Proxy"))),
              std::optional<bool>(false));
    runner.answer(QStringLiteral("selectOutbound"), true);
    // The outbound tag differs from the "Proxy" of the refused call above, so the recorded
    // arguments checked next can only be those of this call.
    EXPECT_EQ(runTask(core.selectOutbound(QStringLiteral("DomesticSplit"), QStringLiteral("direct-out"))),
              std::optional<bool>(true));
    EXPECT_EQ(runner.last(QStringLiteral("selectOutbound"))->arguments.toMap(),
              (QVariantMap{{QStringLiteral("groupTag"), QStringLiteral("DomesticSplit")},
                           {QStringLiteral("outboundTag"), QStringLiteral("direct-out")}}));

    // A start the runner answers with the text "true" is not a start.
    runner.answer(QStringLiteral("startDorn"), QStringLiteral("true"));
    EXPECT_EQ(runTask(core.startDorn(b64("{}"))), std::optional<bool>(false));
}

TEST(CoreChannel, ConfigurationsThatAreNotBase64OrUtf8AreRefusedWithoutACall) {
    platform::Messenger messenger;
    FakeRunner runner(&messenger);
    CoreChannel core(&messenger);
    // The first seven texts fail as base64; the last five decode well but their bytes are not
    // UTF-8. For comparison, "e30=" is the valid form of "{}", and several cases are that text
    // with one thing spoilt.
    const std::vector<std::pair<QString, const char *>> cases{
        {QStringLiteral("not base64!"), "characters outside the alphabet"},
        {QStringLiteral("e30"), "padding missing"},
        {QStringLiteral("e==="), "padding where data belongs"},
        {QStringLiteral("e30=\n"), "line break"},
        {QStringLiteral("e30=e30="), "padding inside"},
        {QStringLiteral("-_8="), "URL-safe alphabet"},
        {QStringLiteral("Zürich=="), "non-ASCII characters"},
        {b64("{\"a\":\"\xc3\x28\"}"), "broken two-byte sequence"},
        {b64("\xc0\xaf"), "overlong encoding"},
        {b64("\xed\xa0\x80"), "encoded surrogate"},
        {b64("{}\xe2\x82"), "cut-off sequence"},
        {b64("\xf4\x90\x80\x80"), "beyond U+10FFFF"},
    };
    for (const auto &[text, name] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(runTask(core.startDorn(text)), std::optional<bool>(false));
    }
    // This runner answers true to a start by default, so false alone would not tell where the
    // refusal happened. The zero count shows that the channel refused before calling.
    EXPECT_EQ(runner.count(QStringLiteral("startDorn")), 0);

    // A byte-order mark is part of the text and goes along unchanged.
    EXPECT_EQ(runTask(core.startDorn(b64("\xef\xbb\xbf{}"))), std::optional<bool>(true));
    // The bytes EF BB BF decode to the one character U+FEFF. A decoder that strips the mark would
    // deliver just "{}" and fail here.
    EXPECT_EQ(runner.last(QStringLiteral("startDorn"))->arguments.toMap().value(QStringLiteral("config")).toString(),
              QString(QChar(0xFEFF)) + QStringLiteral("{}"));
}

// Records status texts in the order they arrive. The connection is bound to the context member, so
// it ends with the listener and the lambda's captured pointer is not used afterwards.
struct StatusListener {
    explicit StatusListener(CoreChannel &core) {
        QObject::connect(&core, &CoreChannel::statusReceived, &context, [this](const QString &s) { seen << s; });
    }
    QObject context;
    QStringList seen;
};

TEST(CoreChannel, OnlyStatusEventsWithTextReachTheListeners) {
    platform::Messenger messenger;
    FakeRunner runner(&messenger);
    CoreChannel core(&messenger);
    StatusListener first(core), second(core);
    // Building the channel does not mean the runner already has its listener, so the test waits
    // before sending anything.
    ASSERT_TRUE(waitUntil([&] { return runner.hasListener(); }));

    // Each of these five events breaks one condition: another type, no map at all, a number as
    // data, no data, and a type that is a list holding "status".
    runner.sendRawEvent(QVariantMap{{"type", "log"}, {"data", "STARTED"}});
    runner.sendRawEvent(QStringLiteral("STARTED"));
    runner.sendRawEvent(QVariantMap{{"type", "status"}, {"data", 3}});
    runner.sendRawEvent(QVariantMap{{"type", "status"}});
    runner.sendRawEvent(QVariantMap{{"type", QVariantList{"status"}}, {"data", "STARTED"}});
    runner.sendStatusError(QStringLiteral("SOMETHING"));  // heard, ignored: the subscription stays
    runner.sendStatus(QStringLiteral("STARTING"));
    runner.sendStatus(QStringLiteral("STARTED"));
    // Waiting for the two good texts and then settling gives a wrongly accepted event time to show
    // up as an extra entry.
    ASSERT_TRUE(waitUntil([&] { return second.seen.size() == 2; }));
    test::settle(std::chrono::milliseconds(30));
    EXPECT_EQ(first.seen, (QStringList{"STARTING", "STARTED"}));
    EXPECT_EQ(second.seen, first.seen);
    // Two listeners share the channel's single subscription, and the error event caused no new
    // one.
    EXPECT_EQ(runner.listens(), 1);
    EXPECT_EQ(core.statusSubscriptionAttempt(), 0);

    // After dispose nobody hears a status text; calls still work.
    core.dispose();
    runner.sendStatus(QStringLiteral("STOPPING"));
    test::settle(std::chrono::milliseconds(30));
    EXPECT_EQ(first.seen.size(), 2);
    EXPECT_EQ(runTask(core.checkDornPermission()), std::optional<bool>(true));
}

TEST(CoreChannel, ResubscribesTenTimesWhileTheRunnerHasNoStatusHandler) {
    orvo::test::ScopedTimings timings(Timings::current());
    // Set before the channel is built, because its retries start from there.
    timings.timings().statusResubscribe = std::chrono::milliseconds(20);
    platform::Messenger messenger;
    FakeRunner runner(&messenger, /*registerStatus=*/false);
    // Started before the channel so that the measured time covers every pause. The check is a
    // lower bound of 10 * 20 = 200 ms, which a slow machine can exceed without failing.
    QElapsedTimer clock;
    clock.start();
    CoreChannel core(&messenger);
    ASSERT_TRUE(waitUntil([&] { return core.statusSubscriptionAttempt() == CoreChannel::kMaxResubscriptions; }));
    // Ten pauses of the interval lie between the first and the last attempt.
    EXPECT_GE(clock.elapsed(), 10 * 20);
    // 150 ms is more than seven intervals, enough for an eleventh retry to show in the counter.
    test::settle(std::chrono::milliseconds(150));
    EXPECT_EQ(core.statusSubscriptionAttempt(), CoreChannel::kMaxResubscriptions);
    // The last attempt failed too: no status ever arrives on this channel.
    StatusListener listener(core);
    runner.registerStatusHandler();
    runner.sendStatus(QStringLiteral("STARTED"));
    test::settle(std::chrono::milliseconds(50));
    EXPECT_TRUE(listener.seen.isEmpty());
    EXPECT_EQ(runner.listens(), 0);
}

TEST(CoreChannel, AHandlerRegisteredDuringTheRetriesReachesTheListenersAlreadyThere) {
    orvo::test::ScopedTimings timings(Timings::current());
    timings.timings().statusResubscribe = std::chrono::milliseconds(20);
    platform::Messenger messenger;
    FakeRunner runner(&messenger, /*registerStatus=*/false);
    runner.hasConfiguration = true;
    runner.state = QStringLiteral("STARTED");
    CoreChannel core(&messenger);
    StatusListener early(core);
    // Three attempts must have failed first, so the later success comes from a retry and not from
    // the initial subscription.
    ASSERT_TRUE(waitUntil([&] { return core.statusSubscriptionAttempt() >= 3; }));
    runner.registerStatusHandler();
    // The runner sends the current state when the next attempt subscribes.
    ASSERT_TRUE(waitUntil([&] { return !early.seen.isEmpty(); }));
    // Kept to compare at the end: once subscribed, the counter must stand still, here over a
    // further 100 ms, or five intervals.
    const int attempt = core.statusSubscriptionAttempt();
    EXPECT_LT(attempt, CoreChannel::kMaxResubscriptions);
    runner.sendStatus(QStringLiteral("STOPPING"));
    ASSERT_TRUE(waitUntil([&] { return early.seen.size() == 2; }));
    test::settle(std::chrono::milliseconds(100));
    EXPECT_EQ(early.seen, (QStringList{"STARTED", "STOPPING"}));
    EXPECT_EQ(core.statusSubscriptionAttempt(), attempt);
    EXPECT_EQ(runner.listens(), 1);
}

TEST(CoreChannel, RuleSetDirIsAskedOncePerProcessAlsoWhenItAnsweredNothing) {
    platform::Messenger messenger;
    FakeRunner runner(&messenger);
    CoreChannel core(&messenger);
    auto first = runTask(core.ruleSetDir());
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->has_value());
    // From now on the runner would answer with a path. The second call still yields nothing, which
    // shows that the empty answer was remembered.
    runner.ruleSetDir = QStringLiteral("/tmp/rules");
    auto again = runTask(core.ruleSetDir());
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->has_value());
    EXPECT_EQ(runner.count(QStringLiteral("getRuleSetDir")), 1);

    // Callers that come before the first answer each ask.
    CoreChannel other(&messenger);
    runner.hold(QStringLiteral("getRuleSetDir"));
    std::optional<QString> a, b;
    int done = 0;
    orvo::test::spawn([&]() -> QCoro::Task<void> {
        a = co_await other.ruleSetDir();
        ++done;
    });
    orvo::test::spawn([&]() -> QCoro::Task<void> {
        b = co_await other.ruleSetDir();
        ++done;
    });
    // Both questions must be out before either is answered, otherwise the second caller could be
    // served from the remembered answer. The count is 1 from the first channel plus 2 here.
    ASSERT_TRUE(waitUntil([&] { return runner.count(QStringLiteral("getRuleSetDir")) == 3; }));
    for (auto &reply : runner.takeHeld(QStringLiteral("getRuleSetDir"))) reply.success(QStringLiteral("/tmp/rules"));
    ASSERT_TRUE(waitUntil([&] { return done == 2; }));
    EXPECT_EQ(a, std::optional<QString>(QStringLiteral("/tmp/rules")));
    EXPECT_EQ(b, a);
    // A call made after the answers needs no new question, so the count stays at 3.
    EXPECT_EQ(runTask(other.ruleSetDir()), std::optional<std::optional<QString>>(QStringLiteral("/tmp/rules")));
    EXPECT_EQ(runner.count(QStringLiteral("getRuleSetDir")), 3);
}

}  // namespace
