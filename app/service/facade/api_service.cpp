/*
 * Implements the part of the facade that holds the session, starts the app's networking, checks
 * the session and loads the signed-in account's data. Token, user map and device id live in
 * fields, are mirrored in the session store and are read again by the coroutines after they
 * suspend, because another flow may have changed them meanwhile. The start-up sequence restores
 * the session, hands the token to the network manager, settles an endpoint and then runs the
 * session check. Start-up and session check each keep a shared result in a field, so callers that
 * arrive during a run wait for that run. The data load keeps its last envelopes and answers with
 * them when the service limits the rate or a request fails.
 */
#include "app/service/facade/api_service.h"

#include "app/service/core/api_response.h"
#include "app/service/api/bonus_api.h"
#include "app/service/core/clock.h"
#include "app/service/core/detached.h"
#include "app/service/api/member_api.h"
#include "app/service/requests/network_manager_json.h"
#include "app/service/core/outside_json.h"
#include "app/service/storage/session_store.h"
#include "app/service/core/startup_trace.h"
#include "app/service/core/timings.h"
#include "app/service/api/user_profile.h"

#include <QtCore/QDebug>
#include <QtCore/QMetaObject>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotimer.h>

namespace orvo {
namespace {

using Json = nlohmann::ordered_json;

const QString kWhat = QStringLiteral("ApiService");

// One slot serves the whole process, not one per ApiService. The owner is only compared by address
// and never dereferenced.
struct SessionExpiredSlot {
    std::function<void()> handler;
    const void *owner = nullptr;
};

// A function-local static is built on first use, so a handler may be installed whatever the order
// in which other statics are initialised.
SessionExpiredSlot &sessionExpiredSlot() {
    static SessionExpiredSlot slot;
    return slot;
}

// This form has no "data" key at all, which differs from a "data" that is null.
Json result(int code, const QString &message) { return Json{{"code", code}, {"message", message.toStdString()}}; }

Json result(int code, const QString &message, Json data) {
    Json r = result(code, message);
    r["data"] = std::move(data);
    return r;
}

// A null pointer becomes a JSON null, so an envelope can name a field whose value is not held.
Json orNull(const JsonValue &value) { return value ? *value : Json(nullptr); }

// The value is const from here on. A change therefore means copying it and sharing the copy, which
// leaves holders of the old pointer undisturbed.
JsonValue share(Json value) { return std::make_shared<const Json>(std::move(value)); }

// A stored JSON text as an object; none when absent, unreadable or not an object.
JsonValue decodeObject(const std::optional<QString> &text) {
    if (!text) return nullptr;
    try {
        Json value = parseOutsideJson(text->toUtf8());
        if (!value.is_object()) return nullptr;
        return share(std::move(value));
    } catch (const std::exception &) {
        return nullptr;
    }
}

// The text form of an id: numbers become their decimal text.
std::optional<QString> idText(const Json &id) {
    // A service may send an id as 42 while the session holds "42"; both end up as the text 42 and
    // compare equal. An id of another JSON type has no text form.
    if (id.is_string()) return QString::fromStdString(id.get<std::string>());
    if (id.is_number_integer() || id.is_number_unsigned() || id.is_number_float()) return QString::fromStdString(id.dump());
    return std::nullopt;
}

// An error as a value, so two requests can run side by side and both be awaited.
template <typename T>
struct Caught {
    // After caught() ends normally exactly one of the two is set, so look at error before reading
    // value.
    std::optional<T> value;
    std::exception_ptr error;
};

// The task is a by-value parameter and so lives in this coroutine's frame until it has been
// awaited. Errors are stored instead of rethrown, which lets the caller await a second task even
// though the first one failed.
template <typename T>
QCoro::Task<Caught<T>> caught(QCoro::Task<T> task) {
    Caught<T> out;
    try {
        out.value = co_await std::move(task);
    } catch (...) {
        out.error = std::current_exception();
    }
    co_return out;
}

// Clears a flag on every way out.
struct FlagReset {
    // A reference, so the flag must outlive this object. The destructor also runs when an
    // exception leaves the scope.
    bool &flag;
    ~FlagReset() { flag = false; }
};

}  // namespace

ApiService &ApiService::instance() {
    // Never destroyed: tasks may still run when the process ends.
    static ApiService *service = new ApiService(NetworkManager::instance());
    return *service;
}

ApiService::ApiService(NetworkManager &network, QObject *parent)
    : QObject(parent), network_(network), userApi_(std::make_unique<UserApi>(network)) {}

// Defined here because the header only forward-declares UserApi, and destroying the unique_ptr
// needs the complete type.
ApiService::~ApiService() = default;

// Without a user map there is no account to judge, so the answer is false rather than guest.
bool ApiService::isGuest() const {
    if (!userMap_) return false;
    const std::optional<Json> user = *userMap_;
    return isGuestUser(user);
}

// The pointer is copied now and the signal is emitted from the event loop, so slots never run
// inside the caller's half-finished update. With this object as context, a delivery still pending
// when it is destroyed is dropped.
void ApiService::publishUser() {
    JsonValue user = userMap_;
    QMetaObject::invokeMethod(
        this, [this, user] { emit userPublished(user); }, Qt::QueuedConnection);
}

// Copies the vector of pointers, so a later markCurrentDevice() or setDevices() does not alter
// what this publication delivers.
void ApiService::publishDevices() {
    std::vector<JsonValue> devices = devices_;
    QMetaObject::invokeMethod(
        this, [this, devices] { emit devicesPublished(devices); }, Qt::QueuedConnection);
}

// setToken() changes only the field. Whoever changes token_ has to call this as well, or requests
// keep going out with the previous token.
void ApiService::pushTokenToNetwork() { network_.setToken(token_); }

// ---- Session store operations

QCoro::Task<void> ApiService::saveSession() {
    // A local shared_ptr keeps the store alive across the suspensions below, even if
    // setSessionStore() replaces the field meanwhile.
    auto store = sessionStore_;
    if (!store) co_return;
    // Only what is held is written; a missing user, token or device id leaves its stored key as it
    // was. Removing keys is the work of clearStoredSession().
    if (userMap_) co_await store->setString(SessionStore::kCurrentUser, QString::fromStdString(userMap_->dump()));
    if (token_) {
        // Copied before the write suspends, so the value handed over cannot change with the field.
        const QString token = *token_;
        co_await store->setString(SessionStore::kAuthToken, token);
        co_await store->setInt(SessionStore::kAuthTokenTimestamp, Clock::nowMs());
    }
    if (deviceId_) {
        const QString id = *deviceId_;
        co_await store->setString(SessionStore::kCurrentDeviceId, id);
    }
}

QCoro::Task<void> ApiService::restoreSession() {
    auto store = sessionStore_;
    if (!store) co_return;
    // The store is asked only for what is not already held. The user map is not restored here; the
    // session check reads it through storedUserOrRemove().
    if (!token_) token_ = co_await store->getString(SessionStore::kAuthToken);
    if (!deviceId_) deviceId_ = co_await store->getString(SessionStore::kCurrentDeviceId);
    markCurrentDevice();
}

// Empties the store but, of the live fields, drops only the bonus envelope. Token, user map and
// device id stay held until the caller resets them. Without a store the bonus envelope is still
// dropped.
QCoro::Task<void> ApiService::clearStoredSession() {
    if (auto store = sessionStore_) {
        for (const QString &key : {SessionStore::kCurrentUser, SessionStore::kAuthToken, SessionStore::kCurrentDeviceId,
                                   SessionStore::kUserDevices, SessionStore::kUserBonusStatus,
                                   SessionStore::kAuthTokenTimestamp}) {
            co_await store->remove(key);
        }
    }
    bonusStatus_.reset();
}

// Takes a session only when both a non-empty token and a readable user are stored; one without the
// other restores nothing. It does not publish the user, and errors are logged rather than thrown.
QCoro::Task<void> ApiService::restoreSessionAtLaunch() {
    auto store = sessionStore_;
    if (!store || userMap_) co_return;
    try {
        const std::optional<QString> stored = co_await store->getString(SessionStore::kAuthToken);
        if (!stored || stored->isEmpty()) co_return;
        JsonValue user = decodeObject(co_await store->getString(SessionStore::kCurrentUser));
        if (!user) co_return;
        if (!token_) token_ = stored;
        // A different token was already held, so the stored user belongs to another session and
        // must not be paired with it.
        if (token_ != stored) co_return;
        if (!deviceId_) deviceId_ = co_await store->getString(SessionStore::kCurrentDeviceId);
        // Both fields get the same pointer. runCheckAuth() compares the pointers to see whether
        // the user is still the restored one, so storing an equal copy here would break that test.
        userMap_ = user;
        launchRestoredUser_ = user;
        restoredFlag_ = true;
        pushTokenToNetwork();
    } catch (const std::exception &e) {
        qInfo().noquote() << "[ApiService] Session not restored at launch:" << e.what();
    }
}

QCoro::Task<void> ApiService::restoreCachedListsAtLaunch() {
    auto store = sessionStore_;
    if (!store) co_return;
    try {
        if (const auto text = co_await store->getString(SessionStore::kUserDevices)) {
            const Json list = parseOutsideJson(text->toUtf8());
            // The list is taken whole or not at all: with two objects and one number in it, the
            // held list stays as it was and nothing is published.
            if (list.is_array()) {
                std::vector<JsonValue> devices;
                bool allObjects = true;
                for (const Json &d : list) {
                    if (!d.is_object()) {
                        allObjects = false;
                        break;
                    }
                    devices.push_back(share(d));
                }
                if (allObjects) {
                    devices_ = std::move(devices);
                    publishDevices();
                }
            }
        }
    } catch (const std::exception &e) {
        qInfo().noquote() << "[ApiService] Cached devices not restored:" << e.what();
    }
    // A separate try, so an unreadable device list does not cost the bonus status. The fetch time
    // is not set here, because the stored envelope does not carry it.
    try {
        if (JsonValue status = decodeObject(co_await store->getString(SessionStore::kUserBonusStatus))) {
            bonusStatus_ = std::move(status);
        }
    } catch (const std::exception &) {
        // A bonus status that cannot be read is simply not there.
    }
}

// Rebuilds each entry, since the shared values are const and earlier publications may still hold
// them. With device id "42", an entry whose id is 42 or "42" gets is_current true and one with 43
// gets false. Without a device id every entry is marked false. The caller publishes the list if it
// wants to.
void ApiService::markCurrentDevice() {
    std::vector<JsonValue> marked;
    marked.reserve(devices_.size());
    for (const JsonValue &device : devices_) {
        Json copy = device ? *device : Json::object();
        bool current = false;
        if (deviceId_ && copy.is_object()) {
            const auto it = copy.find("id");
            if (it != copy.end()) current = idText(*it) == deviceId_;
        }
        if (copy.is_object()) copy["is_current"] = current;
        marked.push_back(share(std::move(copy)));
    }
    devices_ = std::move(marked);
}

// ---- Freshness and rate limits

bool ApiService::isDataFresh() const {
    if (!freshSinceMs_) return false;
    // A clock set back gives a negative age, which counts as stale: marked at 10000 and asked at
    // 9000, the age is -1000. Without that test the data would look fresh until the clock caught
    // up.
    const qint64 age = Clock::nowMs() - *freshSinceMs_;
    return age >= 0 && age < Timings::current().dataFreshness.count();
}

void ApiService::markDataFresh() { freshSinceMs_ = Clock::nowMs(); }

bool ApiService::isRateLimited(int code, const QString &message) {
    // The text counts as well as the code, in any letter case: code 0 with "Rate Limit reached" is
    // treated as limited.
    return code == 429 || message.toLower().contains(QStringLiteral("rate limit"));
}

// ---- Session expiry

void ApiService::setSessionExpiredHandler(std::function<void()> handler, const void *owner) {
    sessionExpiredSlot() = {std::move(handler), owner};
}

// An owner that was replaced meanwhile no longer matches, and its late clean-up does nothing. A
// null owner matches a handler that was installed without one.
void ApiService::clearSessionExpiredHandler(const void *owner) {
    if (sessionExpiredSlot().owner == owner) sessionExpiredSlot() = {};
}

void ApiService::onSessionExpired() {
    // A copy: the handler may replace the slot while it runs.
    if (const std::function<void()> handler = sessionExpiredSlot().handler) handler();
}

void ApiService::installUnauthorizedHook() {
    // The hook captures this object, so the object must outlive the hook; instance() meets that by
    // never being destroyed.
    network_.setOnUnauthorized([this] { onSessionExpired(); });
}

// ---- Start-up sequence

QCoro::Task<void> ApiService::ensureStarted(bool force) {
    // A caller that arrives during a run waits for it, even with force. The shared result is
    // copied first because the run resets the field before it wakes its waiters.
    if (startup_) {
        const SharedResult<bool> running = *startup_;
        co_await running.wait();
        co_return;
    }
    // Reuse needs a run that ended with an endpoint, an endpoint still in place, and an age within
    // the reuse time. A negative age after a clock change starts a new run.
    if (!force && lastStartupEndMs_ && !network_.needsStartup()) {
        const qint64 since = Clock::nowMs() - *lastStartupEndMs_;
        if (since >= 0 && since < Timings::current().startupReuse.count()) co_return;
    }
    SharedResult<bool> run;
    // Set before the task starts, because the task runs at once up to its first suspension and
    // looks for its own run in this field when it ends.
    startup_ = run;
    // The lambda captures nothing and takes its values as parameters. Parameters are copied into
    // the coroutine frame, whereas captures would die with the temporary lambda at the first
    // suspension.
    detached(kWhat, [](ApiService *self, SharedResult<bool> run) -> QCoro::Task<void> {
        co_await self->runStartupSequence();
        // Cleared before the result is set, so a woken caller that asks again does not join a run
        // that is over.
        if (self->startup_ && self->startup_->sameAs(run)) self->startup_.reset();
        run.set(true);
    }(this, run));
    co_await run.wait();
}

// Catches and logs its own errors, and ensureStarted() depends on that: an exception leaving here
// would skip run.set() and leave the callers waiting.
QCoro::Task<void> ApiService::runStartupSequence() {
    StartupTrace::mark(QStringLiteral("start-up sequence begin"));
    try {
        co_await restoreSession();
        pushTokenToNetwork();
        network_.beginStartupPhase();
        auto probeVerified = std::make_shared<bool>(false);
        // The probe works on the endpoint discovery holds when it is called: the cached one.
        std::function<QCoro::Task<bool>(QString)> probe = [this, probeVerified](QString) -> QCoro::Task<bool> {
            // The inner lambda is the coroutine and gets the pointers as parameters, so its frame
            // does not depend on the std::function that holds the captures. The shared flag
            // carries the outcome back to this sequence.
            return [](NetworkManager *network, std::shared_ptr<bool> verified) -> QCoro::Task<bool> {
                const BootstrapOutcome outcome = co_await network->bootstrap(true);
                *verified = outcome.keyVerified;
                co_return outcome.keyVerified;
            }(&network_, probeVerified);
        };
        co_await network_.runDiscovery(probe);
        if (!network_.needsStartup()) {
            // When the probe has already verified the key, its bootstrap is enough; otherwise one
            // runs now against the endpoint discovery settled on.
            if (!*probeVerified) co_await network_.bootstrap(false);
            StartupTrace::mark(QStringLiteral("endpoint settled"));
            network_.releaseStartupWaiters();
            co_await checkAuth(true);
            StartupTrace::mark(QStringLiteral("session refreshed"));
            // Asked again because the session check may have changed the endpoint state. Only a
            // run that ends with an endpoint starts the reuse time.
            if (!network_.needsStartup()) lastStartupEndMs_ = Clock::nowMs();
        }
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[ApiService] Start-up sequence error: ") +
                                    exceptionText(std::current_exception());
    }
    // Stands after the catch, so the phase is closed after an error too.
    network_.endStartupPhase();
}

// ---- Session check

QCoro::Task<Json> ApiService::checkAuth(bool quick) {
    // A check that needs no request ends before detached() returns, so the running
    // flight is held here, not read back from the field.
    SharedResult<Json> running;
    if (checkAuthRun_) {
        // A caller that joins gets the running check's answer, and its own quick value has no
        // effect.
        running = *checkAuthRun_;
    } else {
        SharedResult<Json> run = running;
        checkAuthRun_ = run;
        detached(kWhat, [](ApiService *self, SharedResult<Json> run, bool quick) -> QCoro::Task<void> {
            Json answer;
            try {
                answer = co_await self->runCheckAuth(quick);
            } catch (...) {
                // The check never fails its callers; a store that cannot be written is
                // reported as such, not as a verdict on the session.
                const QString text = exceptionText(std::current_exception());
                qWarning().noquote() << "[ApiService] Session check failed:" << text;
                answer = result(500, QStringLiteral("Session check failed: ") + text, Json{{"authenticated", false}});
            }
            if (self->checkAuthRun_ && self->checkAuthRun_->sameAs(run)) self->checkAuthRun_.reset();
            run.set(std::move(answer));
        }(this, run, quick));
    }
    std::optional<Json> answer = co_await running.wait();
    if (!answer) co_return result(0, QStringLiteral("Not authenticated"), Json{{"authenticated", false}});
    co_return std::move(*answer);
}

// Reports the session held now instead of the answer to a request made for an older one.
// Authenticated means that both a user and a token are held.
QCoro::Task<Json> ApiService::changedDuringCheck() {
    co_return result(0, QStringLiteral("Session changed during auth check"),
                     Json{{"authenticated", userMap_ && token_}, {"user", orNull(userMap_)}});
}

QCoro::Task<JsonValue> ApiService::storedUserOrRemove() {
    auto store = sessionStore_;
    if (!store) co_return JsonValue();
    const std::optional<QString> text = co_await store->getString(SessionStore::kCurrentUser);
    JsonValue user = decodeObject(text);
    // decodeObject() gives null for missing and for unreadable text alike; the text itself tells
    // them apart, so only an entry that exists and cannot be used is removed.
    if (!user && text) co_await store->remove(SessionStore::kCurrentUser);
    co_return user;
}

QCoro::Task<Json> ApiService::runCheckAuth(bool quick) {
    const Json notAuthenticated = result(0, QStringLiteral("Not authenticated"), Json{{"authenticated", false}});
    // A sign-in flow may be about to replace the session, so the check reports what is held
    // without touching the store or the network.
    if (authFlowCount_ > 0) {
        co_return result(0, QStringLiteral("Auth flow in progress"),
                         Json{{"authenticated", userMap_ && token_}, {"user", orNull(userMap_)}});
    }
    co_await restoreSession();
    pushTokenToNetwork();
    // Kept so that, once the request is back, a token changed in the meantime can be noticed.
    const std::optional<QString> t = token_;
    if (!t) {
        if (JsonValue stored = co_await storedUserOrRemove()) {
            // Without a token the stored user is still held and published, yet the answer says it
            // is not authenticated.
            userMap_ = stored;
            publishUser();
            co_return result(0, QStringLiteral("User data cached but not authenticated"),
                             Json{{"authenticated", false}, {"user", *stored}});
        }
        co_return notAuthenticated;
    }

    std::optional<ApiResponse<UserProfile>> profile;
    std::exception_ptr error;
    try {
        profile = co_await userApi_->getProfile(quick);
    } catch (...) {
        error = std::current_exception();
    }

    if (!error) {
        // The profile belongs to the token it was asked with. Storing it after a sign-in began or
        // the token changed would put the old account's user over the new session.
        if (token_ != t || authFlowCount_ > 0) co_return co_await changedDuringCheck();
        if (profile->code == 0 && profile->data) {
            // A fresh pointer, so from here on the user no longer counts as the one restored at
            // launch, even if the content is equal.
            userMap_ = share(profile->data->toJson());
            deviceId_ = profile->data->device ? std::optional<QString>(profile->data->device->id) : std::nullopt;
            markCurrentDevice();
            co_await saveSession();
            publishUser();
            co_return result(0, QStringLiteral("Authentication valid"),
                             Json{{"authenticated", true}, {"user", *userMap_}});
        }
        // The service answered, but without a usable profile. Only 401 ends a session restored at
        // launch: a 500 keeps it and answers with "cached": true. A user that came from elsewhere
        // is left in place and the answer is not authenticated.
        if (userMap_ && userMap_ == launchRestoredUser_) {
            if (profile->code != 401) {
                co_return result(0, QStringLiteral("Using cached authentication"),
                                 Json{{"authenticated", true}, {"user", *userMap_}, {"cached", true}});
            }
            // The service no longer knows the session restored at launch; the token stays
            // for the next sign-in flow to replace.
            userMap_.reset();
            launchRestoredUser_.reset();
            restoredFlag_ = false;
            if (auto store = sessionStore_) co_await store->remove(SessionStore::kCurrentUser);
            publishUser();
        }
        co_return notAuthenticated;
    }

    const QString text = exceptionText(error);
    // The verdict is read from the exception's text, and the match is case-sensitive. Changing the
    // wording of errors that reach this point can move them between ending the session and falling
    // back to the cache.
    if (text.contains(QStringLiteral("401")) || text.contains(QStringLiteral("expired")) ||
        text.contains(QStringLiteral("Invalid"))) {
        if (token_ != t) co_return co_await changedDuringCheck();
        if (auto store = sessionStore_) {
            co_await store->remove(SessionStore::kAuthToken);
            co_await store->remove(SessionStore::kCurrentUser);
            co_await store->remove(SessionStore::kCurrentDeviceId);
        }
        token_.reset();
        deviceId_.reset();
        userMap_.reset();
        pushTokenToNetwork();
        co_return result(401, QStringLiteral("Authentication expired or invalid"), Json{{"authenticated", false}});
    }
    // Other errors, such as a lost connection, say nothing about the session. The token stays and
    // the stored user stands in for the profile; without a stored user the held one is dropped.
    if (token_) {
        if (JsonValue stored = co_await storedUserOrRemove()) {
            userMap_ = stored;
            publishUser();
            co_return result(0, QStringLiteral("Using cached authentication"),
                             Json{{"authenticated", true}, {"user", *stored}, {"cached", true}});
        }
        userMap_.reset();
    }
    co_return notAuthenticated;
}

// ---- Authenticated-data load

QCoro::Task<Json> ApiService::loadAuthenticatedData(bool quick) {
    // A caller that finds a load running waits for it to end and sends nothing. Its code 0 does
    // not tell how that load went; the envelopes do.
    if (authDataLoading_) {
        while (authDataLoading_) co_await QCoro::sleepFor(Timings::current().authDataPoll);
        co_return result(0, QStringLiteral("Already loading"));
    }
    // Freshness is shared with other methods, so on its own it does not show that this load has
    // ever succeeded; authDataLoaded_ does.
    if (authDataLoaded_ && isDataFresh()) co_return result(0, QStringLiteral("Using cached auth data"));
    co_await restoreSession();
    pushTokenToNetwork();
    if (!token_) co_return result(401, QStringLiteral("Not authenticated"));
    authDataLoading_ = true;
    // Lowers the flag on errors too. Left up, it would keep the polling callers above waiting for
    // ever.
    FlagReset loading{authDataLoading_};
    co_return co_await runLoadAuthenticatedData(quick);
}

QCoro::Task<Json> ApiService::runLoadAuthenticatedData(bool quick) {
    // Reads the fields when called, so an answer built in the catch includes an envelope stored
    // earlier in the same run.
    const auto cachedEnvelopes = [this] {
        return Json{{"membership", orNull(membership_)}, {"bonusStatus", orNull(bonusStatus_)}};
    };
    try {
        const JsonConverter<Json> same = [](const Json &data) { return data; };
        RequestOptions options;
        options.authRequired = true;
        options.quick = quick;
        // Both requests run at once.
        const JsonConverter<Membership> membership = [](const Json &data) { return Membership::fromJson(data); };
        QCoro::Task<Caught<ApiResponse<Membership>>> memberTask =
            caught(network_.request<Membership>(QStringLiteral("/member"), membership, QStringLiteral("GET"), options));
        // Stays in this frame until bonusTask has been awaited, so the request can use it while it
        // runs.
        BonusApi bonusApi(network_);
        QCoro::Task<Caught<ApiResponse<std::vector<BonusInfo>>>> bonusTask = caught(bonusApi.list(quick));
        const Caught<ApiResponse<Membership>> member = co_await std::move(memberTask);
        const Caught<ApiResponse<std::vector<BonusInfo>>> bonus = co_await std::move(bonusTask);
        // Errors are raised only after both tasks have ended. When both failed, the membership
        // error is the one reported.
        if (member.error) std::rethrow_exception(member.error);
        if (bonus.error) std::rethrow_exception(bonus.error);

        // One limited answer is enough to fall back, and then neither answer is stored, even if
        // the other succeeded. With nothing cached the code goes on and keeps whichever answer has
        // code 0.
        if ((isRateLimited(member.value->code, member.value->message) ||
             isRateLimited(bonus.value->code, bonus.value->message)) &&
            (membership_ || bonusStatus_)) {
            co_return result(429, QStringLiteral("Rate limit exceeded. Using cached data."), cachedEnvelopes());
        }
        // Each envelope is replaced only by its own success, so a failed bonus list does not cost
        // a new membership, nor the other way round.
        if (member.value->code == 0) {
            membership_ = share(Json{{"code", 0},
                                     {"message", member.value->message.toStdString()},
                                     {"data", member.value->data ? member.value->data->toJson() : Json(nullptr)}});
        }
        if (bonus.value->code == 0) {
            Json bonuses = Json::array();
            if (bonus.value->data) {
                for (const BonusInfo &b : *bonus.value->data) bonuses.push_back(b.toJson());
            }
            bonusStatus_ = share(Json{{"code", 0},
                                      {"message", bonus.value->message.toStdString()},
                                      {"data", Json{{"bonuses", std::move(bonuses)}}}});
            // If this write throws, the catch answers 500 with the new envelopes already held, but
            // neither the bonus time nor the freshness is set.
            if (auto store = sessionStore_) {
                co_await store->setString(SessionStore::kUserBonusStatus, QString::fromStdString(bonusStatus_->dump()));
            }
            bonusStatusTimeMs_ = Clock::nowMs();
        }
        // Both must succeed; after a partial load the next call asks for both again unless an
        // earlier load still counts as fresh.
        if (member.value->code == 0 && bonus.value->code == 0) {
            authDataLoaded_ = true;
            markDataFresh();
        }
        co_return result(0, QStringLiteral("Authenticated data loaded"));
    } catch (...) {
        const QString text =
            QStringLiteral("Failed to load authenticated data: ") + exceptionText(std::current_exception());
        // Code 500 is returned either way; envelopes are added only when at least one is held, and
        // the other then appears as null.
        if (!membership_ && !bonusStatus_) co_return result(500, text);
        co_return result(500, text + QStringLiteral(". Using cached data."), cachedEnvelopes());
    }
}

}  // namespace orvo
