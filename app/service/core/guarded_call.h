#pragma once

#include "app/service/core/api_response.h"
#include "app/service/core/detached.h"
#include "app/service/core/timings.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <concepts>
#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

namespace orvo {

// The text of a guarded call that ran out of time.
QString guardedTimeoutText();

// The value of a successful guarded call that has none of its own.
struct Done {
    bool operator==(const Done &) const = default;
};

namespace detail {

template <typename Task>
struct GuardedTaskValue {
    static constexpr bool isTask = false;
};
template <typename T>
struct GuardedTaskValue<QCoro::Task<T>> {
    static constexpr bool isTask = true;
    // A call without a value succeeds with Done.
    using type = std::conditional_t<std::is_void_v<T>, Done, T>;
};

template <typename F>
concept TaskFactory = std::invocable<F &> && GuardedTaskValue<std::invoke_result_t<F &>>::isTask;

template <typename F>
using FactoryValue = typename GuardedTaskValue<std::invoke_result_t<F &>>::type;

// Shows the failure through the messenger when asked and the view is still there;
// a messenger that throws is logged, never passed on.
void reportGuardedFailure(const QPointer<QObject> &view, bool show, const QString &text);

QCoro::Task<Done> asMarker(QCoro::Task<void> task);

}  // namespace detail

// Awaits an account or screen call for at most Timings::guardedCall and turns every
// outcome into an ApiResult; it never throws. Running out of time gives
// guardedTimeoutText() (the call itself keeps running); any other error its user text.
// The failure is also shown with DornMessenger::error when showErrors is set and the
// context (a widget of the calling view) was given and still exists.
//
// Bind the task (or a lambda) to a named local before passing it inside a co_await:
// g++ 12 destroys temporaries of such calls twice.
template <typename T>
    requires(!std::is_void_v<T>)
QCoro::Task<ApiResult<T>> runGuarded(QCoro::Task<T> call, QObject *context = nullptr, bool showErrors = false) {
    const QPointer<QObject> view(context);
    const bool show = showErrors && context != nullptr;
    QString text;
    try {
        const auto limit = Timings::current().guardedCall;
        const QString what = QStringLiteral("runGuarded");
        auto value = co_await withTimeout<T>(std::move(call), limit, what);
        if (value) co_return ApiResult<T>::success(std::move(*value));
        text = guardedTimeoutText();
    } catch (...) {
        text = userErrorText(std::current_exception());
    }
    detail::reportGuardedFailure(view, show, text);
    co_return ApiResult<T>::failure(text);
}

// A call without a value: success carries Done.
inline QCoro::Task<ApiResult<Done>> runGuarded(QCoro::Task<void> call, QObject *context = nullptr,
                                                         bool showErrors = false) {
    auto marked = detail::asMarker(std::move(call));
    co_return co_await runGuarded<Done>(std::move(marked), context, showErrors);
}

// The same for a function that starts the call. The function is kept alive until the
// call has ended, so a capturing coroutine lambda may be passed; it is called once.
template <detail::TaskFactory F>
QCoro::Task<ApiResult<detail::FactoryValue<F>>> runGuarded(F start, QObject *context = nullptr,
                                                           bool showErrors = false) {
    using Value = detail::FactoryValue<F>;
    const QPointer<QObject> view(context);
    std::optional<std::invoke_result_t<F &>> task;
    try {
        task.emplace(std::invoke(start));
    } catch (...) {
        const QString text = userErrorText(std::current_exception());
        detail::reportGuardedFailure(view, showErrors && context != nullptr, text);
        co_return ApiResult<Value>::failure(text);
    }
    co_return co_await runGuarded(std::move(*task), context, showErrors);
}

// runGuarded with a loading indicator: setLoading(true) before the call and
// setLoading(false) after it, whatever the outcome.
template <typename Call>
auto runWithLoading(Call call, QObject *context, std::function<void(bool)> setLoading, bool showErrors = true)
    -> decltype(runGuarded(std::move(call), context, showErrors)) {
    if (setLoading) setLoading(true);
    try {
        auto result = co_await runGuarded(std::move(call), context, showErrors);
        if (setLoading) setLoading(false);
        co_return result;
    } catch (...) {
        // runGuarded does not throw; should anything else, loading still ends.
        if (setLoading) setLoading(false);
        throw;
    }
}

}  // namespace orvo
