// The facade's ends of a session and of passwords: password reset, sign-out and account
// deletion.

#include "app/service/facade/api_service.h"

#include "app/service/api/auth_api.h"
#include "app/service/core/detached.h"
#include "app/service/api/device_api.h"
#include "app/service/requests/network_manager.h"
#include "app/service/facade/result_map.h"
#include "app/service/storage/session_store.h"
#include "app/service/core/timings.h"
#include "app/service/api/user_profile.h"

#include <QtCore/QDebug>

#include <nlohmann/json.hpp>

namespace orvo {
namespace {

using Json = nlohmann::ordered_json;

// Keeps the session check away while a sign-in flow runs, on every way out.
struct AuthFlow {
    // Held as a local in a coroutine, this object lives in the coroutine's frame, so the flow
    // stays open across each co_await and closes when the body returns or an exception leaves it.
    explicit AuthFlow(ApiService &service) : service(service) { service.beginAuthFlow(); }
    ~AuthFlow() { service.endAuthFlow(); }
    // A copy would call endAuthFlow() a second time for a single beginAuthFlow().
    AuthFlow(const AuthFlow &) = delete;
    AuthFlow &operator=(const AuthFlow &) = delete;
    ApiService &service;
};

// Both signs are needed. A 401 saying "Verification required" is true in any letter case, while a
// 401 saying "Invalid password" stays an ordinary refusal. The test rests on the wording of the
// reply, so a change of wording there changes the path taken here.
bool asksForVerification(const ApiResponse<Json> &reply) {
    return reply.code == 401 && reply.message.toLower().contains(QStringLiteral("verification"));
}

// Code 0 together with the flag tells the caller that the request went well but a code has to be
// entered before anything else happens.
Json codeSent(const QString &message) { return resultMap(0, message, Json{{"verification_required", true}}); }

// The type is tested before get, which would throw on a number or null. An absent key and a value
// of another type both give nullopt.
std::optional<QString> textMember(const Json &map, const char *key) {
    const auto it = map.find(key);
    if (it == map.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// After a deletion the service has no session left to revoke.
QCoro::Task<Json> finishDeletion(ApiService &service, ApiResponse<Json> reply) {
    // A refused deletion returns before logout(), so the session in memory and in the store stays
    // as it was.
    if (reply.code != 0) co_return resultMap(reply.code, messageOr(reply.message, QStringLiteral("Account deletion failed")));
    // The answer of logout() is dropped on purpose; the caller gets the outcome and data of the
    // deletion itself.
    co_await service.logout(true);
    co_return resultMap(0, QStringLiteral("Account deleted successfully"), reply.data ? *reply.data : Json(nullptr));
}

}  // namespace

// ---- Password reset

QCoro::Task<Json> ApiService::requestPasswordReset(JsonValue descriptor, QString email, QString password) {
    try {
        const AuthApi api(network_);
        const ApiResponse<Json> reply = co_await api.requestReset(descriptor, email, password);
        // The service says that it mailed the code by refusing the reset without one.
        if (asksForVerification(reply)) co_return codeSent(QStringLiteral("Verification code sent to your email"));
        if (reply.code == 0) co_return resultMap(0, messageOr(reply.message, QStringLiteral("Verification code sent")));
        co_return resultMap(reply.code, messageOr(reply.message, QStringLiteral("Failed to send verification code")));
    } catch (...) {
        co_return resultMap(500, QStringLiteral("Failed to send verification code: ") +
                                     exceptionText(std::current_exception()));
    }
}

QCoro::Task<Json> ApiService::resetPassword(JsonValue descriptor, QString email, QString password, QString code) {
    // Declared outside the try block, so the flow also covers the storing of the token, the
    // profile request and the building of an error answer.
    const AuthFlow flow(*this);
    try {
        const AuthApi api(network_);
        const ApiResponse<Json> reply = co_await api.resetPassword(descriptor, email, password, code);
        if (reply.code != 0 || !reply.data) {
            co_return resultMap(reply.code, messageOr(reply.message, QStringLiteral("Password reset failed")));
        }
        const Json data = *reply.data;
        const std::optional<QString> token = textMember(data, "token");
        const auto idIt = data.find("id");
        // The id goes through jsonIdText instead of textMember, so its JSON type is judged there;
        // a missing id gives nullopt and leaves deviceId_ alone below.
        const std::optional<QString> deviceId = idIt != data.end() ? jsonIdText(*idIt) : std::nullopt;
        // Without a token the session stays as it was; the user signs in with the new
        // password.
        if (token && !token->isEmpty()) {
            // The token has to be in token_ and passed to the network layer before getProfile()
            // runs, since that request belongs to the new session.
            token_ = token;
            pushTokenToNetwork();
            // A local copy keeps both writes on the same store even if the member changes while
            // one of them is awaited.
            auto store = sessionStore_;
            if (store) co_await store->setString(SessionStore::kAuthToken, *token);
            if (deviceId) {
                // This id is provisional: a loaded profile replaces it further down, or clears it
                // when the profile names no device.
                deviceId_ = deviceId;
                if (store) co_await store->setString(SessionStore::kCurrentDeviceId, *deviceId);
            }
            // The profile completes the sign-in; without it the stored token waits for the
            // next session check.
            try {
                // The inner try keeps a failed profile request from turning a finished reset into
                // an error. A refusal by code is passed over without a log line, and the answer
                // stays "Password reset successful".
                const ApiResponse<UserProfile> profile = co_await userApi_->getProfile(false);
                if (profile.code == 0 && profile.data) {
                    userMap_ = shareJson(profile.data->toJson());
                    deviceId_ = profile.data->device ? std::optional<QString>(profile.data->device->id) : std::nullopt;
                    // Saving comes after userMap_ and deviceId_ are set and before publishUser(),
                    // so the session is written before the new user is announced.
                    co_await saveSession();
                    publishUser();
                }
            } catch (...) {
                qInfo().noquote() << QStringLiteral("[ApiService] Profile after password reset not loaded: ") +
                                         exceptionText(std::current_exception());
            }
        }
        co_return resultMap(0, QStringLiteral("Password reset successful"), data);
    } catch (...) {
        co_return resultMap(500, QStringLiteral("Password reset error: ") + exceptionText(std::current_exception()));
    }
}

// ---- Sign-out

QCoro::Task<Json> ApiService::logout(bool localOnly) {
    // A sign-out may be the first call after launch, with the token still only in the store.
    // Without this step token_ would be empty and the revocation below would be skipped. A local
    // sign-out sends no request and needs none of it.
    if (!localOnly) {
        try {
            co_await restoreSession();
        } catch (...) {
            // What memory holds is signed out all the same.
            qInfo().noquote() << QStringLiteral("[ApiService] Stored session not read for sign-out: ") +
                                     exceptionText(std::current_exception());
        }
        // Passes on the restored token, which the revocation request needs.
        pushTokenToNetwork();
    }

    // The name of the device to revoke is the trimmed serial from the descriptor, else deviceId_.
    // A serial of " A1 " gives "A1"; one of blanks trims to empty and falls back to the id.
    std::optional<QString> serial;
    if (deviceDescriptor_ && deviceDescriptor_->is_object()) {
        if (const auto it = deviceDescriptor_->find("serial"); it != deviceDescriptor_->end()) {
            if (auto text = jsonIdText(*it)) serial = text->trimmed();
        }
    }
    if (!serial || serial->isEmpty()) serial = deviceId_;

    // Stays true when no request is sent, so a local sign-out, or one without a token or device
    // name, reports plain success.
    bool revoked = true;
    std::optional<QString> reason;
    if (!localOnly && serial && !serial->isEmpty() && token_) {
        const DeviceApi api(network_);
        QCoro::Task<ApiResponse<Json>> revoke = api.remove(*serial);
        const auto limit = Timings::current().logoutRevoke;
        const QString what = QStringLiteral("ApiService");
        std::optional<ApiResponse<Json>> reply;
        bool failed = false;
        try {
            // An empty result counts as a failure just as an exception does. Either way control
            // goes on to the local clearing below.
            reply = co_await withTimeout<ApiResponse<Json>>(std::move(revoke), limit, what);
            failed = !reply;
        } catch (...) {
            failed = true;
        }
        if (failed) {
            qWarning().noquote() << "[ApiService] Remote logout cleanup failed";
            revoked = false;
            reason = QStringLiteral("Server session could not be revoked");
        } else if (reply->code != 0) {
            // The service answered but refused. Its message becomes the reason unless it is blank,
            // in which case the final return supplies a default.
            revoked = false;
            if (!reply->message.trimmed().isEmpty()) reason = reply->message;
        }
    }

    // The clearing has to follow the revocation, which reads token_ and deviceId_, and it runs
    // whatever that request returned.
    userMap_.reset();
    token_.reset();
    deviceId_.reset();
    launchRestoredUser_.reset();
    restoredFlag_ = false;
    // Called again after token_ is reset, so that the network layer stops using the old token.
    pushTokenToNetwork();
    devices_.clear();
    clearReferralEnvelopes();
    membership_.reset();
    bonusStatus_.reset();
    authDataLoaded_ = false;
    freshSinceMs_.reset();
    try {
        co_await clearStoredSession();
    } catch (...) {
        // The session in memory is gone; a store that cannot be written is reported in the
        // log, and the next launch's session check finds out what is left.
        qWarning().noquote() << QStringLiteral("[ApiService] Stored session not cleared: ") +
                                    exceptionText(std::current_exception());
    }
    // Publishing comes last, when the members are already reset, so a receiver that reads back
    // from the facade finds the signed-out state.
    publishUser();
    publishDevices();

    if (revoked) co_return resultMap(0, QStringLiteral("Logout successful"));
    // The code stays 0 because the local sign-out took effect; only the message tells of the
    // revocation. A refusal with "Busy" reads "Logged out locally; Busy".
    co_return resultMap(0, QStringLiteral("Logged out locally; ") +
                               reason.value_or(QStringLiteral("server session could not be revoked")));
}

// ---- Account deletion

QCoro::Task<Json> ApiService::requestAccountDeletionCode(JsonValue descriptor, QString email, QString password) {
    try {
        const AuthApi api(network_);
        // requestDeletion() takes the mail address and the user name as two optionals. This path
        // fills the first and leaves the second empty; deleteUsernameAccount() does the reverse.
        const std::optional<QString> mail = email;
        const std::optional<QString> noName;
        const ApiResponse<Json> reply = co_await api.requestDeletion(descriptor, password, mail, noName);
        if (asksForVerification(reply)) co_return codeSent(QStringLiteral("Verification code sent to your email"));
        if (reply.code != 0) {
            co_return resultMap(reply.code,
                                messageOr(reply.message, QStringLiteral("Failed to send verification code")));
        }
        // Code 0 is also reported with verification_required, so the caller asks for the code
        // whether the service accepted the request or refused it for want of one.
        co_return codeSent(messageOr(reply.message, QStringLiteral("Verification code sent")));
    } catch (...) {
        co_return resultMap(500, QStringLiteral("Failed to send verification code: ") +
                                     exceptionText(std::current_exception()));
    }
}

QCoro::Task<Json> ApiService::deleteAccount(JsonValue descriptor, QString email, QString password, QString code) {
    try {
        const AuthApi api(network_);
        ApiResponse<Json> reply = co_await api.deleteAccount(descriptor, email, password, code);
        // Awaiting here, inside the try block, brings an exception from finishDeletion() to the
        // handler below.
        co_return co_await finishDeletion(*this, std::move(reply));
    } catch (...) {
        co_return resultMap(500, QStringLiteral("Account deletion error: ") + exceptionText(std::current_exception()));
    }
}

QCoro::Task<Json> ApiService::deleteUsernameAccount(JsonValue descriptor, QString username, QString password) {
    try {
        const AuthApi api(network_);
        const std::optional<QString> name = username;
        const std::optional<QString> noMail;
        // The same request that mails a code for an address is taken here as the deletion itself:
        // code 0 leads straight to the local sign-out, with no code step between.
        ApiResponse<Json> reply = co_await api.requestDeletion(descriptor, password, noMail, name);
        co_return co_await finishDeletion(*this, std::move(reply));
    } catch (...) {
        co_return resultMap(500, QStringLiteral("Account deletion error: ") + exceptionText(std::current_exception()));
    }
}

}  // namespace orvo
