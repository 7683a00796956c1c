/*
 * Builds the POST requests that reset a password or delete an account. A free function first turns
 * the descriptor and the arguments into a JSON body; post() then hands that body to the network
 * manager with a converter that accepts nothing but an object as "data". The two steps of an
 * action share one route and one body builder, and the "code" key alone tells them apart. A caller
 * therefore starts with the request without a code and repeats the details with the mailed code in
 * the second call.
 */
#include "app/service/api/auth_api.h"

#include "app/service/api/auth_records.h"

#include "app/service/requests/network_manager_json.h"
#include "app/service/core/outside_json.h"

#include <nlohmann/json.hpp>

namespace orvo {
namespace {
using Json = nlohmann::ordered_json;
}  // namespace

Json resetPasswordBody(const DescriptorValue &descriptor, const QString &email, const QString &password,
                       const std::optional<QString> &code) {
    const DescriptorFields d = DescriptorFields::of(descriptor);
    return ResetPasswordRequest{email, password, d.name, d.serial, d.system, code}.toJson();
}

Json deleteAccountBody(const DescriptorValue &descriptor, const std::optional<QString> &email,
                       const std::optional<QString> &username, const QString &password,
                       const std::optional<QString> &code) {
    const DescriptorFields d = DescriptorFields::of(descriptor);
    // The inner braces fill the LoginRequest base and must follow its member order; neighbouring
    // values share a type, so a swap would still compile and send a value under the wrong key.
    return DeleteAccountRequest{{email, username, password, d.name, d.serial, d.system}, code}.toJson();
}

// Not a coroutine: it returns the manager's task, and its locals end with the return. The options
// and the converter are therefore moved into the request, and the converter captures nothing.
QCoro::Task<ApiResponse<Json>> AuthApi::post(const QString &path, Json body) const {
    RequestOptions options;
    options.body = jsonBody(body);
    JsonConverter<Json> asObject = [](const Json &data) {
        if (!data.is_object()) throw FormatError(QStringLiteral("\"data\" is not a JSON object"));
        return data;
    };
    return network_.request<Json>(path, std::move(asObject), QStringLiteral("POST"), std::move(options));
}

QCoro::Task<ApiResponse<Json>> AuthApi::requestReset(const DescriptorValue &descriptor, const QString &email,
                                                     const QString &password) const {
    return post(QStringLiteral("/auth/reset"), resetPasswordBody(descriptor, email, password, std::nullopt));
}

QCoro::Task<ApiResponse<Json>> AuthApi::resetPassword(const DescriptorValue &descriptor, const QString &email,
                                                      const QString &password, const QString &code) const {
    return post(QStringLiteral("/auth/reset"), resetPasswordBody(descriptor, email, password, code));
}

QCoro::Task<ApiResponse<Json>> AuthApi::deleteAccount(const DescriptorValue &descriptor, const QString &email,
                                                      const QString &password, const QString &code) const {
    // This route takes an e-mail address alone, so the user name is nullopt and its key is left
    // out of the body.
    return post(QStringLiteral("/auth/delete"), deleteAccountBody(descriptor, email, std::nullopt, password, code));
}

QCoro::Task<ApiResponse<Json>> AuthApi::requestDeletion(const DescriptorValue &descriptor, const QString &password,
                                                        const std::optional<QString> &email,
                                                        const std::optional<QString> &username) const {
    return post(QStringLiteral("/auth/delete"),
                deleteAccountBody(descriptor, email, username, password, std::nullopt));
}

}  // namespace orvo
