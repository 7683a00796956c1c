#include "app/service/facade/api_service.h"

#include "app/service/core/clock.h"
#include "app/service/core/detached.h"
#include "app/service/api/referral_api.h"
#include "app/service/facade/result_map.h"
#include "app/service/core/timings.h"

#include <QtCore/QDebug>

#include <functional>

namespace orvo {
namespace {

using Json = nlohmann::ordered_json;

const QString kRateLimited = QStringLiteral("Rate limit exceeded. Using cached data.");
const QString kUsingCached = QStringLiteral(". Using cached data.");

Json dataOf(const JsonValue &envelope) {
    if (!envelope || !envelope->is_object()) return nullptr;
    const auto it = envelope->find("data");
    return it == envelope->end() ? Json(nullptr) : *it;
}

// The common authenticated fetch of a method that keeps an envelope: reused while the
// account data is fresh (when `reuse`), 401 without a session, the held data under 429
// when rate-limited, a code-0 answer kept and the freshness renewed, and a raised error
// answered with the held data when there is some.
template <typename T>
QCoro::Task<Json> envelopeFetch(ApiService &api, JsonValue &slot, bool reuse, QString failurePrefix,
                                std::function<QCoro::Task<ApiResponse<T>>()> request) {
    if (reuse && slot && api.isDataFresh()) co_return Json(*slot);
    try {
        co_await api.restoreSession();
        api.pushTokenToNetwork();
        if (!api.token()) co_return resultMap(401, QStringLiteral("Authentication required"), nullptr);
        const ApiResponse<T> response = co_await request();
        if (ApiService::isRateLimited(response.code, response.message) && slot)
            co_return resultMap(429, kRateLimited, dataOf(slot));
        Json answer = envelopeToMap(response, [](const T &record) { return record.toJson(); });
        if (response.code == 0) {
            slot = shareJson(answer);
            api.markDataFresh();
        }
        co_return answer;
    } catch (...) {
        const QString text = failurePrefix + exceptionText(std::current_exception());
        if (slot) co_return resultMap(500, text + kUsingCached, dataOf(slot));
        co_return resultMap(500, text, nullptr);
    }
}

// A wrapper's answer: the fetch's data under the wrapper's own text on success, else the
// fetch's code and message without data.
Json wrapped(const Json &fetched, const QString &successText) {
    const int code = resultCode(fetched);
    if (code != 0) return resultMap(code, resultMessage(fetched), nullptr);
    const auto it = fetched.find("data");
    return resultMap(0, successText, it == fetched.end() ? Json(nullptr) : *it);
}

}  // namespace

void ApiService::clearReferralEnvelopes() {
    affiliateEnvelope_.reset();
    commissionStatsEnvelope_.reset();
    commissionHistoryEnvelope_.reset();
    downlineEnvelope_.reset();
}

QCoro::Task<Json> ApiService::fetchAffiliateInfo() {
    std::function<QCoro::Task<ApiResponse<AffiliateInfo>>()> request =
        [this]() -> QCoro::Task<ApiResponse<AffiliateInfo>> {
        AffiliateApi api(network_);
        co_return co_await api.getInfo();
    };
    co_return co_await envelopeFetch<AffiliateInfo>(*this, affiliateEnvelope_, true,
                                                    QStringLiteral("Failed to fetch affiliate info: "), request);
}

QCoro::Task<Json> ApiService::getReferralCode() {
    const Json fetched = co_await fetchAffiliateInfo();
    co_return wrapped(fetched, QStringLiteral("Referral code retrieved"));
}

QCoro::Task<Json> ApiService::getReferralStats() {
    const Json fetched = co_await fetchDownline(std::nullopt);
    co_return wrapped(fetched, QStringLiteral("Referral stats retrieved"));
}

QCoro::Task<Json> ApiService::fetchCommissionStats(bool force) {
    std::function<QCoro::Task<ApiResponse<CommissionStats>>()> request =
        [this]() -> QCoro::Task<ApiResponse<CommissionStats>> {
        CommissionApi api(network_);
        co_return co_await api.getStats();
    };
    co_return co_await envelopeFetch<CommissionStats>(*this, commissionStatsEnvelope_, !force,
                                                      QStringLiteral("Failed to fetch commission stats: "), request);
}

QCoro::Task<Json> ApiService::getCommissionStats(bool force) {
    const Json fetched = co_await fetchCommissionStats(force);
    co_return wrapped(fetched, QStringLiteral("Commission stats retrieved"));
}

QCoro::Task<Json> ApiService::fetchCommissionHistory(bool force) {
    std::function<QCoro::Task<ApiResponse<CommissionHistory>>()> request =
        [this]() -> QCoro::Task<ApiResponse<CommissionHistory>> {
        CommissionApi api(network_);
        co_return co_await api.getHistory();
    };
    co_return co_await envelopeFetch<CommissionHistory>(
        *this, commissionHistoryEnvelope_, !force, QStringLiteral("Failed to fetch commission history: "), request);
}

QCoro::Task<Json> ApiService::getCommissionHistory(bool force) {
    const Json fetched = co_await fetchCommissionHistory(force);
    co_return wrapped(fetched, QStringLiteral("Commission history retrieved"));
}

QCoro::Task<Json> ApiService::fetchDownline(std::optional<int> depth) {
    std::function<QCoro::Task<ApiResponse<DownlineData>>()> request =
        [this, depth]() -> QCoro::Task<ApiResponse<DownlineData>> {
        AffiliateApi api(network_);
        co_return co_await api.getDownline(depth);
    };
    co_return co_await envelopeFetch<DownlineData>(*this, downlineEnvelope_, !depth.has_value(),
                                                   QStringLiteral("Failed to fetch affiliate downline: "), request);
}

QCoro::Task<Json> ApiService::getDownline(std::optional<int> depth) {
    const Json fetched = co_await fetchDownline(depth);
    co_return wrapped(fetched, QStringLiteral("Downline data retrieved"));
}

QCoro::Task<Json> ApiService::getRule() {
    // The document is the service's, not the account's: it outlives sign-out, and is asked
    // again once it is older than the limit so a changed programme reaches the screens.
    const auto isYoung = [this] {
        if (!ruleEnvelope_ || !ruleFetchedAtMs_) return false;
        const qint64 age = Clock::nowMs() - *ruleFetchedAtMs_;
        return age >= 0 && age < Timings::current().referralRulesMaxAge.count();
    };
    if (isYoung()) co_return Json(*ruleEnvelope_);
    Json answer;
    try {
        PublicRuleApi api(network_);
        const ApiResponse<Json> response = co_await api.getRule();
        if (response.code == 0 && response.data) {
            answer = resultMap(0, QStringLiteral("Rule retrieved"), *response.data);
            ruleEnvelope_ = shareJson(answer);
            ruleFetchedAtMs_ = Clock::nowMs();
            co_return answer;
        }
        // A success without a document is no document: it must not read as one.
        const int code = response.code == 0 ? 500 : response.code;
        answer = resultMap(code, messageOr(response.message, QStringLiteral("Failed to get rule")), nullptr);
    } catch (...) {
        answer = resultMap(500, QStringLiteral("Failed to get rule: ") + exceptionText(std::current_exception()),
                           nullptr);
    }
    // A refresh that failed leaves the older document in use; the next call asks again.
    if (ruleEnvelope_) {
        qInfo().noquote() << "[ApiService] Rule not refreshed, the held one stays:" << resultMessage(answer);
        co_return Json(*ruleEnvelope_);
    }
    co_return answer;
}

}  // namespace orvo
