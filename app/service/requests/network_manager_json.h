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

// The options of a call made in the signed-in user's session, sending `body` when given.
inline RequestOptions sessionOptions(const std::optional<nlohmann::ordered_json> &body = std::nullopt) {
    RequestOptions options;
    options.authRequired = true;
    if (body) options.body = jsonBody(*body);
    return options;
}

// A call whose "data" is one record, read by the record's own T::fromJson.
template <typename T>
QCoro::Task<ApiResponse<T>> requestRecord(NetworkManager &network, QString path, QString method,
                                          RequestOptions options) {
    JsonConverter<T> convert = [](const nlohmann::ordered_json &data) { return T::fromJson(data); };
    return network.request<T>(std::move(path), std::move(convert), std::move(method), std::move(options));
}

}  // namespace orvo
