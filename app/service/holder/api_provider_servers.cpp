// The account holder's server list and zone choice.

#include "app/service/holder/api_provider.h"

#include "app/service/holder/api_provider_private.h"
#include "app/service/holder/app_cache.h"
#include "app/service/facade/result_map.h"

#include <nlohmann/json.hpp>

namespace orvo {
namespace {

using Json = nlohmann::ordered_json;

// A missing key, a value of another type or a server that is not an object gives an empty text, so
// the entry built from it has a string in each text field.
std::string textOf(const Json &object, const char *key) {
    if (!object.is_object()) return {};
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// What the zone picker and the dashboard show of a server.
Json providerEntry(const Json &server) {
    const std::string zone = textOf(server, "zone");
    const std::string country = textOf(server, "country");
    const std::string city = textOf(server, "city");
    bool premium = false;
    if (server.is_object()) {
        const auto it = server.find("premium");
        // Only a JSON true counts; 1 or the text "true" leaves the server non-premium.
        premium = it != server.end() && it->is_boolean() && it->get<bool>();
    }
    Json entry = Json::object();
    // The zone doubles as the id, so two servers of one zone share an id.
    entry["id"] = zone;
    entry["country"] = country;
    entry["city"] = city;
    entry["zone"] = zone;
    entry["addr"] = textOf(server, "addr");
    entry["premium"] = premium;
    entry["name"] = city + ", " + country;
    return entry;
}

}  // namespace

QCoro::Task<void> ApiProvider::loadServers() {
    if (cache_) {
        const AppCache::Json cached = cache_->serverList();
        // An empty cached list is passed over, so it never clears the servers already held.
        if (cached && cached->is_array() && !cached->empty()) {
            std::vector<JsonValue> servers;
            for (const Json &entry : *cached) servers.push_back(shareJson(entry));
            servers_ = std::move(servers);
            emit changed();
        }
    }
    // The holder may go (the window closes) while the list loads: nothing touches it then.
    const QPointer<ApiProvider> self(this);
    // The flag is ignored: the start and end of the load only notify listeners, and the holder's
    // busy state stays untouched.
    std::function<void(bool)> loading = [self](bool) {
        if (self) emit self->changed();
    };
    QCoro::Task<void> body = loadServersBody();
    const ApiResult<Done> result = co_await runWithLoading(std::move(body), nullptr, loading, false);
    if (!self) co_return;
    // The error text is set only when there is nothing to show; with a cached or earlier list, a
    // failed load passes without a message.
    if (!result.ok && servers_.empty()) setErrorMessage(QStringLiteral("Failed to load servers"));
}

QCoro::Task<void> ApiProvider::loadServersBody() {
    const QPointer<ApiProvider> self(this);
    const Json answer = co_await service_.getServers();
    if (!self || resultCode(answer) != 0) co_return;
    // The list sits at the top level of the answer, not under "data".
    const auto it = answer.find("servers");
    if (it == answer.end() || !it->is_array()) co_return;
    Json list = Json::array();
    std::vector<JsonValue> servers;
    for (const Json &server : *it) {
        Json entry = providerEntry(server);
        // Each entry is kept twice: shared for the holder, then moved into the array for the
        // cache. The share must come before the move, which empties the entry.
        servers.push_back(shareJson(entry));
        list.push_back(std::move(entry));
    }
    // An empty answer keeps both the current list and the cached one.
    if (servers.empty()) co_return;
    servers_ = std::move(servers);
    if (cache_) cache_->setServerList(list);
}

void ApiProvider::selectZone(const QString &value) {
    if (value == QLatin1String("Smart")) {
        isAutoZone_ = true;
        selectedZone_ = QStringLiteral("Auto");
        // No saved zone is how the automatic choice is stored; restoreSavedZone() reads it back as
        // Auto.
        if (cache_) cache_->saveZone(std::nullopt);
        emit changed();
        return;
    }
    isAutoZone_ = false;
    QString country = value;
    // The suffix only marks a choice of country, so "Norway_Auto" is checked, shown and saved as
    // "Norway".
    if (value.endsWith(QLatin1String("_Auto"))) country.remove(QStringLiteral("_Auto"));
    if (isZoneBlocked(country)) {
        // A blocked country falls back to the automatic choice. The recursion ends there, because
        // "Smart" returns before the block check.
        selectZone(QStringLiteral("Smart"));
        return;
    }
    selectedZone_ = country;
    if (cache_) cache_->saveZone(country);
    emit changed();
}

// Changes the shown text only: the automatic flag and the saved zone stay, so the next restore
// brings the saved choice back.
void ApiProvider::setZoneLabel(const QString &label) {
    selectedZone_ = label;
    emit changed();
}

// An empty allowed list blocks nothing, even over quota. With the quota used up and only "Norway"
// allowed, "Sweden" is blocked and "Norway" is not.
bool ApiProvider::isZoneBlocked(const QString &country) const {
    return isOverQuota_ && !country.isEmpty() && !allowedCountries_.isEmpty() && !allowedCountries_.contains(country);
}

void ApiProvider::restoreSavedZone() {
    if (!cache_) return;
    const std::optional<QString> saved = cache_->savedZone();
    // An empty saved text is treated like none. Without a cache the method returns earlier and
    // leaves the current choice alone.
    if (saved && !saved->isEmpty()) {
        selectedZone_ = *saved;
        isAutoZone_ = false;
    } else {
        isAutoZone_ = true;
        selectedZone_ = QStringLiteral("Auto");
    }
    // Its callers notify: the cache's change handler once per change, the attachment not
    // at all.
}

}  // namespace orvo
