// The facade's sign-in, registration and guest account.

#include "app/service/facade/api_service.h"

#include "app/service/api/auth_api.h"
#include "app/service/api/auth_records.h"
#include "app/service/core/detached.h"
#include "app/service/requests/network_manager.h"
#include "app/service/facade/result_map.h"
#include "app/service/storage/session_store.h"
#include "app/service/api/user_profile.h"

#include <QtCore/QDebug>

#include <nlohmann/json.hpp>

namespace orvo {
namespace {

using Json = nlohmann::ordered_json;

const QString kNoProfile = QStringLiteral("Failed to retrieve user profile");

// Keeps the session check and the guest flow away while a sign-in runs, on every way out.
struct SignInFlow {
    explicit SignInFlow(ApiService &service) : service(service) { service.beginAuthFlow(); }
    ~SignInFlow() { service.endAuthFlow(); }
    SignInFlow(const SignInFlow &) = delete;
    SignInFlow &operator=(const SignInFlow &) = delete;
    ApiService &service;
};

// An answer without data.
Json bare(int code, const QString &message) { return resultMap(code, message, Json(nullptr)); }

Json sessionData(const ApiService &service) {
    const std::optional<QString> &token = service.token();
    return Json{{"token", token ? Json(token->toStdString()) : Json(nullptr)}, {"user", orNull(service.userMap())}};
}

// A profile answer without a profile; a success code without one says nothing useful.
Json noProfile(const ApiResponse<UserProfile> &profile) {
    if (profile.code == 0) return bare(500, kNoProfile);
    return bare(profile.code, messageOr(profile.message, kNoProfile));
}

// The guest flow's answer when another session exists or came into being.
Json standDown(const ApiService &service, const QString &message) {
    Json r = Json::object();
    r["code"] = 0;
    r["guarded"] = true;
    r["message"] = message.toStdString();
    r["data"] = sessionData(service);
    return r;
}

// The session the profile describes becomes the live one and is stored.
QCoro::Task<void> holdProfile(ApiService &service, const UserProfile &profile) {
    service.setUserMap(shareJson(profile.toJson()));
    service.setDeviceId(profile.device ? std::optional<QString>(profile.device->id) : std::nullopt);
    co_await service.saveSession();
    service.publishUser();
}

// A token that did not become a session is not kept: the session held before the flow
// (none, or the one still stored) stays as it was.
void dropUnusedToken(ApiService &service, const QString &unused, const std::optional<QString> &previousToken,
                     const std::optional<QString> &previousDevice) {
    if (service.token() != unused) return;
    service.setToken(previousToken);
    service.setDeviceId(previousDevice);
    service.pushTokenToNetwork();
}

// The sign-in's second half: the service's token, then the profile. Only a session with
// its profile is held and stored; any failure leaves the session as it was before.
QCoro::Task<Json> adoptToken(ApiService &service, QString token, std::optional<QString> previousToken,
                             std::optional<QString> previousDevice, QString successMessage, QString errorMessage) {
    service.setToken(token);
    service.pushTokenToNetwork();
    std::optional<ApiResponse<UserProfile>> profile;
    try {
        UserApi api(service.network());
        profile = co_await api.getProfile(false);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[ApiService] Profile not loaded after sign-in: ") +
                                    exceptionText(std::current_exception());
        dropUnusedToken(service, token, previousToken, previousDevice);
        co_return bare(500, errorMessage);
    }
    if (profile->code != 0 || !profile->data) {
        dropUnusedToken(service, token, previousToken, previousDevice);
        co_return noProfile(*profile);
    }
    co_await holdProfile(service, *profile->data);
    co_return resultMap(0, successMessage, sessionData(service));
}

}  // namespace

QCoro::Task<Json> ApiService::registerAccount(std::optional<QString> email, std::optional<QString> password,
                                              std::optional<QString> code, std::optional<QString> referrer,
                                              std::optional<QString> username) {
    const SignInFlow flow(*this);
    // A registration names either an e-mail address or a user name.
    if (username) email.reset();
    const std::optional<QString> previousToken = token_;
    const std::optional<QString> previousDevice = deviceId_;
    std::optional<ApiResponse<AuthResult>> reply;
    try {
        const AuthApi api(network_);
        const JsonValue descriptor = deviceDescriptor_;
        reply = co_await api.registerAccount(descriptor, email, password, referrer, username, code);
    } catch (...) {
        co_return bare(500, QStringLiteral("Registration error: ") + exceptionText(std::current_exception()));
    }
    // The service mails a code by refusing a registration that has none.
    if (reply->code == 401 && !code && reply->message.toLower().contains(QStringLiteral("verification required"))) {
        co_return bare(0, QStringLiteral("Verification code sent"));
    }
    if (reply->code == 0 && reply->data && !reply->data->token.isEmpty()) {
        const QString done = QStringLiteral("Registration successful");
        const QString failed = QStringLiteral("Failed to retrieve user profile after registration");
        co_return co_await adoptToken(*this, reply->data->token, previousToken, previousDevice, done, failed);
    }
    // A registration with its code that brings no session has not signed anybody in.
    if (reply->code == 0 && code) co_return bare(500, QStringLiteral("Registration failed"));
    co_return bare(reply->code, messageOr(reply->message, QStringLiteral("Registration failed")));
}

QCoro::Task<Json> ApiService::login(QString identifier, QString password) {
    const SignInFlow flow(*this);
    const QString trimmed = identifier.trimmed();
    std::optional<QString> email;
    std::optional<QString> username;
    if (trimmed.contains(QLatin1Char('@'))) {
        email = trimmed;
    } else {
        username = trimmed;
    }
    const std::optional<QString> previousToken = token_;
    const std::optional<QString> previousDevice = deviceId_;
    std::optional<ApiResponse<AuthResult>> reply;
    try {
        const AuthApi api(network_);
        const JsonValue descriptor = deviceDescriptor_;
        reply = co_await api.login(descriptor, email, password, username);
    } catch (...) {
        co_return bare(500, QStringLiteral("Login error: ") + exceptionText(std::current_exception()));
    }
    if (reply->code != 0) co_return bare(reply->code, messageOr(reply->message, QStringLiteral("Login failed")));
    // An answer without a token is no session, whatever its code says.
    if (!reply->data || reply->data->token.isEmpty()) co_return bare(500, QStringLiteral("Login failed"));
    const QString done = QStringLiteral("Login successful");
    const QString failed = QStringLiteral("Failed to retrieve user profile after login");
    co_return co_await adoptToken(*this, reply->data->token, previousToken, previousDevice, done, failed);
}

QCoro::Task<Json> ApiService::createGuestSession() {
    if (token_ || authFlowCount_ > 0) {
        co_return standDown(*this, QStringLiteral("Session already exists or is being established"));
    }
    const std::optional<QString> seen = token_;
    std::optional<ApiResponse<AuthResult>> reply;
    try {
        const AuthApi api(network_);
        const JsonValue descriptor = deviceDescriptor_ ? deviceDescriptor_ : shareJson(Json::object());
        reply = co_await api.registerGuest(descriptor);
    } catch (...) {
        const QString text = exceptionText(std::current_exception());
        qWarning().noquote() << QStringLiteral("[ApiService] Guest registration error: ") + text;
        co_return bare(500, QStringLiteral("Guest registration error: ") + text);
    }
    if (!((!userMap_ || !token_) && authFlowCount_ == 0 && token_ == seen)) {
        co_return standDown(*this, QStringLiteral("Session established during guest registration"));
    }
    if (reply->code != 0) {
        co_return bare(reply->code, messageOr(reply->message, QStringLiteral("Guest registration failed")));
    }
    if (!reply->data || reply->data->token.isEmpty()) {
        co_return bare(500, QStringLiteral("Guest registration failed"));
    }

    const QString guestToken = reply->data->token;
    token_ = guestToken;
    pushTokenToNetwork();
    std::optional<ApiResponse<UserProfile>> profile;
    std::exception_ptr profileError;
    try {
        profile = co_await userApi_->getProfile(false);
    } catch (...) {
        profileError = std::current_exception();
    }
    if (profileError) {
        qWarning().noquote() << QStringLiteral("[ApiService] Failed to get profile after guest registration: ") +
                                    exceptionText(profileError);
        // Only the guest's own token is removed; a sign-in may have replaced it meanwhile.
        if (token_ == guestToken) {
            token_.reset();
            deviceId_.reset();
            pushTokenToNetwork();
            co_await clearStoredSession();
        }
        co_return bare(500, QStringLiteral("Failed to retrieve user profile after guest registration"));
    }
    if (token_ != guestToken || authFlowCount_ > 0) {
        co_return standDown(*this, QStringLiteral("Session replaced during guest bootstrap"));
    }
    if (profile->code != 0 || !profile->data) {
        dropUnusedToken(*this, guestToken, seen, std::nullopt);
        co_return noProfile(*profile);
    }
    co_await holdProfile(*this, *profile->data);
    qInfo().noquote() << "[ApiService] Guest account created successfully";
    co_return resultMap(0, QStringLiteral("Guest account created"), sessionData(*this));
}

QCoro::Task<void> ApiService::forgetAccountData() {
    membership_.reset();
    bonusStatus_.reset();
    bonusStatusTimeMs_.reset();
    devices_.clear();
    deviceLimit_.reset();
    clearReferralEnvelopes();
    authDataLoaded_ = false;
    freshSinceMs_.reset();
    publishDevices();
    if (auto store = sessionStore_) {
        co_await store->remove(SessionStore::kUserDevices);
        co_await store->remove(SessionStore::kUserBonusStatus);
    }
}

}  // namespace orvo
