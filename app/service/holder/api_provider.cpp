/*
 * Mirrors the user and devices the service publishes and answers the screens' getters from that
 * copy or from the service itself. Two sources feed it: the service's signals from construction
 * on, and the cache once attachCache has run. The handlers update the fields first and emit
 * changed() last, so a listener reads the new state. Getters over the user map check type as well
 * as presence, so a missing or mistyped key ends in a fallback value.
 */
#include "app/service/holder/api_provider.h"

#include "app/service/holder/app_cache.h"
#include "app/service/discovery/endpoint_discovery.h"
#include "app/service/requests/network_manager.h"

#include <QtCore/QVariant>

#include <nlohmann/json.hpp>

#include <cmath>

namespace orvo {
namespace {

using Json = nlohmann::ordered_json;

// The text under key, or none when absent, null or not a text.
std::optional<QString> textOf(const JsonValue &map, const char *key) {
    if (!map || !map->is_object()) return std::nullopt;
    const auto it = map->find(key);
    if (it == map->end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// A number held as floating point gives none, even 12.0, so a balance sent that way reads as 0 at
// the callers here.
std::optional<qint64> integerOf(const JsonValue &map, const char *key) {
    if (!map || !map->is_object()) return std::nullopt;
    const auto it = map->find(key);
    if (it == map->end() || !(it->is_number_integer() || it->is_number_unsigned())) return std::nullopt;
    return it->get<qint64>();
}

}  // namespace

ApiProvider::ApiProvider(ApiService &service, QObject *parent) : QObject(parent), service_(service) {
    connect(&service_, &ApiService::userPublished, this, &ApiProvider::onUserChanged);
    connect(&service_, &ApiService::devicesPublished, this, &ApiProvider::onDevicesChanged);
    // A user published before the connections above never reaches onUserChanged, so the state the
    // service already holds is copied here. Both the user and the token must be there, the same
    // test as isLoggedIn.
    if (service_.userMap() && service_.token()) {
        user_ = service_.userMap();
        balance_ = integerOf(user_, "balance").value_or(0);
    }
}

ApiProvider::~ApiProvider() = default;

void ApiProvider::onUserChanged(JsonValue user) {
    user_ = std::move(user);
    // A null user leaves the last balance standing; resetAccountState is what zeroes it.
    if (user_) balance_ = integerOf(user_, "balance").value_or(0);
    emit changed();
}

void ApiProvider::onDevicesChanged(std::vector<JsonValue> devices) {
    devices_ = std::move(devices);
    emit changed();
}

void ApiProvider::attachCache(AppCache *cache) {
    // Without this, a replaced cache would go on triggering onCacheChanged. Passing null only
    // detaches.
    if (cache_) disconnect(cache_, nullptr, this, nullptr);
    cache_ = cache;
    if (!cache_) return;
    connect(cache_, &AppCache::changed, this, &ApiProvider::onCacheChanged);
    if (AppCache::Json descriptor = cache_->deviceDescriptor()) service_.setDeviceDescriptor(descriptor);
    restoreCachedMembership();
    restoreSavedZone();
}

AppCache *ApiProvider::cache() const { return cache_.data(); }

void ApiProvider::onCacheChanged() {
    // The descriptor arrives with the cache's load, after the attachment.
    if (AppCache::Json descriptor = cache_ ? cache_->deviceDescriptor() : nullptr) {
        if (service_.deviceDescriptor() != descriptor) service_.setDeviceDescriptor(descriptor);
    }
    // The cached membership fills a gap only: one already held is not replaced when the cache
    // changes.
    if (!membership_ && cache_ && cache_->hasCachedMembership()) restoreCachedMembership();
    restoreSavedZone();
    emit changed();
}

ApiProvider *ApiProvider::findAccountProvider(const QObject *context) {
    for (const QObject *node = context; node; node = node->parent()) {
        const QVariant offered = node->property("accountProvider");
        if (!offered.isValid()) continue;
        // A property that holds something other than an ApiProvider does not end the search; the
        // walk goes on to the parent.
        if (auto *provider = qobject_cast<ApiProvider *>(offered.value<QObject *>())) return provider;
    }
    return nullptr;
}

void ApiProvider::resetAccountState() {
    // Everything bound to the account goes, so the next account never sees this one's
    // data; the zone, the legal documents and the pending configuration refresh belong to
    // the device.
    user_.reset();
    devices_.clear();
    deviceLimit_.reset();
    balance_ = heldBalance_ = availableBalance_ = 0;
    walletId_.clear();
    transactions_.clear();
    referralCode_.clear();
    referralRecords_.clear();
    downline_.reset();
    commissionStats_.reset();
    commissions_.clear();
    referralTier_ = 1;
    referralTiers_.clear();
    firstCommissionRates_.clear();
    referralStatsTexts_.clear();
    payoutConfig_.reset();
    serverCountOffset_ = 50;
    referralDomains_.clear();
    membership_.reset();
    membershipExpiry_.reset();
    usageBytes_ = usageCapBytes_ = 0;
    showQuotaWarning_ = isOverQuota_ = false;
    allowedCountries_.clear();
    usageResetTime_.clear();
    isRefreshingMembership_ = false;
    bonuses_.clear();
    isLoadingBonuses_ = false;
    bonusesLoadedOnce_ = false;
    notices_.clear();
    unreadNoticeCount_ = 0;
    isLoadingNotices_ = false;
    servers_.clear();
    errorMessage_.reset();
    busyCount_ = 0;
    if (cache_) {
        // The cache tells its listeners; this holder's own notification is the caller's.
        const QSignalBlocker quiet(this);
        cache_->clearAll();
    }
}

// Counts running operations: two that overlap take the count 0, 1, 2, 1, 0, and isLoading stays
// true until the last ends. Each start clears the previous error text. The guard keeps the count
// at zero when an operation ends after resetAccountState has already cleared it.
void ApiProvider::setLoading(bool loading) {
    if (loading) {
        ++busyCount_;
        errorMessage_.reset();
    } else if (busyCount_ > 0) {
        --busyCount_;
    }
    emit changed();
}

void ApiProvider::setLoadingKeepError(bool loading) {
    if (loading) {
        ++busyCount_;
    } else if (busyCount_ > 0) {
        --busyCount_;
    }
    emit changed();
}

void ApiProvider::setErrorMessage(std::optional<QString> text) {
    errorMessage_ = std::move(text);
    emit changed();
}

QCoro::Task<void> ApiProvider::ensureServiceStarted() {
    co_await service_.ensureStarted();
    emit changed();
}

// ---- Getters

bool ApiProvider::isLoggedIn() const { return service_.userMap() && service_.token(); }

bool ApiProvider::hasRestoredSession() const { return service_.restoredAtLaunch() && isLoggedIn(); }

bool ApiProvider::isGuest() const { return service_.isGuest(); }

bool ApiProvider::endpointUnavailable() const { return service_.network().needsStartup(); }

std::optional<QString> ApiProvider::authToken() const { return service_.token(); }

// Takes the first key that holds a text, even an empty one, in the order name, username, email; of
// the email only the part before the first @ is shown.
QString ApiProvider::displayName() const {
    if (auto name = textOf(user_, "name")) return *name;
    if (auto name = textOf(user_, "username")) return *name;
    if (auto mail = textOf(user_, "email")) return mail->section(QLatin1Char('@'), 0, 0);
    return QStringLiteral("User");
}

std::optional<QString> ApiProvider::username() const { return textOf(user_, "username"); }

bool ApiProvider::isUsernameAccount() const {
    const auto name = username();
    return name && !name->isEmpty();
}

// An account with a non-empty username reports no email, even when the user map carries one.
std::optional<QString> ApiProvider::email() const {
    if (isUsernameAccount()) return std::nullopt;
    return textOf(user_, "email");
}

QString ApiProvider::userId() const {
    if (auto uuid = textOf(user_, "uuid")) return *uuid;
    if (user_ && user_->is_object()) {
        const auto it = user_->find("id");
        if (it != user_->end()) {
            if (it->is_string()) return QString::fromStdString(it->get<std::string>());
            // A numeric id becomes its JSON text, so 42 gives "42".
            if (it->is_number()) return QString::fromStdString(it->dump());
        }
    }
    return {};
}

std::optional<QString> ApiProvider::registrationDate() const {
    if (auto date = textOf(user_, "registration_date")) return date;
    return textOf(user_, "created_at");
}

bool ApiProvider::isMember() const {
    if (!user_ || !user_->is_object()) return false;
    const auto it = user_->find("is_membership");
    // Only a JSON true counts; 1 or "true" does not make a member.
    return it != user_->end() && it->is_boolean() && it->get<bool>();
}

// A missing role is an empty optional, which never equals the text.
bool ApiProvider::isAdmin() const { return textOf(user_, "role") == QStringLiteral("admin"); }

bool ApiProvider::isCachedMembershipExpired() const { return cache_ ? cache_->isCachedMembershipExpired() : true; }

std::optional<int> ApiProvider::firstCommissionPercent() const {
    if (firstCommissionRates_.empty()) return std::nullopt;
    // Rates are fractions, and rounding matters: 0.29 * 100.0 comes out just under 29 in binary
    // floating point, and a plain cast would give 28.
    return int(std::lround(firstCommissionRates_.front() * 100.0));
}

QMap<int, int> ApiProvider::downlineCountsByLevel() const {
    QMap<int, int> counts;
    if (!downline_ || !downline_->is_object()) return counts;
    const auto it = downline_->find("downline");
    if (it == downline_->end() || !it->is_array()) return counts;
    int level = 0;
    // The position in the array is the level, starting at 0. An entry that is not an array still
    // takes its level with a count of 0, so later levels keep their numbers: lists of 2, null and
    // 1 give {0: 2, 1: 0, 2: 1}.
    for (const Json &entry : *it) counts.insert(level++, entry.is_array() ? int(entry.size()) : 0);
    return counts;
}

}  // namespace orvo
