#pragma once

// The typed side of NetworkManager::request; include it only from .cpp files.
#include "app/service/core/api_response_json.h"
#include "app/service/requests/network_manager.h"

namespace orvo {

template <typename T>
QCoro::Task<ApiResponse<T>> NetworkManager::request(QString path, JsonConverter<T> convert, QString method,
                                                    RequestOptions options) {
    auto typed = std::make_shared<std::optional<ApiResponse<T>>>();
    EnvelopeParser parse = [typed, convert = std::move(convert)](const nlohmann::ordered_json &object) {
        typed->reset();
        *typed = ApiResponse<T>::fromJson(object, convert);
        return (*typed)->code;
    };
    const Outcome outcome = co_await exchange(std::move(path), std::move(method), std::move(options), std::move(parse));
    if (outcome.parsed && *typed) co_return std::move(**typed);
    co_return ApiResponse<T>::failure(outcome.code, outcome.message);
}

}  // namespace orvo
