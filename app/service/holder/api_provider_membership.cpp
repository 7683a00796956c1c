// The account holder's membership, usage and configuration.

#include "app/service/holder/api_provider.h"

#include "app/service/holder/api_provider_private.h"
#include "app/service/holder/app_cache.h"
#include "app/service/storage/app_config.h"
#include "app/service/core/detached.h"
#include "app/service/api/member_api.h"
#include "app/service/requests/network_manager.h"
#include "app/service/core/outside_json.h"
#include "app/service/api/record_fields.h"
#include "app/service/facade/result_map.h"
#include "app/service/core/timings.h"
#include "app/service/core/tunnel_control.h"
#include "app/service/api/user_profile.h"

#include <QtCore/QDebug>

#include <nlohmann/json.hpp>


namespace orvo {
namespace {

using Json = nlohmann::ordered_json;

const QString kWhat = QStringLiteral("ApiProvider");

// Treats a null value like a missing key, and an object that is not one like an empty one. The
// pointer leads into the given object and must not outlive it.
const Json *memberOf(const Json &object, const char *key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

// Accepts strings only, unlike textFormOf, which turns a value of another type into text and gives
// an empty string for a missing one.
std::optional<QString> textOf(const Json &object, const char *key) {
    const Json *v = memberOf(object, key);
    if (!v || !v->is_string()) return std::nullopt;
    return QString::fromStdString(v->get<std::string>());
}

QString textFormOf(const Json &object, const char *key) {
    const Json *v = memberOf(object, key);
    return v ? jsonTextForm(*v) : QString();
}

// Only a JSON true counts; 1 or "true" reads as false.
bool flagOf(const Json &object, const char *key) {
    const Json *v = memberOf(object, key);
    return v && v->is_boolean() && v->get<bool>();
}

qint64 bytesOf(const Json &object, const char *key) {
    const Json *v = memberOf(object, key);
    return v ? fields::asLenientCount(*v).value_or(0) : 0;
}

// Whether the account counts as a member: an active status whose expiry, when one is
// known, has not passed. The load and the restore both decide with it.
bool membershipFlag(const std::optional<QString> &status, const std::optional<QDateTime> &expiry) {
    // A missing status compares unequal to the text, so it gives no membership.
    if (status != QStringLiteral("active")) return false;
    // The comparison is strict: at the very moment of expiry the membership no longer counts.
    return !expiry || nowUtc() < *expiry;
}

}  // namespace

// ---- Usage

void ApiProvider::resetUsage() {
    usageBytes_ = 0;
    usageCapBytes_ = 0;
    showQuotaWarning_ = false;
    isOverQuota_ = false;
    allowedCountries_.clear();
    usageResetTime_.clear();
}

// Replaces all usage fields and returns whether the quota was exceeded before, which
// applyMembership needs to notice the moment it is crossed. Usage that is missing or not an object
// resets the fields, so no figures from an earlier answer remain.
bool ApiProvider::applyUsage(const Json *usage) {
    const bool wasOverQuota = isOverQuota_;
    if (!usage || !usage->is_object()) {
        resetUsage();
        return wasOverQuota;
    }
    usageBytes_ = bytesOf(*usage, "month_bytes");
    usageCapBytes_ = bytesOf(*usage, "cap_bytes");
    showQuotaWarning_ = flagOf(*usage, "show_warning");
    isOverQuota_ = flagOf(*usage, "over_quota");
    allowedCountries_.clear();
    if (const Json *countries = memberOf(*usage, "allowed_countries"); countries && countries->is_array()) {
        for (const Json &country : *countries) allowedCountries_ << jsonTextForm(country);
    }
    usageResetTime_ = textFormOf(*usage, "resets_at");
    return wasOverQuota;
}

// Changes a copy and then swaps the pointer, so whoever still holds the earlier map sees it
// unchanged. Without a user map the keys are dropped. No signal is sent here; that is left to the
// callers.
void ApiProvider::putUserKeys(const Json &keys) {
    if (!user_ || !user_->is_object()) return;
    Json user = *user_;
    for (auto it = keys.begin(); it != keys.end(); ++it) user[it.key()] = it.value();
    user_ = shareJson(std::move(user));
}

// Clears the fields of the holder only. The cache and the user map are left to the caller, since
// not every case changes them.
void ApiProvider::forgetMembership() {
    membership_.reset();
    membershipExpiry_.reset();
    resetUsage();
}

// A tunnel that is still starting counts as running, because it already has its configuration.
// Without a tunnel object the answer is false.
bool ApiProvider::tunnelRunning() const {
    if (!tunnel_) return false;
    const QString state = tunnel_->tunnelStatus();
    return state == QLatin1String("STARTING") || state == QLatin1String("STARTED");
}

// ---- Membership

void ApiProvider::setRefreshingMembership(bool refreshing) {
    isRefreshingMembership_ = refreshing;
    emit changed();
}

// Wraps refreshMembershipBody with the refreshing flag and the handling of errors. The QPointer
// guards against the holder being destroyed during the request.
QCoro::Task<void> ApiProvider::refreshMembership() {
    const QPointer<ApiProvider> self(this);
    std::function<void(bool)> loading = [self](bool on) {
        if (self) self->setRefreshingMembership(on);
    };
    QCoro::Task<void> body = refreshMembershipBody();
    const ApiResult<Done> result = co_await runWithLoading(std::move(body), nullptr, loading, false);
    if (!self) co_return;
    // An exception, such as the one for an unreadable expiry date, may have left the fields half
    // updated; the cached membership is put back over them.
    if (!result.ok) restoreCachedMembership();
    emit changed();
}

// Sorts the answer into four cases: a membership is applied, data without a status means there is
// none, an answer that settles nothing restores the cache, and a definitive refusal removes the
// membership everywhere.
QCoro::Task<void> ApiProvider::refreshMembershipBody() {
    // Without a token nothing is asked and nothing is changed.
    if (!service_.token()) co_return;
    const ApiService::MembershipAnswer answer = co_await service_.fetchMembership();
    // A missing result is given code 500, so it cannot pass for a success below.
    const Json reply = answer.result ? *answer.result : resultMap(500, QString());
    const int code = resultCode(reply);
    const Json *data = memberOf(reply, "data");
    if (code == 0 && data) {
        if (!memberOf(*data, "status")) {
            forgetMembership();
            if (cache_) cache_->clearMembership();
        } else {
            applyMembership(*data);
        }
        co_return;
    }
    if (!answer.definitive) {
        // Nothing was learnt about the membership (no connection, a time-out, a garbled
        // or rate-limited answer): the cached one stays.
        restoreCachedMembership();
        co_return;
    }
    forgetMembership();
    // The empty "expired_at" is deliberate in its effect: isMembershipExpired reads an empty text
    // as expired.
    putUserKeys(Json{{"is_membership", false}, {"expired_at", ""}});
    if (cache_) cache_->clearMembership();
}

// Copies an answer into the usage fields, membership_, the expiry, the user map and the cache, in
// that order, and then reacts if the quota has just been exceeded.
void ApiProvider::applyMembership(const Json &data) {
    const std::optional<QString> status = textOf(data, "status");
    const QString expiryText = textFormOf(data, "expired_at");
    const QString updatedText = textFormOf(data, "updated_at");
    const bool paid = flagOf(data, "paid");
    const Json *usage = memberOf(data, "usage");
    const bool wasOverQuota = applyUsage(usage && usage->is_object() ? usage : nullptr);

    // A status that is present but not a string gets past the check in refreshMembershipBody and
    // gives nothing here; then the usage alone is updated.
    if (status) {
        // Rebuilt from the parsed fields, not copied from the answer, so the stored map has all
        // six keys in known types. restoreCachedMembership reads it back through applyUsage.
        Json usageMap = Json::object();
        usageMap["month_bytes"] = usageBytes_;
        usageMap["cap_bytes"] = usageCapBytes_;
        usageMap["show_warning"] = showQuotaWarning_;
        usageMap["over_quota"] = isOverQuota_;
        Json countries = Json::array();
        for (const QString &country : allowedCountries_) countries.push_back(country.toStdString());
        usageMap["allowed_countries"] = std::move(countries);
        usageMap["resets_at"] = usageResetTime_.toStdString();

        const Json *id = memberOf(data, "id");
        const Json *created = memberOf(data, "created_at");
        Json map = Json::object();
        map["id"] = id ? *id : Json(nullptr);
        map["status"] = status->toStdString();
        map["expired_at"] = expiryText.toStdString();
        map["created_at"] = created ? *created : Json(nullptr);
        map["updated_at"] = updatedText.toStdString();
        map["paid"] = paid;
        map["usage"] = std::move(usageMap);
        membership_ = shareJson(map);

        if (expiryText.isEmpty()) {
            membershipExpiry_.reset();
        } else {
            // The qualifier is needed: the member function of the same name, which takes a Json,
            // would hide the free function here.
            const std::optional<QDateTime> expiry = orvo::parseServerTime(expiryText);
            // Thrown before the user map and the cache are written, so a bad date does not reach
            // either. membership_ is already replaced by then; refreshMembership restores it from
            // the cache if there is one.
            if (!expiry) throw FormatError(QStringLiteral("Invalid date format: ") + expiryText);
            membershipExpiry_ = expiry;
        }
        putUserKeys(Json{{"is_membership", membershipFlag(status, membershipExpiry_)},
                         {"expired_at", expiryText.toStdString()}});
        if (cache_) cache_->setMembership(map);
    }

    // True only on the change from within the quota to over it. If the next answer is over the
    // quota again, wasOverQuota is true and no further configuration is fetched from here.
    if (!wasOverQuota && isOverQuota_) {
        // A tunnel that is up keeps the configuration it runs with; the next configuration
        // request once it is down fetches the one the quota allows.
        if (!tunnelRunning()) {
            // Runs in the background so that the membership refresh does not wait for the
            // configuration.
            detached(kWhat, [](ApiProvider *self) -> QCoro::Task<void> { co_await self->refreshConfig(); }(this));
        } else {
            qInfo().noquote() << QStringLiteral("[ApiProvider] over-quota config refresh skipped: tunnel is ") +
                                     tunnel_->tunnelStatus();
            // Remembers the fetch that was put off. getConfig acts on it when the tunnel is down,
            // and fetchConfig clears it after storing a new configuration.
            configRefreshPending_ = true;
        }
    }
}

// Puts the cached membership back into the holder. Without a cache, or with nothing usable in it,
// the present state stays as it is.
void ApiProvider::restoreCachedMembership() {
    if (!cache_) return;
    const AppCache::Json cached = cache_->cachedMembership();
    if (!cached || !cached->is_object()) return;
    Json copy = *cached;
    const QString expiryText = cache_->membershipExpiredAt().value_or(QString());
    // The separately stored expiry takes precedence over the one inside the cached map.
    if (!expiryText.isEmpty()) copy["expired_at"] = expiryText.toStdString();
    membership_ = shareJson(copy);
    const Json *usage = memberOf(copy, "usage");
    // The returned value is ignored: a quota state that comes from the cache does not start a
    // configuration fetch.
    applyUsage(usage && usage->is_object() ? usage : nullptr);

    // Without a stored expiry the user map keeps what it has: an empty "expired_at"
    // there would read as an expired membership.
    if (expiryText.isEmpty()) return;
    const std::optional<QString> status = textOf(copy, "status");
    const std::optional<QDateTime> expiry = orvo::parseServerTime(expiryText);
    if (!expiry) return;
    // A past expiry is not taken into the field but still goes into the user map below. With
    // status "active" and an expiry of yesterday, "is_membership" becomes false.
    if (*expiry > nowUtc()) membershipExpiry_ = expiry;
    putUserKeys(Json{{"is_membership", membershipFlag(status, expiry)}, {"expired_at", expiryText.toStdString()}});
}

// The user map comes first and the parsed field is the fallback. An empty "expired_at" in the map
// is returned as an empty text and does not lead on to the field.
std::optional<QString> ApiProvider::membershipExpiry() const {
    if (user_ && user_->is_object()) {
        if (const Json *expiry = memberOf(*user_, "expired_at")) return jsonTextForm(*expiry);
    }
    if (membershipExpiry_) return formatServerTime(*membershipExpiry_);
    return std::nullopt;
}

// An unknown expiry counts as expired, whether the text is missing, empty or unreadable.
bool ApiProvider::isMembershipExpired() const {
    const std::optional<QString> text = membershipExpiry();
    if (!text || text->isEmpty()) return true;
    const std::optional<QDateTime> expiry = orvo::parseServerTime(*text);
    if (!expiry) return true;
    return nowUtc() > *expiry;
}

std::optional<QDateTime> ApiProvider::parseServerTime(const Json &value) {
    if (value.is_null()) return std::nullopt;
    return parseServerTimeUtc(jsonTextForm(value));
}

// ---- Configuration

QCoro::Task<std::optional<QString>> ApiProvider::fetchConfig(bool persist, bool force) {
    // Fetches for signed-in sessions only. This and the other early ends return nothing, which
    // getConfig answers with the cached configuration.
    if (!service_.token()) co_return std::nullopt;
    // The error leaves the catch block before its text is read (see fetchMembership).
    std::exception_ptr error;
    try {
        NetworkManager &network = service_.network();
        if (!network.hasEndpoint()) {
            const std::optional<QString> cached = cache_ ? cache_->encodedConfig() : std::nullopt;
            // The start-up is already running once this call is made; the branches below differ in
            // how long they wait for it.
            QCoro::Task<void> startup = service_.ensureStarted(true);
            // The wait is limited only when there is a cached configuration to fall back on. A
            // forced fetch, or one that is not to be stored, waits until the start-up has ended.
            if (cached && !cached->isEmpty() && persist && !force) {
                // A configuration in hand is better than a long wait for discovery.
                const auto limit = Timings::current().configWait;
                const QString what = kWhat;
                const bool ended = co_await withTimeout(std::move(startup), limit, what);
                if (!ended || !network.hasEndpoint()) co_return std::nullopt;
            } else {
                co_await std::move(startup);
            }
        }
        if (!network.hasEndpoint()) {
            // The request could only raise the routine's state error; say so without it.
            qWarning().noquote() << QStringLiteral("Error fetching config: ") +
                                        QString::fromUtf8(NotInitializedError().what());
            co_return std::nullopt;
        }
        service_.pushTokenToNetwork();
        const QString roomId = AppConfig::current().roomId;
        network.setRoomId(roomId.isEmpty() ? std::nullopt : std::optional<QString>(roomId));
        MemberApi api(network);
        const ApiResponse<std::string> response = co_await api.requestConfig();
        // An empty configuration counts as a failed fetch, so it does not replace the stored one.
        if (response.code != 0 || !response.data || response.data->empty()) co_return std::nullopt;
        const QString text = QString::fromStdString(*response.data);
        // The pending mark is cleared only together with storing; a fetch that is not stored
        // leaves it for the next getConfig.
        if (persist && cache_) {
            cache_->storeFetchedConfig(text);
            configRefreshPending_ = false;
        }
        putUserKeys(Json{{"encoded_config", text.toStdString()}});
        emit changed();
        co_return text;
    } catch (...) {
        error = std::current_exception();
    }
    qWarning().noquote() << QStringLiteral("Error fetching config: ") + exceptionText(error);
    co_return std::nullopt;
}

// Asks for a stored and forced fetch, so a cached configuration does not shorten the wait for the
// start-up.
QCoro::Task<std::optional<QString>> ApiProvider::refreshConfig() { co_return co_await fetchConfig(true, true); }

// Returns the cached configuration while it is usable, otherwise tries the service and falls back
// on the cached one, even if stale. Nothing is returned when there is neither.
QCoro::Task<std::optional<QString>> ApiProvider::getConfig() {
    std::optional<QString> cached = cache_ ? cache_->encodedConfig() : std::nullopt;
    if (cached && cached->isEmpty()) cached.reset();
    // A fetch put off for the quota waits until the tunnel is down, but a stale or missing cache
    // asks for one regardless of the tunnel.
    const bool fetchNeeded = !cache_ || cache_->isEncodedConfigStale() || (configRefreshPending_ && !tunnelRunning());
    if (cached && !fetchNeeded) co_return cached;
    std::optional<QString> fetched = co_await fetchConfig(true, false);
    if (fetched && !fetched->isEmpty()) co_return fetched;
    co_return cached;
}

// Takes a configuration from the caller into the cache and the user map without a request. A
// pending quota refresh stays pending.
void ApiProvider::saveConfig(const QString &encoded) {
    if (cache_) cache_->setEncodedConfig(encoded);
    putUserKeys(Json{{"encoded_config", encoded.toStdString()}});
    emit changed();
}

}  // namespace orvo
