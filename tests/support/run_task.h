#pragma once

#include <QtCore/QDebug>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

namespace orvo::test {

namespace detail {
template <typename T>
struct TaskRun {
    QEventLoop *loop = nullptr;
    bool done = false;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
};

template <typename T>
QCoro::Task<void> drive(QCoro::Task<T> task, std::shared_ptr<TaskRun<T>> run) {
    if constexpr (std::is_void_v<T>) {
        co_await std::move(task);
        run->value = true;
    } else {
        run->value = co_await std::move(task);
    }
    run->done = true;
    if (run->loop) run->loop->quit();
}
}  // namespace detail

// Runs a task to completion on a local event loop. Returns nothing when the time
// limit passes first (the task keeps its frame and may still finish later).
template <typename T>
auto runTask(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto run = std::make_shared<detail::TaskRun<T>>();
    QEventLoop loop;
    run->loop = &loop;
    auto driver = detail::drive<T>(std::move(task), run);
    if (!run->done) {
        QTimer::singleShot(limit, &loop, &QEventLoop::quit);
        loop.exec();
    }
    run->loop = nullptr;
    if constexpr (std::is_void_v<T>)
        return run->done;
    else
        return run->done ? std::move(run->value) : std::optional<T>{};
}

namespace detail {
template <typename F>
QCoro::Task<void> invokeKept(std::shared_ptr<F> body) {
    try {
        co_await (*body)();
    } catch (const std::exception &e) {
        qWarning("spawned test coroutine failed: %s", e.what());
    } catch (...) {
        qWarning("spawned test coroutine failed");
    }
}
}  // namespace detail

// Starts a coroutine lambda that nobody awaits. The lambda object is kept alive until
// its coroutine ends: a capturing lambda's coroutine reads its captures through the
// lambda object, which a plain `[&]() -> Task { ... }()` destroys at once.
template <typename F>
void spawn(F body) {
    detail::invokeKept(std::make_shared<F>(std::move(body)));
}

// Spins the event loop until the condition holds or the limit passes.
template <typename Pred>
bool waitUntil(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (pred()) loop.quit();
    });
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    if (pred()) return true;
    poll.start();
    loop.exec();
    return pred();
}

// Spins the event loop for the time, so queued deliveries (events, completions, late
// resumptions) arrive.
inline void settle(std::chrono::milliseconds time) {
    waitUntil([] { return false; }, time);
}

}  // namespace orvo::test
