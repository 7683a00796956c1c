// The authentication routes of sign-in, registration and the guest account.

#include "app/service/api/auth_api.h"

#include "app/service/api/auth_records.h"
#include "app/service/requests/network_manager_json.h"

#include <nlohmann/json.hpp>

namespace orvo {
namespace {

using Json = nlohmann::ordered_json;

// Shared by the three calls below. AuthResult::fromJson refuses "data" that is not an object, but
// an object without "id" or "token" passes with empty texts. The retry argument has no default, so
// each caller has to decide whether its request may be repeated.
QCoro::Task<ApiResponse<AuthResult>> postAuth(NetworkManager &network, QString path, const Json &body,
                                              bool retry) {
    RequestOptions options;
    options.body = jsonBody(body);
    options.retry = retry;
    JsonConverter<AuthResult> convert = [](const Json &data) { return AuthResult::fromJson(data); };
    return network.request<AuthResult>(std::move(path), std::move(convert), QStringLiteral("POST"),
                                       std::move(options));
}

}  // namespace

QCoro::Task<ApiResponse<AuthResult>> AuthApi::registerAccount(const DescriptorValue &descriptor,
                                                              const std::optional<QString> &email,
                                                              const std::optional<QString> &password,
                                                              const std::optional<QString> &referrer,
                                                              const std::optional<QString> &username,
                                                              const std::optional<QString> &code) const {
    const DescriptorFields device = DescriptorFields::of(descriptor);
    // The values go in by position: RegisterRequest has the user name before the password and the
    // referrer last, while this method takes the referrer before the user name. Several neighbours
    // share a type, so a wrong order would compile unnoticed.
    RegisterRequest request{email, username, password, device.name, device.serial, device.system, code, referrer};
    return postAuth(network_, QStringLiteral("/auth/register"), request.toJson(), false);
}

QCoro::Task<ApiResponse<AuthResult>> AuthApi::registerGuest(const DescriptorValue &descriptor) const {
    const DescriptorFields device = DescriptorFields::of(descriptor);
    // The optional members stay nullopt and toJson leaves their keys out, which is how the same
    // record yields a body with the three device fields alone.
    RegisterRequest request;
    request.name = device.name;
    request.serial = device.serial;
    request.system = device.system;
    return postAuth(network_, QStringLiteral("/auth/register"), request.toJson(), true);
}

QCoro::Task<ApiResponse<AuthResult>> AuthApi::login(const DescriptorValue &descriptor,
                                                    const std::optional<QString> &email, const QString &password,
                                                    const std::optional<QString> &username) const {
    const DescriptorFields device = DescriptorFields::of(descriptor);
    // With a user name and no e-mail the body becomes "username", "password", "name", "serial",
    // "system"; nothing is sent in place of the missing e-mail.
    LoginRequest request{email, username, password, device.name, device.serial, device.system};
    return postAuth(network_, QStringLiteral("/auth/login"), request.toJson(), true);
}

}  // namespace orvo
