/*
 * Fills the referral part of the account holder from service answers and works out the month's
 * downline counts from it. Most loaders first show a cached copy, then run the request under a
 * guard, store the fresh data in the members and the cache, and emit changed(). A loader keeps
 * what it held when an answer has a non-zero code or no data. The tier that the code loader stores
 * is the depth the downline loader asks for, so load the code first if the depth must be current.
 * Commission statistics are written both by the commission loader and at the end of the rules
 * loader.
 */
#include "app/service/holder/api_provider.h"

#include "app/service/holder/app_cache.h"
#include "app/service/core/clock.h"
#include "app/service/core/guarded_call.h"
#include "app/service/api/referral_rules.h"
#include "app/service/facade/result_map.h"
#include "app/service/core/timings.h"
#include "app/service/api/user_profile.h"

#include <QtCore/QDebug>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace orvo {
namespace {

using Json = nlohmann::ordered_json;

// The result map's data when the code is 0 and data is there; else null.
const Json *successData(const Json &result) {
    if (resultCode(result) != 0) return nullptr;
    const auto it = result.find("data");
    if (it == result.end() || it->is_null()) return nullptr;
    // The pointer leads into the caller's result, so that result must stay in a named local for as
    // long as the data is read.
    return &*it;
}

// The user map's "referral_code" when it holds a value (a text, possibly empty).
std::optional<QString> userReferralCode(const JsonValue &user) {
    if (!user || !user->is_object()) return std::nullopt;
    const auto it = user->find("referral_code");
    if (it == user->end() || it->is_null()) return std::nullopt;
    if (it->is_string()) return QString::fromStdString(it->get<std::string>());
    // A code that is not a text is given in its JSON form, so the number 123 becomes "123".
    return QString::fromStdString(it->dump());
}

// A null pointer, a JSON null and a map without entries all count as empty, so callers need no
// separate null check.
bool isEmptyMap(const JsonValue &map) { return !map || map->empty(); }

// Texts are taken as they are because dump() would put quotes around them; other values keep their
// JSON form, such as 12, true or a whole nested object.
QString textForm(const Json &value) {
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString::fromStdString(value.dump());
}

// Entries that are not objects are dropped, so users of the list can look up keys without checking
// the type: [{"a":1}, null, 5] gives one entry. Anything but an array gives an empty list.
std::vector<JsonValue> objectsOf(const Json &list) {
    std::vector<JsonValue> out;
    if (!list.is_array()) return out;
    for (const Json &entry : list)
        if (entry.is_object()) out.push_back(shareJson(entry));
    return out;
}

// Limits the value instead of letting the cast wrap: 3000000000 becomes 2147483647.
int clampedInt(qint64 value) {
    return int(std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

// ---- Code, domains and statistics

QString ApiProvider::referralCode() const {
    // The loaded code wins over the one in the user map. A user map code that is an empty text is
    // still returned, so the dots appear only when neither source has a code and an operation is
    // running.
    if (!referralCode_.isEmpty()) return referralCode_;
    if (auto code = userReferralCode(user_)) return *code;
    return isLoading() ? QStringLiteral("...") : QString();
}

QCoro::Task<void> ApiProvider::loadReferralCode() {
    auto body = [this]() -> QCoro::Task<void> {
        const Json answer = co_await service_.getReferralCode();
        // A data object ends the load even when it lacks a usable code or tier; the member
        // concerned then keeps its earlier value.
        if (const Json *data = successData(answer); data && data->is_object()) {
            const auto code = data->find("code");
            const auto tier = data->find("tier");
            if (code != data->end() && code->is_string()) referralCode_ = QString::fromStdString(code->get<std::string>());
            if (tier != data->end() && tier->is_number_integer()) referralTier_ = clampedInt(tier->get<qint64>());
            co_return;
        }
        if (auto fromUser = userReferralCode(user_)) {
            referralCode_ = *fromUser;
            co_return;
        }
        // Reached only when neither the answer nor the user map has a code. The guard turns the
        // exception into a failed result, whose text ends up in errorMessage_.
        throw std::runtime_error("Failed to load referral code");
    };
    // The pointer turns null when the holder is destroyed, which the busy callback and the lines
    // after the await check before they use members.
    const QPointer<ApiProvider> self(this);
    std::function<void(bool)> loading = [self](bool on) {
        if (self) self->setLoading(on);
    };
    const ApiResult<Done> result = co_await runWithLoading(std::move(body), nullptr, loading, false);
    if (!self) co_return;
    if (!result.ok) {
        // The user map is asked again here because an exception from the service call leaves the
        // body before its own fallback.
        if (auto fromUser = userReferralCode(user_)) referralCode_ = *fromUser;
        else errorMessage_ = result.error;
    }
    emit changed();
}

QCoro::Task<void> ApiProvider::loadReferralDomains() {
    try {
        const Json answer = co_await service_.getRule();
        const Json *data = successData(answer);
        if (!data) co_return;
        const QStringList domains = referralShortDomains(*data);
        // Listeners hear only of a real change. The comparison respects order, so "a, b" against
        // "b, a" counts as new.
        if (domains.join(QLatin1Char('\n')) == referralDomains_.join(QLatin1Char('\n'))) co_return;
        referralDomains_ = domains;
        emit changed();
    } catch (...) {
        // The domains are an extra: a document that cannot be read keeps the list shown.
        qInfo().noquote() << "[ApiProvider] Referral domains not loaded:" << exceptionText(std::current_exception());
    }
}

QCoro::Task<void> ApiProvider::loadReferralStats() {
    const auto apply = [this](const Json &map) {
        QMap<QString, QString> texts;
        // Only the top level is flattened: {"total":3,"by":{"x":1}} gives the texts 3 and {"x":1}.
        // The new map replaces the old one whole, so keys gone from the answer disappear.
        for (const auto &[key, value] : map.items()) texts.insert(QString::fromStdString(key), textForm(value));
        referralStatsTexts_ = std::move(texts);
    };
    // The cached copy is used only while nothing is shown, so it can't replace fresher figures
    // from an earlier load.
    if (cache_ && referralStatsTexts_.isEmpty()) {
        if (const AppCache::Json cached = cache_->cachedReferralStats(); cached && cached->is_object()) {
            apply(*cached);
            emit changed();
        }
    }
    auto body = [this, apply]() -> QCoro::Task<void> {
        errorMessage_.reset();
        const Json answer = co_await service_.getReferralStats();
        if (const Json *data = successData(answer); data && data->is_object()) {
            apply(*data);
            if (cache_) cache_->setReferralStats(*data);
        }
    };
    const ApiResult<Done> result = co_await runGuarded(std::move(body), nullptr, false);
    if (!result.ok) errorMessage_ = result.error;
    emit changed();
}

// ---- Commissions and downline

QCoro::Task<void> ApiProvider::loadCommissions(bool force) {
    // Cached copies fill only members that are still empty. With force they are passed over, and
    // the flag also goes on to both service calls.
    if (!force && cache_) {
        if (const AppCache::Json cached = cache_->cachedCommissionStats();
            cached && cached->is_object() && isEmptyMap(commissionStats_)) {
            commissionStats_ = cached;
            emit changed();
        }
        if (cache_->hasCachedCommissionHistory() && commissions_.empty()) {
            commissions_ = objectsOf(*cache_->cachedCommissionHistory());
            emit changed();
        }
    }
    auto body = [this, force]() -> QCoro::Task<bool> {
        bool took = false;
        // The two requests are judged separately: a non-zero code for the statistics still lets
        // the history load. An exception in the first one ends the body, and the history is not
        // asked for.
        const Json stats = co_await service_.getCommissionStats(force);
        if (const Json *data = successData(stats); data && data->is_object()) {
            commissionStats_ = shareJson(*data);
            if (cache_) cache_->setCommissionStats(*data);
            took = true;
        }
        const Json history = co_await service_.getCommissionHistory(force);
        if (const Json *data = successData(history); data && data->is_object()) {
            const auto list = data->find("commissions");
            // A successful answer without a "commissions" list empties the history, unlike a
            // failed answer, which keeps it.
            commissions_ = list == data->end() ? std::vector<JsonValue>() : objectsOf(*list);
            if (cache_) {
                Json entries = Json::array();
                // The cache receives the filtered entries rather than the raw list, so a later
                // start shows the same rows as now.
                for (const JsonValue &entry : commissions_) entries.push_back(*entry);
                cache_->setCommissionHistory(entries);
            }
            took = true;
        }
        co_return took;
    };
    const ApiResult<bool> result = co_await runGuarded(std::move(body), nullptr, false);
    if (!result.ok) errorMessage_ = result.error;
    emit changed();
}

QCoro::Task<void> ApiProvider::loadDownline() {
    if (cache_ && isEmptyMap(downline_)) {
        if (const AppCache::Json cached = cache_->cachedDownline(); cached && cached->is_object()) {
            downline_ = cached;
            emit changed();
        }
    }
    auto body = [this]() -> QCoro::Task<void> {
        errorMessage_.reset();
        // The depth is the tier held when the body runs; loadReferralCode() is what updates it
        // from the service.
        const int depth = referralTier_;
        const Json answer = co_await service_.getDownline(depth);
        if (const Json *data = successData(answer); data && data->is_object()) {
            downline_ = shareJson(*data);
            if (cache_) cache_->setDownline(*data);
        }
    };
    const ApiResult<Done> result = co_await runGuarded(std::move(body), nullptr, false);
    if (!result.ok) errorMessage_ = result.error;
    emit changed();
}

// Keys are level positions counted from 0. Two levels, the first with one member created this
// month and the second with none, give {0: 1, 1: 0}.
QMap<int, int> ApiProvider::newDownlineThisMonth() const {
    QMap<int, int> counts;
    if (!downline_ || !downline_->is_object()) return counts;
    const auto levels = downline_->find("downline");
    if (levels == downline_->end() || !levels->is_array()) return counts;
    const QDate today = nowUtc().date();
    // The month begins at midnight UTC on the 1st, whatever the local zone. A member created on
    // the 1st at 01:00 with offset +02:00 falls at 23:00 UTC of the previous month and is not
    // counted.
    const QDateTime monthStart(QDate(today.year(), today.month(), 1), QTime(0, 0), Qt::UTC);
    int index = 0;
    for (const Json &level : *levels) {
        int fresh = 0;
        if (level.is_array()) {
            for (const Json &m : level) {
                if (!m.is_object()) continue;
                const auto created = m.find("created_at");
                if (created == m.end() || !created->is_string()) continue;
                // The one reader of the service's times: no zone is UTC, an offset is kept.
                const auto time = orvo::parseServerTime(QString::fromStdString(created->get<std::string>()));
                if (time && *time >= monthStart) ++fresh;
            }
        }
        // A level that is not an array still takes its place with a count of 0, so later levels
        // keep their own numbers.
        counts.insert(index++, fresh);
    }
    return counts;
}

// ---- Rules and tiers

void ApiProvider::applyReferralRules(const Json &digest) {
    // A digest from the cache is the client's own record; what is unreadable in it
    // is left at its start value rather than failing the screen.
    referralTiers_.clear();
    if (const auto it = digest.find("rewards"); it != digest.end()) referralTiers_ = objectsOf(*it);
    const auto payout = digest.find("payout");
    payoutConfig_ = shareJson(payout != digest.end() && payout->is_object() ? *payout : Json::object());
    firstCommissionRates_.clear();
    if (const auto it = digest.find("first_commission_rates"); it != digest.end() && it->is_array()) {
        for (const Json &rate : *it)
            if (rate.is_number()) firstCommissionRates_.push_back(rate.get<double>());
    }
    // This value stands when the digest has no number for the offset.
    serverCountOffset_ = 50;
    if (const auto it = digest.find("server_count_offset"); it != digest.end() && it->is_number()) {
        // The fraction is cut toward zero, so 12.9 gives 12 and -3.7 gives -3. Converting a
        // non-finite or too large double to an integer is undefined, hence the check and the clamp
        // before the cast.
        const double offset = std::trunc(it->get<double>());
        if (std::isfinite(offset)) serverCountOffset_ = clampedInt(qint64(std::clamp(offset, -2e9, 2e9)));
    }
}

QCoro::Task<bool> ApiProvider::buildReferralRules() {
    const Json answer = co_await service_.getRule();
    const Json *data = successData(answer);
    if (!data) co_return false;
    const Json digest = referralRulesDigest(*data);
    applyReferralRules(digest);
    // A digest without tiers is applied but not stored, so it can't displace a stored one that has
    // them.
    if (cache_ && !referralTiers_.empty()) cache_->setReferralRules(digest);
    referralRulesBuiltAtMs_ = Clock::nowMs();
    co_return true;
}

QCoro::Task<void> ApiProvider::loadReferralRules() {
    auto build = [this]() -> QCoro::Task<bool> { co_return co_await buildReferralRules(); };
    const AppCache::Json cached = cache_ ? cache_->cachedReferralRules() : nullptr;
    if (cached && cached->is_object()) {
        applyReferralRules(*cached);
        // The stored digest answers at once; it is rebuilt once it may be older than the
        // limit, quietly, as the screen already shows rules.
        const qint64 maxAge = Timings::current().referralRulesMaxAge.count();
        // Without a recorded build the age equals the limit, so a digest that comes only from the
        // cache is rebuilt on this load.
        const qint64 age = referralRulesBuiltAtMs_ ? Clock::nowMs() - *referralRulesBuiltAtMs_ : maxAge;
        // A negative age means the clock was set back: built at 5000 and now 4000 gives -1000,
        // which rebuilds instead of trusting the digest until the clock catches up.
        if (age < 0 || age >= maxAge) {
            const ApiResult<bool> result = co_await runGuarded(std::move(build), nullptr, false);
            if (!result.ok)
                qInfo().noquote() << "[ApiProvider] Referral rules not refreshed:" << result.error.value_or(QString());
        }
    } else {
        const ApiResult<bool> result = co_await runGuarded(std::move(build), nullptr, false);
        if (!result.ok) errorMessage_ = result.error;
    }
    const Json stats = co_await service_.getCommissionStats(false);
    if (const Json *data = successData(stats); data && data->is_object()) commissionStats_ = shareJson(*data);
    emit changed();
}

}  // namespace orvo
