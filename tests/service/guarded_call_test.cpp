/*
 * Runs coroutine calls through runGuarded and runWithLoading and checks that a success, an
 * exception or a time-out comes back as a result object, not as a throw. The helper coroutines
 * play the service: they wait, then return or throw, while test::runTask turns the event loop
 * until the wrapper ends. A recording messenger collects what would be shown to the user, so the
 * tests can compare the returned error with the shown text. The messenger is then tested by
 * itself, and a last test puts the real floating messenger behind a guarded call. Time limits are
 * scaled down, so the delays in the tables only make sense against the scaled limit.
 */
#include "app/service/core/guarded_call.h"
#include "app/service/core/messenger.h"
#include "app/shell/floating_messenger.h"
#include "tests/support/log_capture.h"
#include "tests/support/recording_messenger.h"
#include "tests/support/run_task.h"
#include "tests/support/scoped_timings.h"

#include <QtCore/QObject>
#include <QtWidgets/QPushButton>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>

namespace orvo {
namespace {

using namespace std::chrono_literals;

// Expected both as the error of a timed-out result and as the text of the message shown for it.
const QString kTimeout = QStringLiteral("Request timed out. Please try again.");

// Calls of answerAfter still running: a call left behind by a time-out must end
// before its test does.
int runningCalls = 0;

// A call that answers after `delay`, or fails with `error` when one is given.
QCoro::Task<int> answerAfter(std::chrono::milliseconds delay, int value, QString error = {}) {
    // A QCoro task runs at once up to its first suspension, so the count goes up as soon as the
    // call is made, before anyone awaits it.
    ++runningCalls;
    // The destructor lowers the count on both ways out, the co_return and the throw.
    struct Done {
        ~Done() { --runningCalls; }
    } done;
    co_await QCoro::sleepFor(delay);
    // The throw comes after the wait, so the exception travels through the task and not out of the
    // call. With a delay beyond the limit, the time-out wins and this error reaches nobody.
    if (!error.isEmpty()) throw std::runtime_error(error.toStdString());
    co_return value;
}

// The counterpart without a value. It isn't counted in runningCalls, so TearDown doesn't wait for
// it: use it only with delays that end inside the test.
QCoro::Task<void> finishAfter(std::chrono::milliseconds delay, bool fail) {
    co_await QCoro::sleepFor(delay);
    if (fail) throw std::runtime_error("Exception: device list unavailable");
}

struct GuardedCallTest : ::testing::Test {
    // 30 s becomes 300 ms.
    test::ScopedTimings timings{0.01};
    // Takes effect by being constructed: no test installs it, yet what goes through
    // DornMessenger::current() lands in its list.
    test::RecordingMessenger messenger;

    // A 600 ms call given up at 300 ms still has about 300 ms to run. Waiting for it here keeps it
    // from resuming in the middle of the next test.
    void TearDown() override { EXPECT_TRUE(test::waitUntil([] { return runningCalls == 0; })); }

    // Runs one call that would answer 7 and blocks until its result is there. The defaults give a
    // successful call with no view and nothing shown.
    ApiResult<int> guarded(std::chrono::milliseconds delay, QString error = {}, QObject *context = nullptr,
                           bool show = false) {
        auto call = answerAfter(delay, 7, error);
        return *test::runTask(runGuarded(std::move(call), context, show));
    }
};

TEST_F(GuardedCallTest, EveryOutcomeBecomesAResult) {
    struct Case {
        const char *name;
        std::chrono::milliseconds delay;
        QString error;
        bool ok;
        std::optional<QString> text;
    };
    // Measured against the 300 ms limit: 200 ms still succeeds, while 600 ms is given up although
    // the call itself would have returned 7. Of the errors, one only loses its "Exception: "
    // prefix and the other is replaced by a general sentence, so the raw HTTP status text doesn't
    // reach the user.
    const Case cases[] = {
        {"quick success", 0ms, {}, true, std::nullopt},
        {"success just inside the limit", 200ms, {}, true, std::nullopt},
        {"too slow", 600ms, {}, false, kTimeout},
        {"plain error text", 0ms, QStringLiteral("Exception: Device limit reached"), false,
         QStringLiteral("Device limit reached")},
        {"server failure", 10ms, QStringLiteral("HTTP 500 Internal Server Error"), false,
         QStringLiteral("Server error occurred. Please try again later.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = guarded(c.delay, c.error);
        EXPECT_EQ(result.ok, c.ok);
        // Compares optionals, so a success must carry no error at all; an empty text would fail.
        EXPECT_EQ(result.error, c.text);
        if (c.ok) EXPECT_EQ(result.value, 7);
        else EXPECT_FALSE(result.value.has_value());
    }
}

TEST_F(GuardedCallTest, AnExceptionThatIsNoStdExceptionStillGivesAText) {
    // The closure is a temporary that dies while the coroutine is suspended. That is harmless
    // because it captures nothing; with a capture, the code after the co_await would read a dead
    // object.
    auto call = []() -> QCoro::Task<int> {
        co_await QCoro::sleepFor(1ms);
        throw 42;
    }();
    const auto result = *test::runTask(runGuarded(std::move(call)));
    EXPECT_FALSE(result.ok);
    ASSERT_TRUE(result.error.has_value());
    // Only a non-empty text is demanded, since an int carries no message to derive one from.
    EXPECT_FALSE(result.error->isEmpty());
}

TEST_F(GuardedCallTest, CallsWithoutValueAndStartFunctions) {
    auto done = finishAfter(5ms, false);
    EXPECT_TRUE(test::runTask(runGuarded(std::move(done)))->ok);
    auto failed = finishAfter(5ms, true);
    EXPECT_EQ(test::runTask(runGuarded(std::move(failed)))->error, QStringLiteral("device list unavailable"));

    // A capturing coroutine lambda reads its captures through the lambda object: the
    // routine must keep it alive until the call ends.
    auto base = std::make_shared<int>(40);
    auto result = test::runTask(runGuarded([base]() -> QCoro::Task<int> {
        co_await QCoro::sleepFor(10ms);
        co_return *base + 2;
    }));
    EXPECT_EQ(result->value, 42);

    // A start function that throws before it has a task.
    auto thrower = []() -> QCoro::Task<int> { throw std::runtime_error("Exception: no session"); };
    // thrower holds no co_await or co_return, so it is a plain function: its exception leaves the
    // call expression itself and there is never a task to await. runGuarded must therefore guard
    // the start of the call as well as the wait.
    auto refused = [thrower] { return thrower(); };
    EXPECT_EQ(test::runTask(runGuarded(refused))->error, QStringLiteral("no session"));
}

TEST_F(GuardedCallTest, TheFailureIsShownOnlyWhenAskedAndTheViewStillExists) {
    struct Case {
        const char *name;
        bool withContext;
        bool show;
        bool destroyView;  // the view goes away while the call runs
        bool shown;
    };
    // A message needs both the flag and a view that is still alive when the answer comes; each of
    // the other rows takes away one of the two.
    const Case cases[] = {
        {"flag and live view", true, true, false, true},
        {"flag without view", false, true, false, false},
        {"live view without flag", true, false, false, false},
        {"view gone before the answer", true, true, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        messenger.messages.clear();
        auto view = std::make_unique<QObject>();
        QObject *context = c.withContext ? view.get() : nullptr;
        // The view dies at 5 ms and the failure arrives at 30 ms, so the wrapper holds a context
        // that was valid at the start and is gone at the end. The result must still carry the
        // error.
        if (c.destroyView) QTimer::singleShot(5ms, view.get(), [&view] { view.reset(); });
        const auto result = guarded(30ms, QStringLiteral("Exception: Code expired"), context, c.show);
        EXPECT_EQ(result.error, QStringLiteral("Code expired"));
        ASSERT_EQ(messenger.messages.size(), c.shown ? 1 : 0);
        if (c.shown) {
            EXPECT_EQ(messenger.messages[0].context.data(), view.get());
            EXPECT_EQ(messenger.messages[0].text, QStringLiteral("Code expired"));
        }
    }

    // The time-out text is shown the same way; a success shows nothing.
    messenger.messages.clear();
    QObject view;
    EXPECT_TRUE(guarded(0ms, {}, &view, true).ok);
    EXPECT_TRUE(messenger.messages.isEmpty());
    EXPECT_EQ(guarded(600ms, {}, &view, true).error, kTimeout);
    ASSERT_EQ(messenger.messages.size(), 1);
    EXPECT_EQ(messenger.messages[0].text, kTimeout);
}

TEST(MessengerTest, EachCallShowsItsTypeForItsTime) {
    // Copies the current timings and changes two of them. The two values differ, so a message that
    // took the wrong default would be noticed.
    test::ScopedTimings timings{Timings::current()};
    timings.timings().messengerShow = 2500ms;
    timings.timings().messengerInfoShow = 1500ms;
    test::RecordingMessenger messenger;
    QObject view;
    bool ran = false;
    // Fetched after the recorder exists, so this reference is the recorder.
    DornMessenger &m = DornMessenger::current();
    m.error(&view, QStringLiteral("e"));
    m.success(nullptr, QStringLiteral("s"));
    m.warning(&view, QStringLiteral("w"));
    m.warning(&view, QStringLiteral("w4"), 4000ms);
    m.info(nullptr, QStringLiteral("i"));
    MessengerAction undo{QStringLiteral("Undo"), [&ran] { ran = true; }};
    m.info(&view, QStringLiteral("i-action"), undo, 900ms);

    struct Expected {
        DornMessengerType type;
        std::chrono::milliseconds duration;
        bool hadContext;
        bool action;
    };
    // In the order of the calls above. Errors, successes and warnings default to 2500 ms and infos
    // to 1500 ms; a duration given by the caller wins, as with 4000 ms and 900 ms.
    const Expected expected[] = {
        {DornMessengerType::error, 2500ms, true, false},  {DornMessengerType::success, 2500ms, false, false},
        {DornMessengerType::warning, 2500ms, true, false}, {DornMessengerType::warning, 4000ms, true, false},
        {DornMessengerType::info, 1500ms, false, false},   {DornMessengerType::info, 900ms, true, true},
    };
    ASSERT_EQ(messenger.messages.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const auto &got = messenger.messages[static_cast<qsizetype>(i)];
        SCOPED_TRACE(got.text.toStdString());
        EXPECT_EQ(got.type, expected[i].type);
        EXPECT_EQ(got.duration, expected[i].duration);
        EXPECT_EQ(got.hadContext, expected[i].hadContext);
        EXPECT_EQ(got.action.has_value(), expected[i].action);
    }
    ASSERT_TRUE(messenger.messages.last().action);
    EXPECT_EQ(messenger.messages.last().action->label, QStringLiteral("Undo"));
    // Calling the recorded callback proves that the action was passed on whole and not just its
    // label.
    messenger.messages.last().action->callback();
    EXPECT_TRUE(ran);
    EXPECT_EQ(toString(DornMessengerType::warning), QStringLiteral("DornMessengerType.warning"));
}

// Uses no fixture and no recorder, so current() yields the fallback that writes to the log.
TEST(MessengerTest, WithoutAShellTheMessageBecomesALogLine) {
    test::LogCapture log;
    DornMessenger::current().error(nullptr, QStringLiteral("Code expired"));
    EXPECT_TRUE(log.contains(QStringLiteral("[DornMessenger] No context available to show message: Code expired")));
}

TEST_F(GuardedCallTest, LoadingEndsWhateverTheOutcome) {
    struct Case {
        const char *name;
        std::chrono::milliseconds delay;
        QString error;
        bool ok;
    };
    const Case cases[] = {
        {"success", 5ms, {}, true},
        {"failure", 5ms, QStringLiteral("Exception: Invalid code"), false},
        {"time-out", 600ms, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<bool> loading;
        auto call = answerAfter(c.delay, 3, c.error);
        auto setLoading = [&loading](bool on) { loading.append(on); };
        const auto result = test::runTask(runWithLoading(std::move(call), nullptr, setLoading, false));
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->ok, c.ok);
        // Exactly one true followed by one false. In the time-out row the false comes at the 300
        // ms limit, while the call runs on to 600 ms.
        EXPECT_EQ(loading, (QList<bool>{true, false}));
    }

    // Loading is on while the call runs, and the flag defaults to showing the failure.
    QList<bool> loading;
    QObject view;
    bool onDuringCall = false;
    auto call = [&]() -> QCoro::Task<int> {
        // Runs before the first suspension, so loading must already be on when the function is
        // started. A ready-made task couldn't show this, because it has begun before
        // runWithLoading sees it.
        onDuringCall = loading == QList<bool>{true};
        co_await QCoro::sleepFor(1ms);
        throw std::runtime_error("Exception: Invalid code");
    };
    messenger.messages.clear();
    // Leaves out the last argument; the single message counted below shows that the default is to
    // show the failure.
    auto result = test::runTask(runWithLoading(call, &view, [&loading](bool on) { loading.append(on); }));
    EXPECT_TRUE(onDuringCall);
    EXPECT_EQ(result->error, QStringLiteral("Invalid code"));
    EXPECT_EQ(loading, (QList<bool>{true, false}));
    ASSERT_EQ(messenger.messages.size(), 1);
}

TEST(GuardedCallInTheShell, AShownFailureFloatsAsAnErrorInTheCallersView) {
    test::ScopedTimings timings{0.01};
    QWidget root;
    root.resize(800, 600);
    auto *page = new QWidget(&root);
    // Marks the page as a place for messages. The button is passed as context, and the message
    // must end up in this page, its parent, not in the button or the root.
    page->setProperty(FloatingMessenger::hostProperty, true);
    page->setGeometry(0, 0, 800, 600);
    auto *button = new QPushButton(QStringLiteral("Verify"), page);
    root.show();
    FloatingMessenger messenger;
    messenger.setRootView(&root);
    DornMessenger::install(&messenger);

    auto call = answerAfter(5ms, 7, QStringLiteral("Exception: Code expired"));
    const auto result = test::runTask(runGuarded(std::move(call), button, true));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->error, QStringLiteral("Code expired"));
    // No event loop runs between here and the checks, so no timer can remove the message in
    // between.
    FloatingMessage *shown = messenger.currentMessage();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->parentWidget(), page);
    EXPECT_EQ(shown->message(), QStringLiteral("Code expired"));
    const MessageStyle error = messageStyleFor(DornMessengerType::error, MessengerScheme::light());
    EXPECT_EQ(shown->style().background, error.background);
    EXPECT_EQ(shown->style().glyph, error.glyph);
    // Takes the local messenger out before it is destroyed at the end of the scope.
    DornMessenger::install(nullptr);
}

}  // namespace
}  // namespace orvo
