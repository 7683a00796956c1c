#pragma once

#include "app/service/core/shared_result.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <optional>

namespace orvo {

// The text of an error caught as an exception_ptr ("unknown error" when it carries none).
QString exceptionText(std::exception_ptr error);

namespace detail {
// Logs "[what] background task failed: <error>" as a warning.
void logDetachedFailure(const QString &what, std::exception_ptr error);

inline QCoro::Task<void> runDetached(QString what, QCoro::Task<void> task) {
    try {
        co_await std::move(task);
    } catch (...) {
        logDetachedFailure(what, std::current_exception());
    }
}

template <typename T>
QCoro::Task<void> runDetachedInto(QString what, QCoro::Task<T> task, SharedResult<T> result) {
    try {
        result.set(co_await std::move(task));
    } catch (...) {
        logDetachedFailure(what, std::current_exception());
        result.fail(std::current_exception());
    }
    // A task that ended without settling (it cannot, but be sure) must not strand waiters.
    result.release();
}
}  // namespace detail

// The one way to start work that nobody awaits. An exception inside an un-awaited
// coroutine would vanish and leave its waiters hanging; here it is caught and logged
// under `what` (a component name such as "ApiService").
inline void detached(const QString &what, QCoro::Task<void> task) {
    detail::runDetached(what, std::move(task));
}

// Same, and the outcome settles `result`: its value on success; on an exception the
// failure is logged and the waiters are released (they get nothing).
template <typename T>
void detached(const QString &what, QCoro::Task<T> task, SharedResult<T> result) {
    detail::runDetachedInto<T>(what, std::move(task), std::move(result));
}

namespace detail {
template <typename T>
QCoro::Task<void> runRaced(QCoro::Task<T> task, SharedResult<T> result,
                           std::shared_ptr<bool> abandoned, QString what) {
    try {
        result.set(co_await std::move(task));
    } catch (...) {
        // Nobody is left to hear the error once the waiter has given up.
        if (*abandoned) logDetachedFailure(what, std::current_exception());
        result.fail(std::current_exception());
    }
}
}  // namespace detail

// Awaits task for at most limit. Nothing when the limit passed first (the task keeps
// running to its end; a later failure is logged under `what`). An exception of the task
// within the limit reaches the caller.
template <typename T>
QCoro::Task<std::optional<T>> withTimeout(QCoro::Task<T> task, std::chrono::milliseconds limit,
                                          QString what = QStringLiteral("withTimeout")) {
    SharedResult<T> result;
    auto abandoned = std::make_shared<bool>(false);
    detail::runRaced<T>(std::move(task), result, abandoned, what);
    auto value = co_await result.wait(limit);
    if (!result.isSettled()) {
        *abandoned = true;
        co_return std::nullopt;
    }
    if (result.error()) std::rethrow_exception(result.error());
    co_return value;
}

// For tasks without a value: true when it ended within the limit.
QCoro::Task<bool> withTimeout(QCoro::Task<void> task, std::chrono::milliseconds limit,
                              QString what = QStringLiteral("withTimeout"));

}  // namespace orvo
