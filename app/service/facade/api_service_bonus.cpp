// Bonuses on the facade: the list (own or public), claims, and the young list that the
// authenticated-data load left behind.
#include "app/service/facade/api_service.h"

#include "app/service/api/bonus_api.h"
#include "app/service/core/clock.h"
#include "app/service/core/detached.h"
#include "app/service/requests/network_manager_json.h"
#include "app/service/api/public_api.h"
#include "app/service/facade/result_map.h"
#include "app/service/core/timings.h"

#include <nlohmann/json.hpp>

namespace orvo {
namespace {

using Json = nlohmann::ordered_json;

// {"code", "status", "message", "data"}: the bonus methods' answer.
Json bonusResult(int code, const QString &message, Json data) {
    // The status follows from the code alone: 0 gives "success", any other value "error". Callers
    // choose the empty form of data, an array for the list and null for a claim.
    return Json{{"code", code},
                {"status", code == 0 ? "success" : "error"},
                {"message", message.toStdString()},
                {"data", std::move(data)}};
}

}  // namespace

QCoro::Task<Json> ApiService::getBonuses() {
    try {
        // The stored session has to be restored before token_ is tested, or a signed-in user
        // calling early after launch would get the public list.
        co_await restoreSession();
        pushTokenToNetwork();
        ApiResponse<std::vector<BonusInfo>> response;
        // Both requests fill the same response type, so the checks and the conversion below serve
        // the own list and the public one alike.
        if (token_) {
            BonusApi api(network_);
            response = co_await api.list(false);
        } else {
            PublicApi api(network_);
            response = co_await api.listBonuses();
        }
        if (response.code != 0) {
            // A failure still carries an empty array, so a caller can walk data without checking
            // its type first.
            co_return bonusResult(response.code, messageOr(response.message, QStringLiteral("Failed to get bonuses")),
                                  Json::array());
        }
        Json bonuses = Json::array();
        // Code 0 without data is a success with an empty list.
        if (response.data) {
            for (const BonusInfo &bonus : *response.data) bonuses.push_back(bonus.toJson());
        }
        co_return bonusResult(0, QStringLiteral("Bonuses retrieved successfully"), std::move(bonuses));
    } catch (...) {
        co_return bonusResult(500, QStringLiteral("Failed to get bonuses: ") + exceptionText(std::current_exception()),
                              Json::array());
    }
}

QCoro::Task<Json> ApiService::claimBonus(QString name) {
    try {
        co_await restoreSession();
        pushTokenToNetwork();
        // Answered here without a request, since a claim needs a session. The check follows
        // restoreSession(), so a stored token counts.
        if (!token_) co_return bonusResult(401, QStringLiteral("Not authenticated"), nullptr);
        BonusApi api(network_);
        const ApiResponse<BonusInfo> response = co_await api.claim(name);
        if (response.code != 0) {
            co_return bonusResult(response.code, messageOr(response.message, QStringLiteral("Failed to claim bonus")),
                                  nullptr);
        }
        // A claim accepted without bonus data is still a success, with null as data.
        co_return bonusResult(0, QStringLiteral("Bonus claimed successfully"),
                              response.data ? response.data->toJson() : Json(nullptr));
    } catch (...) {
        co_return bonusResult(500, QStringLiteral("Failed to claim bonus: ") + exceptionText(std::current_exception()),
                              nullptr);
    }
}

// Reads only what is held and sends nothing. Nullopt means that there is no usable copy, while an
// empty vector means that the held list has no bonuses.
std::optional<std::vector<JsonValue>> ApiService::cachedBonusList() const {
    if (!bonusStatus_ || !bonusStatusTimeMs_) return std::nullopt;
    const qint64 age = Clock::nowMs() - *bonusStatusTimeMs_;
    // An age equal to the limit still passes. With a limit of 1000 and a copy taken at 5000, the
    // list is used at 6000 and refused at 6001.
    if (age > Timings::current().bonusStatusReuse.count()) return std::nullopt;
    const Json &envelope = *bonusStatus_;
    if (!envelope.is_object()) return std::nullopt;
    // The expected shape is {"data": {"bonuses": [...]}}. Each level is checked for presence and
    // type, so a different shape gives nullopt instead of an exception.
    const auto data = envelope.find("data");
    if (data == envelope.end() || !data->is_object()) return std::nullopt;
    const auto list = data->find("bonuses");
    if (list == data->end() || !list->is_array()) return std::nullopt;
    std::vector<JsonValue> bonuses;
    bonuses.reserve(list->size());
    // The load keeps bonus objects only; anything else would be no bonus map at all.
    for (const Json &bonus : *list) bonuses.push_back(shareJson(bonus.is_object() ? bonus : Json::object()));
    return bonuses;
}

}  // namespace orvo
