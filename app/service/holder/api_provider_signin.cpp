// The holder's sign-in, registration, session check and guest account.

#include "app/service/holder/api_provider.h"

#include "app/service/holder/api_provider_private.h"
#include "app/service/holder/app_cache.h"
#include "app/service/storage/app_config.h"
#include "app/service/core/detached.h"
#include "app/service/api/device_descriptor.h"
#include "app/service/requests/network_manager.h"
#include "app/service/core/outside_json.h"
#include "app/service/facade/result_map.h"
#include "app/service/transport/shared_http_client.h"
#include "app/service/core/timings.h"
#include "app/service/core/tunnel_control.h"

#include <QtCore/QDebug>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotimer.h>

namespace orvo {
namespace {

using Json = nlohmann::ordered_json;

// The one status text treated as a running tunnel; with any other, sign-in goes ahead without a
// stop.
const QString kStarted = QStringLiteral("STARTED");
const QString kWhat = QStringLiteral("ApiProvider");

// The account a user map names: its "id" in text form, or none.
std::optional<QString> accountId(const JsonValue &user) {
    if (!user || !user->is_object()) return std::nullopt;
    const auto it = user->find("id");
    if (it == user->end() || it->is_null()) return std::nullopt;
    // Numbers are turned into text so that an id of 42 and an id of "42" name the same account
    // when two user maps are compared.
    return QString::fromStdString(it->is_string() ? it->get<std::string>() : it->dump());
}

// The reason text of the recorded discovery failure; the unknown-error text without one.
QString reasonText(const DiscoveryErrorTexts &texts, const std::optional<DiscoveryFailure> &failure) {
    return texts.forReason(failure ? failure->reason : DiscoveryFailureReason::unknown);
}

// Texts given by the caller win; otherwise the English set is built with the configured support
// address.
DiscoveryErrorTexts reasonTextsOf(const LoginOptions &options) {
    if (options.reasonTexts) return *options.reasonTexts;
    return DiscoveryErrorTexts::english(AppConfig::current().supportEmail);
}

// The result map's "data", or null.
const Json *dataOf(const Json &result) {
    // The pointer leads into the result, which must outlive it. The code is not looked at here, so
    // callers check it first.
    const auto it = result.find("data");
    return it != result.end() && it->is_object() ? &*it : nullptr;
}

}  // namespace

// ---- Tunnel stand-down

QCoro::Task<void> ApiProvider::stopTunnelForAuth() {
    // Without a running tunnel this returns at once and the pooled connections are kept.
    TunnelControl *tunnel = tunnelHolder();
    if (!tunnel || tunnel->tunnelStatus() != kStarted) co_return;
    qInfo().noquote() << "[ApiProvider] Stopping DORN service before auth API call";
    try {
        co_await tunnel->stopTunnel();
    } catch (...) {
        // The stop is best effort: the request still goes out on a fresh connection.
        qWarning().noquote() << QStringLiteral("[ApiProvider] Tunnel stop before sign-in failed: ") +
                                    exceptionText(std::current_exception());
    }
    const auto step = Timings::current().authTunnelStopPoll;
    const auto limit = Timings::current().authTunnelStopMax;
    // The wait adds up poll steps rather than measuring time, and may pass the limit by part of a
    // step: with a step of 100 and a limit of 250 it sleeps three times, 300 in all. A tunnel
    // still running after that no longer holds up the request.
    for (auto waited = Timings::ms(0); tunnel->tunnelStatus() == kStarted && waited < limit; waited += step) {
        co_await QCoro::sleepFor(step);
    }
    // Pooled connections may still run through the tunnel, stopped or not.
    SharedHttpClient::retire();
}

// ---- Descriptor and account switch

QCoro::Task<void> ApiProvider::prepareAuthDescriptor(bool withVersion) {
    AppCache *store = cache();
    Json descriptor;
    if (store && store->deviceDescriptor()) {
        // This is a copy, so the version added below does not reach the cached descriptor.
        descriptor = *store->deviceDescriptor();
    } else {
        descriptor = co_await buildDeviceDescriptor();
    }
    if (withVersion && descriptor.is_object()) {
        const QString version = store ? store->appVersion() : QString();
        descriptor["appVersion"] = (version.isEmpty() ? QStringLiteral("unknown") : version).toStdString();
    }
    // The facade must have the descriptor before the request goes out, so callers await this
    // method before they start their call.
    service_.setDeviceDescriptor(shareJson(std::move(descriptor)));
}

// Call this after a successful sign-in, with the user map taken before it: the facade already
// holds the new account, and only the comparison of the two shows a switch.
QCoro::Task<void> ApiProvider::adoptSignedInAccount(JsonValue previousUser) {
    const std::optional<QString> before = accountId(previousUser);
    const std::optional<QString> now = accountId(service_.userMap());
    // The same id keeps all held data, so signing in again as 7 changes nothing. Having had no
    // account counts as a switch, even if the new map has no id either.
    if (before && before == now) co_return;
    // Whatever was held or cached may belong to another account. Operations in flight
    // keep their busy state.
    const int busy = busyCount_;
    resetAccountState();
    busyCount_ = busy;
    // The signed-in account itself is the facade's: its publication may have arrived
    // before this reset (the password reset's does) and would not come again.
    onUserChanged(service_.userMap());
    co_await service_.forgetAccountData();
}

// ---- Sign-in

QCoro::Task<bool> ApiProvider::login(QString identifier, QString password, LoginOptions options) {
    NetworkManager &network = service_.network();
    // Without an endpoint the sign-in ends here, before the tunnel is stopped for a request that
    // could not be sent. The text depends on whether discovery is still running or has failed.
    if (!network.hasEndpoint()) {
        if (network.isDiscovering()) {
            errorMessage_ = options.discoveringText.value_or(QStringLiteral("Connecting to server, please wait..."));
        } else {
            errorMessage_ = reasonText(reasonTextsOf(options), network.lastFailure());
        }
        emit changed();
        co_return false;
    }
    co_await stopTunnelForAuth();
    // The sign-in carries the cache's descriptor with the version; without one it keeps
    // the descriptor the facade has.
    if (cache() && cache()->deviceDescriptor()) co_await prepareAuthDescriptor(true);
    auto call = loginBody(identifier, password, options);
    const std::optional<bool> signedIn = co_await runOperation<bool>(*this, std::move(call));
    // An empty value means the guard failed; runOperation() has then already stored the error
    // text, so it only needs to become false.
    co_return signedIn.value_or(false);
}

QCoro::Task<bool> ApiProvider::loginBody(QString identifier, QString password, LoginOptions options) {
    // Taken before the request, because a successful sign-in replaces the facade's user map.
    const JsonValue previousUser = service_.userMap();
    const Json result = co_await service_.login(identifier, password);
    const int code = resultCode(result);
    const QString fallback = options.fallbackText.value_or(QStringLiteral("Login failed"));
    if (code == 0) {
        // A recorded failure would otherwise still be there to explain a later, unrelated error.
        service_.network().clearLastFailure();
        // The order matters: adopting the account may reset the held state, so account data and
        // membership are loaded after it.
        co_await adoptSignedInAccount(previousUser);
        co_await loadAccountData(false);
        co_await refreshMembership();
        co_return true;
    }
    const std::optional<DiscoveryFailure> failure = service_.network().lastFailure();
    // The discovery reason is shown only for these two codes and only when a failure is recorded.
    // A 401 shows the service's own message, or the fallback, even if a failure is on record.
    if ((code == -1 || code == 408) && failure) {
        errorMessage_ = reasonText(reasonTextsOf(options), failure);
    } else {
        errorMessage_ = messageOr(resultMessage(result), fallback);
    }
    // A refusal is an ordinary false, not an exception, so the guard counts the call as completed
    // and the text set above must come from this body.
    co_return false;
}

// ---- Registration

QCoro::Task<bool> ApiProvider::requestRegistrationCode(QString email, QString password) {
    // The tunnel is stopped and the descriptor set before the busy state starts, as that covers
    // only the call passed to runOperation().
    co_await stopTunnelForAuth();
    co_await prepareAuthDescriptor(false);
    auto call = requestCodeBody(email, password);
    const std::optional<bool> sent = co_await runOperation<bool>(*this, std::move(call));
    co_return sent.value_or(false);
}

QCoro::Task<bool> ApiProvider::requestCodeBody(QString email, QString password) {
    // Named values only inside the await: the conversions would make temporaries there.
    const std::optional<QString> mail = email;
    const std::optional<QString> secret = password;
    // Asking for the code uses the same service call as registering; leaving out the code,
    // referrer and username is what sets this step apart.
    const std::optional<QString> none;
    const Json result = co_await service_.registerAccount(mail, secret, none, none, none);
    if (resultCode(result) == 0) co_return true;
    errorMessage_ = messageOr(resultMessage(result), QStringLiteral("Failed to send verification code"));
    co_return false;
}

QCoro::Task<bool> ApiProvider::registerAccount(std::optional<QString> email, QString password,
                                               std::optional<QString> code, std::optional<QString> referrer,
                                               std::optional<QString> username) {
    co_await stopTunnelForAuth();
    co_await prepareAuthDescriptor(false);
    // The task gets a name before the await, as runOperation() requires.
    auto call = registerBody(email, password, code, referrer, username);
    const std::optional<bool> registered = co_await runOperation<bool>(*this, std::move(call));
    co_return registered.value_or(false);
}

QCoro::Task<bool> ApiProvider::registerBody(std::optional<QString> email, QString password,
                                            std::optional<QString> code, std::optional<QString> referrer,
                                            std::optional<QString> username) {
    // Kept from before the request so that adoptSignedInAccount() can tell whether the account
    // changed.
    const JsonValue previousUser = service_.userMap();
    const std::optional<QString> secret = password;
    const Json result = co_await service_.registerAccount(email, secret, code, referrer, username);
    // Only a registration that signed somebody in earns the bonuses.
    if (resultCode(result) != 0 || !isLoggedIn()) {
        // With code 0 but nobody signed in, the service's message is dropped, since it may speak
        // of success, and the fixed text is shown.
        errorMessage_ = messageOr(resultCode(result) != 0 ? resultMessage(result) : QString(),
                                  QStringLiteral("Registration failed"));
        co_return false;
    }
    co_await adoptSignedInAccount(previousUser);
    co_await loadAccountData(false);
    QStringList bonuses{QStringLiteral("welcome_bonus")};
    // The referral bonus is claimed only for a referrer that is present and not empty; the welcome
    // bonus is claimed either way.
    if (referrer && !referrer->isEmpty()) bonuses << QStringLiteral("refer_bonus");
    for (const QString &bonus : bonuses) {
        // Each claim has its own try, so a failed welcome bonus neither stops the referral bonus
        // nor turns the finished registration into a failure.
        try {
            co_await claimBonus(bonus);
        } catch (...) {
            qWarning().noquote() << QStringLiteral("[ApiProvider] Bonus claim after registration failed: ") +
                                        exceptionText(std::current_exception());
        }
    }
    co_return true;
}

// ---- Session check and account data

QCoro::Task<bool> ApiProvider::checkAuth(bool quick) {
    auto call = checkAuthBody(quick);
    // The last argument leaves the busy state off, so a session check shows no loading, yet a
    // failure still sets the error text.
    const std::optional<bool> authenticated = co_await runOperation<bool>(*this, std::move(call), false);
    co_return authenticated.value_or(false);
}

QCoro::Task<bool> ApiProvider::checkAuthBody(bool quick) {
    const Json result = co_await service_.checkAuth(quick);
    bool authenticated = false;
    if (resultCode(result) == 0) {
        if (const Json *data = dataOf(result)) {
            const auto it = data->find("authenticated");
            if (it != data->end() && !it->is_null()) {
                // A missing or null value simply means not signed in. A value of another type
                // throws, which runOperation() turns into an error text and a false result.
                if (!it->is_boolean()) throw FormatError(QStringLiteral("\"authenticated\" is not a boolean"));
                authenticated = it->get<bool>();
            }
        }
    }
    // Account data is loaded before the answer is returned, so a caller that gets true finds the
    // holder already filled.
    if (authenticated) co_await loadAccountData(quick);
    co_return authenticated;
}

QCoro::Task<void> ApiProvider::loadAccountData(bool quick) {
    // Both a user and a token are needed; without either, nothing is loaded and listeners are not
    // told.
    if (!service_.userMap() || !service_.token()) co_return;
    co_await service_.loadAuthenticatedData(quick);
    if (const JsonValue envelope = service_.membershipEnvelope()) {
        // An envelope with a non-zero code or without a data object leaves the held membership as
        // it is.
        if (resultCode(*envelope) == 0) {
            if (const Json *data = dataOf(*envelope)) {
                const Json membership = *data;
                try {
                    applyMembership(membership);
                } catch (...) {
                    // A membership the holder cannot read does not undo the sign-in; the
                    // membership refresh tries again.
                    qWarning().noquote() << QStringLiteral("[ApiProvider] Membership not applied: ") +
                                                exceptionText(std::current_exception());
                }
            }
        }
    }
    co_await loadFirstBonusList();
    // Notices load on their own so that sign-in does not wait for them. The holder is passed as a
    // parameter, not captured: a coroutine copies its parameters into its frame, while captures
    // would die with this temporary lambda.
    detached(kWhat, [](ApiProvider *self) -> QCoro::Task<void> { co_await self->loadNotices(); }(this));
    emit changed();
}

// ---- Guest account

QCoro::Task<bool> ApiProvider::bootstrapGuestSession(bool) {
    // This path does not use runOperation(): its own failures are logged and returned as false,
    // without a busy state or an error text from here.
    if (!service_.network().hasEndpoint()) {
        qInfo().noquote() << "[ApiProvider] Cannot create guest account - client not initialized";
        co_return false;
    }
    // A running tunnel ends the attempt; unlike the sign-ins a user asks for, this one does not
    // stop it.
    if (TunnelControl *tunnel = tunnelHolder(); tunnel && tunnel->tunnelStatus() == kStarted) {
        qInfo().noquote() << "[ApiProvider] Silent guest bootstrap skipped: tunnel is up";
        co_return false;
    }
    try {
        co_await stopTunnelForAuth();
        co_await prepareAuthDescriptor(true);
        const JsonValue previousUser = service_.userMap();
        const Json result = co_await service_.createGuestSession();
        const auto guarded = result.find("guarded");
        // Checked before the code, because a guarded answer returns true without adopting an
        // account or loading data. True therefore does not prove that a guest account was created.
        if (guarded != result.end() && guarded->is_boolean() && guarded->get<bool>()) {
            qInfo().noquote() << "[ApiProvider] Silent guest bootstrap stood down";
            co_return true;
        }
        if (resultCode(result) != 0) {
            qInfo().noquote() << QStringLiteral("[ApiProvider] Silent guest account creation failed: ") +
                                     resultMessage(result);
            co_return false;
        }
        service_.network().clearLastFailure();
        // The same order as in loginBody(): adopt first, then load, so that a reset cannot wipe
        // fresh data.
        co_await adoptSignedInAccount(previousUser);
        co_await loadAccountData(false);
        co_await refreshMembership();
        qInfo().noquote() << "[ApiProvider] Guest account created silently";
        emit changed();
        co_return true;
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[ApiProvider] Silent guest account creation error: ") +
                                    exceptionText(std::current_exception());
        co_return false;
    }
}

}  // namespace orvo
