#pragma once

#include "app/service/discovery/discovery_state.h"

#include <QtCore/QString>

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>

namespace orvo {

// Bodies of POST /auth/register and POST /auth/login. The descriptor's "name", "serial"
// and "system" are always sent ("" when missing); the other keys only when given. Keys
// are written in the order the service reads them.
struct RegisterRequest {
    std::optional<QString> email;
    std::optional<QString> username;
    std::optional<QString> password;
    QString name;
    QString serial;
    QString system;
    std::optional<QString> code;      // the mailed verification code
    std::optional<QString> referrer;  // the inviting user's referral code

    nlohmann::ordered_json toJson() const;
};

struct LoginRequest {
    std::optional<QString> email;
    std::optional<QString> username;
    QString password;
    QString name;
    QString serial;
    QString system;

    nlohmann::ordered_json toJson() const;
};

// Body of POST /auth/reset: without a code the service mails one, with it the password
// is replaced.
struct ResetPasswordRequest {
    QString email;
    QString password;  // the new password
    QString name;
    QString serial;
    QString system;
    std::optional<QString> code;

    nlohmann::ordered_json toJson() const;
};

// Body of POST /auth/delete: a login's body, where an e-mail account sends its address
// (and, second, the mailed code) and a user-name account its user name.
struct DeleteAccountRequest : LoginRequest {
    std::optional<QString> code;

    nlohmann::ordered_json toJson() const;
};

// The descriptor fields a body carries, from a descriptor map (none gives "" for all
// three; a field that is not a text is sent in its JSON text form).
struct DescriptorFields {
    QString name, serial, system;
    static DescriptorFields of(const std::shared_ptr<const nlohmann::ordered_json> &descriptor);
};

// The "data" of a register, guest or login answer.
struct AuthResult {
    QString id;     // "" when absent; a number is taken in its decimal text
    QString token;  // "" when absent

    // Throws FormatError for data that is not an object or values of the wrong type.
    static AuthResult fromJson(const nlohmann::ordered_json &json);
    nlohmann::ordered_json toJson() const;
};

// For nlohmann's get<T>() (ApiResponse<T> reads "data" through it without a converter).
void from_json(const nlohmann::ordered_json &json, AuthResult &result);

// The six texts the sign-in shows when no endpoint is reachable, one per failure reason.
struct DiscoveryErrorTexts {
    QString noNetwork;
    QString cloudflareBlocked;
    QString bitlyBlocked;
    QString githubBlocked;
    QString serverUnreachable;
    QString unknown;

    const QString &forReason(DiscoveryFailureReason reason) const;
    // The English texts, each ending with the support address.
    static DiscoveryErrorTexts english(const QString &supportEmail);
};

// What the sign-in screen hands to ApiProvider::login. Texts left out fall back to the
// English ones (the reason texts with the configured support address).
struct LoginOptions {
    bool flag = false;  // accepted for the callers' sake; changes nothing
    std::optional<QString> fallbackText;
    std::optional<QString> discoveringText;
    std::optional<DiscoveryErrorTexts> reasonTexts;
};

}  // namespace orvo
