// Bonuses in the account state holder: the list with its loads, claims, the early
// showing of a list and its throttled background refresh.
#include "app/service/holder/api_provider.h"

#include "app/service/holder/app_cache.h"
#include "app/service/core/clock.h"
#include "app/service/core/detached.h"
#include "app/service/core/outside_json.h"
#include "app/service/facade/result_map.h"
#include "app/service/core/timings.h"

#include <QtCore/QDebug>

#include <nlohmann/json.hpp>

namespace orvo {
namespace {

using Json = nlohmann::ordered_json;

const QString kWhat = QStringLiteral("ApiProvider");

// The bonus list of a getBonuses answer: its data when that is a list, the data's
// "bonuses" when the data is an object holding one (it must be a list), else nothing.
// Elements that are not objects become empty maps.
std::vector<JsonValue> bonusListOf(const Json &answer) {
    std::vector<JsonValue> bonuses;
    const auto data = answer.find("data");
    if (data == answer.end()) return bonuses;
    // Points into the answer so that the list is not copied first; it is valid as long as the
    // answer is.
    const Json *list = nullptr;
    if (data->is_array()) {
        list = &*data;
    } else if (data->is_object()) {
        const auto member = data->find("bonuses");
        // A null "bonuses" counts as a missing one and gives an empty list, while a value such as
        // a string raises FormatError for the caller's catch block to log.
        if (member != data->end() && !member->is_null()) {
            if (!member->is_array()) throw FormatError(QStringLiteral("\"bonuses\" is not a list"));
            list = &*member;
        }
    }
    if (!list) return bonuses;
    bonuses.reserve(list->size());
    for (const Json &bonus : *list) bonuses.push_back(shareJson(bonus.is_object() ? bonus : Json::object()));
    return bonuses;
}

// Separates an answer without a list from one with an empty list. In loadBonusesQuietly {"data":
// null} keeps the bonuses shown, while {"data": []} replaces them with none.
bool hasData(const Json &answer) {
    const auto data = answer.find("data");
    return data != answer.end() && !data->is_null();
}

Json asArray(const std::vector<JsonValue> &list) {
    Json array = Json::array();
    for (const JsonValue &item : list) array.push_back(orNull(item));
    return array;
}

void logBonusError(const char *what, std::exception_ptr error) {
    qWarning().noquote() << QString::fromLatin1(what) + exceptionText(error);
}

}  // namespace

// The visible load: it raises the loading flag, and a refusal or an exception empties the list.
// loadBonusesQuietly is the counterpart that keeps the old list in those cases.
QCoro::Task<void> ApiProvider::loadBonuses(bool /*force*/) {
    isLoadingBonuses_ = true;
    emit changed();
    try {
        const Json answer = co_await service_.getBonuses();
        if (resultCode(answer) != 0 || !hasData(answer)) {
            bonuses_.clear();
        } else {
            bonuses_ = bonusListOf(answer);
            // Only the public list is kept for signed-out starts; an account's own list
            // must not outlive its session.
            if (cache_ && !bonuses_.empty() && !isLoggedIn()) cache_->setBonuses(asArray(bonuses_));
        }
    } catch (...) {
        logBonusError("Error loading bonuses: ", std::current_exception());
        bonuses_.clear();
    }
    // Placed after the try block so that success, refusal and exception all lower the flag;
    // otherwise the list would stay marked as loading.
    isLoadingBonuses_ = false;
    emit changed();
}

// The result tells how the claim itself went. The two reloads that follow run after a failed claim
// too and do not change it.
QCoro::Task<bool> ApiProvider::claimBonus(QString name) {
    if (!isLoggedIn()) co_return false;
    bool claimed = false;
    try {
        const Json answer = co_await service_.claimBonus(name);
        claimed = resultCode(answer) == 0;
    } catch (...) {
        logBonusError("Error claiming bonus: ", std::current_exception());
    }
    // The claim may have reached the service even when its answer did not arrive.
    co_await loadBonuses(true);
    co_await refreshMembership();
    co_return claimed;
}

// Loads without touching the loading flag. A refusal, an answer without data or an exception
// leaves the current list standing, and exceptions end here in the log.
QCoro::Task<void> ApiProvider::loadBonusesQuietly() {
    try {
        const Json answer = co_await service_.getBonuses();
        if (resultCode(answer) == 0 && hasData(answer)) {
            bonuses_ = bonusListOf(answer);
            if (cache_ && !bonuses_.empty()) cache_->setBonuses(asArray(bonuses_));
            emit changed();
        }
    } catch (...) {
        logBonusError("Error loading bonuses: ", std::current_exception());
    }
}

// Shows something as early as possible. Bonuses in memory, or else those from the cache, are shown
// at once and refreshed in the background, so the caller does not wait for the service. With
// neither, the caller waits for a direct load.
QCoro::Task<void> ApiProvider::primeBonuses() {
    bool shown = !bonuses_.empty();
    if (!shown && cache_) {
        if (const AppCache::Json cached = cache_->cachedBonuses(); cached && cached->is_array() && !cached->empty()) {
            std::vector<JsonValue> list;
            for (const Json &bonus : *cached) list.push_back(shareJson(bonus));
            bonuses_ = std::move(list);
            emit changed();
            shown = true;
        }
    }
    if (!shown) co_await loadBonusesQuietly();
    // The flag is still false after the direct load above, so that load is not followed by a
    // second request.
    if (shown) detached(kWhat, refreshBonusesThrottled(false));
}

// Keeps one refresh running at a time. A caller that finds one waits for it: an unforced caller
// accepts its outcome, a forced one goes on to start its own.
QCoro::Task<void> ApiProvider::refreshBonusesThrottled(bool force) {
    if (bonusRefresh_) {
        // A copy, because the run clears bonusRefresh_ before it wakes those who wait.
        const SharedResult<bool> running = *bonusRefresh_;
        co_await running.wait();
        if (running.error()) std::rethrow_exception(running.error());
        if (!force) co_return;
    }
    // With a throttle of 60000 ms and a last refresh at 100000, a call at 159999 returns here and
    // a call at 160000 loads. Before the first refresh there is no time stamp and nothing is held
    // back.
    if (!force && lastBonusRefreshMs_ &&
        Clock::nowMs() - *lastBonusRefreshMs_ < Timings::current().bonusRefreshThrottle.count()) {
        co_return;
    }
    SharedResult<bool> run;
    // Must be set before the run starts, since the run may finish inside detached() and has to
    // find its own entry to clear.
    bonusRefresh_ = run;
    // The holder and the result are parameters, not captures: captures live in the lambda object,
    // which is gone once this statement ends, while parameters are kept in the coroutine frame.
    detached(kWhat, [](ApiProvider *self, SharedResult<bool> run) -> QCoro::Task<void> {
        try {
            co_await self->loadBonusesQuietly();
            // loadBonusesQuietly handles its own exceptions, so a load that failed also sets the
            // stamp and counts for the throttle.
            self->lastBonusRefreshMs_ = Clock::nowMs();
            // The entry is cleared only if it still belongs to this run, as another caller may
            // have put a newer one there. Clearing comes before set(), so those who wake find the
            // place free.
            if (self->bonusRefresh_ && self->bonusRefresh_->sameAs(run)) self->bonusRefresh_.reset();
            run.set(true);
        } catch (...) {
            if (self->bonusRefresh_ && self->bonusRefresh_->sameAs(run)) self->bonusRefresh_.reset();
            run.fail(std::current_exception());
        }
    }(this, run));
    co_await run.wait();
    if (run.error()) std::rethrow_exception(run.error());
}

QCoro::Task<void> ApiProvider::loadFirstBonusList() {
    if (bonusesLoadedOnce_) co_return;
    // Set before the first suspension, so a second call made while the first is still loading
    // returns at once.
    bonusesLoadedOnce_ = true;
    // This list comes from the service, not from cache_. An empty list that is present also counts
    // and prevents the load.
    if (std::optional<std::vector<JsonValue>> cached = service_.cachedBonusList()) {
        bonuses_ = std::move(*cached);
        isLoadingBonuses_ = false;
        emit changed();
        co_return;
    }
    co_await loadBonuses(true);
}

}  // namespace orvo
