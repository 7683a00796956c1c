// The facade's membership, configuration and server endpoints.

#include "app/service/facade/api_service.h"

#include "app/service/core/detached.h"
#include "app/service/api/member_api.h"
#include "app/service/requests/network_manager.h"
#include "app/service/facade/result_map.h"
#include "app/service/api/server_api.h"

#include <nlohmann/json.hpp>

namespace orvo {
namespace {

using Json = nlohmann::ordered_json;

// The request routine's state error, answered before a request that could only raise it:
// an exception carried up through these coroutines has been seen to arrive corrupted.
std::optional<QString> missingEndpoint(const NetworkManager &network) {
    if (network.hasEndpoint()) return std::nullopt;
    // The exception is built only for its text and never thrown. The temporary lives until the end
    // of the statement, long enough for fromUtf8 to copy what it points to.
    return QString::fromUtf8(NotInitializedError().what());
}

// The envelope carried this very code: the service said so itself.
bool cameFromService(const ResponseCapture &capture, int code) {
    // Without a JSON object as body there is no envelope to read, so the code can't be credited to
    // the service.
    if (!capture.body || !capture.body->is_object()) return false;
    const auto it = capture.body->find("code");
    // The type test comes before get, which would throw on a string. A body with "code": "403"
    // therefore doesn't count for 403. Comparing as qint64 keeps a very large number from being
    // cut down to a matching int.
    return it != capture.body->end() && it->is_number_integer() && it->get<qint64>() == code;
}

}  // namespace

// Gives the result map together with whether it settles the membership question. The error path
// leaves `definitive` at its initial value; only an answered request assigns it.
QCoro::Task<ApiService::MembershipAnswer> ApiService::fetchMembership() {
    MembershipAnswer answer;
    auto capture = std::make_shared<ResponseCapture>();
    std::optional<ApiResponse<Membership>> response;
    std::exception_ptr error;
    try {
        co_await restoreSession();
        pushTokenToNetwork();
        // With no endpoint nothing is thrown: `response` stays empty, and the check after the try
        // block turns that into the same 500 as a raised error.
        if (!missingEndpoint(network_)) {
            MemberApi api(network_);
            response = co_await api.getMembership(false, capture);
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (error || !response) {
        // A raised error supplies the text if there is one; otherwise the endpoint is asked about
        // again to get the reason.
        const QString text = error ? exceptionText(error) : missingEndpoint(network_).value_or(QString());
        answer.result = shareJson(resultMap(500, QStringLiteral("Failed to get membership info: ") + text, nullptr));
        co_return answer;
    }
    if (response->code == 0 && response->data) {
        answer.result = shareJson(resultMap(0, QStringLiteral("Membership info retrieved"), response->data->toJson()));
        answer.definitive = true;
        co_return answer;
    }
    // Reached by a non-zero code and by code 0 without data. For example, a 403 whose body also
    // says 403 is definitive, but a 403 with no such body is not, and neither is a rate-limited
    // answer.
    answer.result = shareJson(
        resultMap(response->code, messageOr(response->message, QStringLiteral("Failed to get membership info")), nullptr));
    // A success without data is the service's word too; a rate limit is not a verdict.
    answer.definitive = response->code == 0 ||
                        (cameFromService(*capture, response->code) && !isRateLimited(response->code, response->message));
    co_return answer;
}

QCoro::Task<Json> ApiService::getMembership() {
    const MembershipAnswer answer = co_await fetchMembership();
    // Copies the map out and drops the definitive flag. The dereference relies on each path of
    // fetchMembership having set `result`.
    co_return *answer.result;
}

QCoro::Task<Json> ApiService::getServers() {
    // These answers carry "status" and "servers" in place of "data". On failure "servers" is null,
    // on success an array, so the two stay distinguishable even when the list is empty.
    const auto failed = [](int code, const QString &message) {
        return Json{{"status", "error"}, {"code", code}, {"message", message.toStdString()}, {"servers", nullptr}};
    };
    std::exception_ptr error;
    try {
        co_await restoreSession();
        pushTokenToNetwork();
        if (const auto missing = missingEndpoint(network_)) {
            co_return failed(500, QStringLiteral("Failed to get servers: ") + *missing);
        }
        ServerApi api(network_);
        const ApiResponse<std::vector<ServerEntry>> response = co_await api.list();
        if (response.code != 0) {
            co_return failed(response.code, messageOr(response.message, QStringLiteral("Failed to get servers")));
        }
        // Starts as an array so that a success without data gives [] and not null.
        Json servers = Json::array();
        if (response.data) {
            for (const ServerEntry &server : *response.data) servers.push_back(server.toJson());
        }
        co_return Json{{"status", "success"},
                       {"code", 0},
                       {"message", "Servers retrieved successfully"},
                       {"servers", std::move(servers)}};
    } catch (...) {
        error = std::current_exception();
    }
    co_return failed(500, QStringLiteral("Failed to get servers: ") + exceptionText(error));
}

}  // namespace orvo
