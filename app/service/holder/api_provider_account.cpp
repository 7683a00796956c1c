// The holder's password reset, sign-out and account deletion.

#include "app/service/holder/api_provider.h"

#include "app/service/holder/api_provider_private.h"
#include "app/service/holder/app_cache.h"
#include "app/service/api/device_descriptor.h"
#include "app/service/facade/result_map.h"

#include <nlohmann/json.hpp>

namespace orvo {
namespace {

using Json = nlohmann::ordered_json;

// Shared by the two steps of the mailed-code deletion: requestAccountDeletionCode returns it
// inside its answer, deleteAccount puts it in the holder's error message.
const QString kUsernameAccount = QStringLiteral("This account was registered with a username and is deleted in one step");

// Builds the answer of the mailed-code requests. Both keys are present in either case: a missing
// message becomes JSON null, not an empty string, so a reader can tell "no text" from an empty
// text.
Json outcome(bool success, const std::optional<QString> &message) {
    Json answer = Json::object();
    answer["success"] = success;
    answer["message"] = message ? Json(message->toStdString()) : Json(nullptr);
    return answer;
}

// A request for a mailed code: the service's message when it sent one; else the text of
// the failure (the service's, or the general one) as the holder's error message.
QCoro::Task<Json> codeRequest(ApiProvider &provider, QCoro::Task<Json> call) {
    // An empty result means the operation itself failed, as opposed to a reply that carries an
    // error code. That branch sets no text of its own and relies on the one the provider already
    // holds.
    const std::optional<Json> result = co_await runOperation<Json>(provider, std::move(call));
    if (result) {
        if (resultCode(*result) == 0) co_return outcome(true, resultMessage(*result));
        provider.setErrorMessage(messageOr(resultMessage(*result), QStringLiteral("Failed to send verification code")));
    } else {
        emit provider.changed();
    }
    // Both failure paths end here. The text is read back from the provider, so the returned
    // message and the holder's error message agree.
    co_return outcome(false, provider.errorMessage());
}

// Reads a string from the shared user map without throwing: a null map, a map that is not an
// object, a missing key or a value of another type, such as {"email": 5}, gives nothing. An empty
// string is returned as it is, so callers test for that themselves.
std::optional<QString> userText(const JsonValue &user, const char *key) {
    if (!user || !user->is_object()) return std::nullopt;
    const auto it = user->find(key);
    if (it == user->end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

}  // namespace

// Takes the descriptor kept in the cache and builds one when there is no cache or it holds none. A
// descriptor built here is not stored by this method.
QCoro::Task<JsonValue> ApiProvider::authDescriptor() const {
    if (cache_) {
        if (AppCache::Json descriptor = cache_->deviceDescriptor()) co_return descriptor;
    }
    co_return shareJson(co_await buildDeviceDescriptor());
}

// ---- Password reset

QCoro::Task<Json> ApiProvider::requestPasswordReset(QString email, QString password) {
    const JsonValue descriptor = co_await authDescriptor();
    // QCoro tasks start running when they are called, so the request is already under way when
    // codeRequest receives it; a failure is kept in the task and comes out where it is awaited.
    auto call = service_.requestPasswordReset(descriptor, email, password);
    co_return co_await codeRequest(*this, std::move(call));
}

// Returns true when the service answers with code 0, and then not before the account data has been
// loaded again. The other outcomes return false and still emit changed().
QCoro::Task<bool> ApiProvider::resetPassword(QString email, QString code, QString password) {
    const JsonValue descriptor = co_await authDescriptor();
    // The user map and the token are noted before the call, because the reset itself may replace
    // both in the service. Read afterwards, they could no longer show whether the account changed.
    const JsonValue previousUser = service_.userMap();
    const std::optional<QString> previousToken = service_.token();
    // The service takes the password before the code, the reverse of this method's own parameters.
    // Both are QString, so a swap would compile.
    auto call = service_.resetPassword(descriptor, email, password, code);
    const std::optional<Json> result = co_await runOperation<Json>(*this, std::move(call));
    if (result) {
        if (resultCode(*result) == 0) {
            // A reset that signed in may have signed in another account than the one held
            // (a guest resetting a member's password): as after a sign-in, nothing of the
            // previous one may show under it or be renewed by the load.
            if (service_.token() != previousToken) co_await adoptSignedInAccount(previousUser);
            co_await loadAfterPasswordReset();
            emit changed();
            co_return true;
        }
        // Reached when a reply came with a non-zero code. An operation that gave no result skips
        // this line, and the error text stays as runOperation left it.
        errorMessage_ = messageOr(resultMessage(*result), QStringLiteral("Password reset failed"));
    }
    emit changed();
    co_return false;
}

// The three steps run one after another, so each starts from the state the one before it left.
// resetPassword waits for them and emits its own changed() afterwards.
QCoro::Task<void> ApiProvider::loadAfterPasswordReset() {
    co_await loadAccountData(false);
    co_await refreshMembership();
    co_await primeBonuses();
}

// ---- Sign-out

QCoro::Task<Json> ApiProvider::logout(bool localOnly, bool) {
    Json result = co_await service_.logout(localOnly);
    // The account state is dropped when the service reports code 0; with another code the holder
    // keeps its state, and the caller gets the reply to judge. An exception from the service
    // passes through to the caller.
    if (resultCode(result) == 0) {
        resetAccountState();
        emit changed();
    }
    co_return result;
}

// ---- Account deletion

QCoro::Task<Json> ApiProvider::requestAccountDeletionCode(QString password) {
    // This refusal and the next one send no request and leave the holder's error message alone;
    // the reason travels in the returned answer.
    if (isUsernameAccount()) co_return outcome(false, kUsernameAccount);
    const std::optional<QString> email = userText(user_, "email");
    if (!email || email->isEmpty()) co_return outcome(false, QStringLiteral("User email not found"));
    const JsonValue descriptor = co_await authDescriptor();
    auto call = service_.requestAccountDeletionCode(descriptor, *email, password);
    co_return co_await codeRequest(*this, std::move(call));
}

// Second step of the mailed-code deletion. It makes the same checks as requestAccountDeletionCode,
// but returns a bool, so the reason for a refusal goes into the error message.
QCoro::Task<bool> ApiProvider::deleteAccount(QString code, QString password) {
    if (isUsernameAccount()) {
        setErrorMessage(kUsernameAccount);
        co_return false;
    }
    const std::optional<QString> email = userText(user_, "email");
    if (!email || email->isEmpty()) {
        setErrorMessage(QStringLiteral("User email not found"));
        co_return false;
    }
    const JsonValue descriptor = co_await authDescriptor();
    // As in resetPassword, the password goes before the code here although the parameters come the
    // other way round.
    auto call = service_.deleteAccount(descriptor, *email, password, code);
    co_return co_await finishAccountDeletion(std::move(call));
}

// Deletion in one step for accounts without a mailed code: the username takes the place of the
// email, and the password is the remaining proof.
QCoro::Task<bool> ApiProvider::deleteUsernameAccount(QString password) {
    const std::optional<QString> name = username();
    if (!name || name->isEmpty()) {
        setErrorMessage(QStringLiteral("Username not found"));
        co_return false;
    }
    const JsonValue descriptor = co_await authDescriptor();
    auto call = service_.deleteUsernameAccount(descriptor, *name, password);
    co_return co_await finishAccountDeletion(std::move(call));
}

// Common end of both deletions. The account state is reset after a reply with code 0; a refusal or
// a failed operation leaves the account in place and returns false.
QCoro::Task<bool> ApiProvider::finishAccountDeletion(QCoro::Task<Json> call) {
    const std::optional<Json> result = co_await runOperation<Json>(*this, std::move(call));
    if (result) {
        if (resultCode(*result) == 0) {
            resetAccountState();
            emit changed();
            co_return true;
        }
        errorMessage_ = messageOr(resultMessage(*result), QStringLiteral("Account deletion failed"));
    }
    emit changed();
    co_return false;
}

}  // namespace orvo
