/*
 * Exercises the pieces that the service code uses to share one asynchronous result, run work
 * without an awaiter, bound a wait in time, and control clocks and durations. Short coroutines
 * made here produce a value or an exception after a delay. SharedResult passes one outcome to its
 * waiters, detached() settles it from a task or logs the failure, and withTimeout() limits how
 * long a caller waits. The delays need a running event loop, so the tests wait for a condition
 * instead of checking straight after the trigger.
 */
#include "app/service/core/clock.h"
#include "app/service/core/detached.h"
#include "app/service/core/shared_result.h"
#include "app/service/core/timings.h"
#include "tests/support/log_capture.h"
#include "tests/support/run_task.h"
#include "tests/support/scoped_timings.h"

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace std::chrono_literals;

namespace orvo {
namespace {

QCoro::Task<int> valueAfter(std::chrono::milliseconds delay, int value) {
    co_await QCoro::sleepFor(delay);
    co_return value;
}

// The throw comes after a suspension, so it surfaces through the task and not at the call.
QCoro::Task<int> throwAfter(std::chrono::milliseconds delay) {
    co_await QCoro::sleepFor(delay);
    throw std::runtime_error("boom in the background");
}

QCoro::Task<std::optional<int>> waitOn(SharedResult<int> result, std::optional<std::chrono::milliseconds> limit = {}) {
    co_return co_await result.wait(limit);
}

TEST(SharedResultTest, EveryWaiterGetsTheOneValueAlsoAfterItSettled) {
    SharedResult<int> result;
    std::vector<std::optional<int>> seen;
    // collect is a named local because its captures live in the closure, not in the coroutine
    // frame; a temporary closure would be gone when a suspended waiter resumes and writes to seen.
    auto collect = [&](SharedResult<int> r) -> QCoro::Task<void> { seen.push_back(co_await r.wait()); };
    collect(result);
    collect(result);
    collect(result);
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(result.set(7));
    EXPECT_FALSE(result.set(8));  // the first settle wins
    ASSERT_TRUE(test::waitUntil([&] { return seen.size() == 3; }));
    for (const auto &v : seen) EXPECT_EQ(v, 7);
    // A late waiter does not suspend at all.
    EXPECT_EQ(test::runTask(waitOn(result)).value(), 7);
}

TEST(SharedResultTest, WaitWithALimitGivesNothingWhenItPassesAndStaysUsable) {
    SharedResult<int> result;
    EXPECT_EQ(test::runTask(waitOn(result, 20ms)).value(), std::nullopt);
    // The timer sets a copy of the result. Copies share one state, so the second wait sees the 3,
    // and the earlier time-out has not closed it.
    QTimer::singleShot(10, [result]() mutable { result.set(3); });
    EXPECT_EQ(test::runTask(waitOn(result, 5s)).value(), 3);
}

TEST(SharedResultTest, ReleaseResumesWaitersWithNothing) {
    SharedResult<int> result;
    // The outer optional says whether the waiter has resumed, the inner one what it received.
    std::optional<std::optional<int>> seen;
    auto collect = [&](SharedResult<int> r) -> QCoro::Task<void> { seen = co_await r.wait(); };
    collect(result);
    result.release();
    ASSERT_TRUE(test::waitUntil([&] { return seen.has_value(); }));
    EXPECT_EQ(*seen, std::nullopt);
}

TEST(DetachedTest, AThrowingTaskIsLoggedAndItsWaitersAreReleased) {
    test::LogCapture log;
    SharedResult<int> result;
    std::vector<std::optional<int>> seen;
    auto collect = [&](SharedResult<int> r) -> QCoro::Task<void> { seen.push_back(co_await r.wait()); };
    collect(result);
    collect(result);
    detached(QStringLiteral("ApiService"), throwAfter(5ms), result);
    ASSERT_TRUE(test::waitUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen[0], std::nullopt);
    EXPECT_EQ(seen[1], std::nullopt);
    EXPECT_TRUE(result.error());
    EXPECT_TRUE(log.contains(QStringLiteral("[ApiService] background task failed: boom in the background")))
        << log.all().toStdString();
}

TEST(DetachedTest, AVoidTaskThatThrowsIsLogged) {
    test::LogCapture log;
    bool ran = false;
    auto work = [&]() -> QCoro::Task<void> {
        co_await QCoro::sleepFor(1ms);
        ran = true;
        throw std::logic_error("late failure");
    };
    detached(QStringLiteral("Worker"), work());
    ASSERT_TRUE(test::waitUntil([&] { return log.contains(QStringLiteral("late failure")); }));
    EXPECT_TRUE(ran);
    EXPECT_TRUE(log.contains(QStringLiteral("[Worker] background task failed")));
}

TEST(DetachedTest, ASuccessfulTaskSettlesItsResult) {
    SharedResult<int> result;
    detached(QStringLiteral("Worker"), valueAfter(1ms, 42), result);
    EXPECT_EQ(test::runTask(waitOn(result)).value(), 42);
}

TEST(WithTimeoutTest, ValueTimeOutAndErrorReachTheCaller) {
    EXPECT_EQ(test::runTask(withTimeout(valueAfter(1ms, 5), 5s)).value(), 5);

    // The caller gives up; the task itself still runs to its end.
    auto finished = std::make_shared<bool>(false);
    // Takes finished as a parameter so that the coroutine frame holds its own pointer and the flag
    // stays valid after the caller has given up at 10 ms of the 100 ms.
    auto slow = [](std::shared_ptr<bool> finished) -> QCoro::Task<int> {
        co_await QCoro::sleepFor(100ms);
        *finished = true;
        co_return 5;
    };
    EXPECT_EQ(test::runTask(withTimeout(slow(finished), 10ms)).value(), std::nullopt);
    EXPECT_FALSE(*finished);
    EXPECT_TRUE(test::waitUntil([&] { return *finished; }));

    auto guarded = []() -> QCoro::Task<QString> {
        try {
            // A failure inside the limit is rethrown at the co_await; the empty QString below is
            // reached only if nothing is thrown.
            co_await withTimeout(throwAfter(1ms), 5s);
        } catch (const std::exception &e) {
            co_return QString::fromUtf8(e.what());
        }
        co_return QString();
    };
    EXPECT_EQ(test::runTask(guarded()).value(), QStringLiteral("boom in the background"));
}

TEST(WithTimeoutTest, AFailureAfterTheCallerGaveUpIsLogged) {
    test::LogCapture log;
    // The caller leaves after 1 ms and the throw comes at about 30 ms, when nobody is left to
    // catch it, so it must show up in the log under the given label.
    EXPECT_EQ(test::runTask(withTimeout(throwAfter(30ms), 1ms, QStringLiteral("Late"))).value(), std::nullopt);
    EXPECT_TRUE(test::waitUntil([&] { return log.contains(QStringLiteral("[Late] background task failed")); }));
}

TEST(ClockTest, OffsetMovesWallAndMonotonicClocksTogether) {
    test::ScopedClockOffset offset;
    const qint64 wall = Clock::nowMs();
    const qint64 mono = Clock::monotonicMs();
    offset.advance(24h);
    // 24 * 3600 * 1000 is 86400000 ms. The lower bound proves the jump; the 5000 ms above it leave
    // room for time that really passes during the test.
    EXPECT_GE(Clock::nowMs() - wall, 24 * 3600 * 1000);
    EXPECT_LT(Clock::nowMs() - wall, 24 * 3600 * 1000 + 5000);
    EXPECT_GE(Clock::monotonicMs() - mono, 24 * 3600 * 1000);
    EXPECT_GE(Clock::now().toMSecsSinceEpoch(), wall + 24 * 3600 * 1000);
}

TEST(TimingsTest, ScaledShortensEveryDurationAndRestores) {
    const Timings real;
    {
        test::ScopedTimings scoped(0.01);
        // The request limit goes from 30 s to 30000 ms * 0.01 = 300 ms. Leaving the block ends the
        // scope and must bring back the unscaled values held in real.
        EXPECT_EQ(Timings::current().request, 300ms);
        EXPECT_EQ(Timings::current().httpConnect, 100ms);
        EXPECT_EQ(Timings::current().statusResubscribe, 3ms);
        EXPECT_EQ(Timings::current().scaled(0.0).tapDebounce, 1ms);  // never zero
    }
    EXPECT_EQ(Timings::current().request, real.request);
    EXPECT_EQ(real.request, 30s);
    EXPECT_EQ(real.httpIdle, 45s);
}

}  // namespace
}  // namespace orvo
