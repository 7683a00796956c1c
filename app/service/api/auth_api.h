#pragma once

#include "app/service/core/api_response.h"

#include <QtCore/QString>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace orvo {

class NetworkManager;
struct AuthResult;  // auth_records.h

// {"name", "serial", "system"} of the device that authenticates, or none.
using DescriptorValue = std::shared_ptr<const nlohmann::ordered_json>;

// Bodies of the authentication routes, with the keys in the order the service reads
// them. Descriptor fields missing from the descriptor are sent as "".
nlohmann::ordered_json resetPasswordBody(const DescriptorValue &descriptor, const QString &email,
                                         const QString &password, const std::optional<QString> &code);
nlohmann::ordered_json deleteAccountBody(const DescriptorValue &descriptor, const std::optional<QString> &email,
                                         const std::optional<QString> &username, const QString &password,
                                         const std::optional<QString> &code);

// The authentication routes. Holds nothing but the manager; no call sends the session
// (no Authorization header), and each answers "data" as an object.
class AuthApi {
public:
    explicit AuthApi(NetworkManager &network) : network_(network) {}

    // POST "/auth/reset" without a code: the service mails one.
    QCoro::Task<ApiResponse<nlohmann::ordered_json>> requestReset(const DescriptorValue &descriptor,
                                                                  const QString &email,
                                                                  const QString &password) const;
    // POST "/auth/reset" with the mailed code.
    QCoro::Task<ApiResponse<nlohmann::ordered_json>> resetPassword(const DescriptorValue &descriptor,
                                                                   const QString &email, const QString &password,
                                                                   const QString &code) const;
    // POST "/auth/delete" with the mailed code.
    QCoro::Task<ApiResponse<nlohmann::ordered_json>> deleteAccount(const DescriptorValue &descriptor,
                                                                   const QString &email, const QString &password,
                                                                   const QString &code) const;
    // POST "/auth/delete" without a code, with whichever of e-mail and user name is given.
    QCoro::Task<ApiResponse<nlohmann::ordered_json>> requestDeletion(const DescriptorValue &descriptor,
                                                                     const QString &password,
                                                                     const std::optional<QString> &email,
                                                                     const std::optional<QString> &username) const;

    // Sign-in, registration and the guest account (auth_api_signin.cpp). Registration
    // is never sent twice by the routine: a retry could create a second account.
    QCoro::Task<ApiResponse<AuthResult>> registerAccount(const DescriptorValue &descriptor,
                                                         const std::optional<QString> &email,
                                                         const std::optional<QString> &password,
                                                         const std::optional<QString> &referrer,
                                                         const std::optional<QString> &username,
                                                         const std::optional<QString> &code) const;
    // The body is exactly {"name", "serial", "system"}.
    QCoro::Task<ApiResponse<AuthResult>> registerGuest(const DescriptorValue &descriptor) const;
    QCoro::Task<ApiResponse<AuthResult>> login(const DescriptorValue &descriptor, const std::optional<QString> &email,
                                               const QString &password,
                                               const std::optional<QString> &username) const;

private:
    QCoro::Task<ApiResponse<nlohmann::ordered_json>> post(const QString &path, nlohmann::ordered_json body) const;

    NetworkManager &network_;
};

}  // namespace orvo
