#pragma once

// The operation pattern of the account state holder, for the .cpp files of its features.

#include "app/service/holder/api_provider.h"
#include "app/service/core/guarded_call.h"

#include <optional>

namespace orvo {

// Runs one service call the holder's way: with the busy state (setLoading) when
// showBusy, else plainly guarded; both with the 30 s limit and no error display. A
// failure leaves its text in errorMessage and tells the listeners. The value, or none
// when the guard failed. Bind the task to a named local before passing it inside a
// co_await.
template <typename T>
QCoro::Task<std::optional<T>> runOperation(ApiProvider &provider, QCoro::Task<T> call, bool showBusy = true) {
    ApiResult<T> result;
    if (showBusy) {
        std::function<void(bool)> loading = [&provider](bool on) { provider.setLoading(on); };
        result = co_await runWithLoading(std::move(call), nullptr, loading, false);
    } else {
        result = co_await runGuarded(std::move(call), nullptr, false);
    }
    if (!result.ok) {
        provider.setErrorMessage(result.error);
        co_return std::nullopt;
    }
    co_return std::move(result.value);
}

}  // namespace orvo
