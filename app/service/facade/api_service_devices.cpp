// The facade's device methods: the listing with its fallbacks, the current device and
// the removal of another device.

#include "app/service/facade/api_service.h"

#include "app/service/core/detached.h"
#include "app/service/api/device_api.h"
#include "app/service/requests/network_manager.h"
#include "app/service/core/outside_json.h"
#include "app/service/facade/result_map.h"
#include "app/service/storage/session_store.h"
#include "app/service/core/timings.h"

#include <QtCore/QDebug>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotimer.h>

namespace orvo {
namespace {

using Json = nlohmann::ordered_json;

// The listing data: the held devices, how many, and where given the limit and the
// mark that the list is the held one rather than a fresh answer.
Json listingData(const std::vector<JsonValue> &devices, std::optional<int> limit, bool withLimit, bool fromCache) {
    Json list = Json::array();
    for (const JsonValue &device : devices) list.push_back(orNull(device));
    // The count is taken before the list is moved into data; afterwards the moved-from value would
    // no longer give it.
    const auto count = list.size();
    Json data = Json::object();
    data["devices"] = std::move(list);
    data["total"] = count;
    data["offset"] = 0;
    // The whole list is presented as one page: three devices give total 3, offset 0 and limit 3.
    data["limit"] = count;
    // Without withLimit the key is absent; with it, an unknown limit is written as null, so
    // readers can tell the two cases apart.
    if (withLimit) data["device_limit"] = limit ? Json(*limit) : Json(nullptr);
    if (fromCache) data["fromCache"] = true;
    return data;
}

bool isCurrent(const JsonValue &device) {
    if (!device || !device->is_object()) return false;
    const auto it = device->find("is_current");
    // The type is tested first because get<bool> throws on anything but a boolean. A text "true"
    // therefore does not count as current.
    return it != device->end() && it->is_boolean() && it->get<bool>();
}

// Nullopt covers a null entry, a non-object, a missing key and a value that jsonIdText cannot
// read. It equals no text, so such a field never matches in removeDevice().
std::optional<QString> fieldText(const JsonValue &device, const char *key) {
    if (!device || !device->is_object()) return std::nullopt;
    const auto it = device->find(key);
    if (it == device->end()) return std::nullopt;
    return jsonIdText(*it);
}

}  // namespace

QCoro::Task<Json> ApiService::getDevices() {
    // The language forbids co_await inside a catch handler. The handler therefore only records the
    // failure, and the stored list is read after it.
    bool failed = false;
    QString failure;
    try {
        co_await restoreSession();
        pushTokenToNetwork();
        if (token_) {
            const DeviceApi api(network_);
            const ApiResponse<DeviceList> reply = co_await api.list();
            // Tested before the other outcomes, so that a limited request can answer from the held
            // list. With nothing held, the reply goes on to the checks below.
            if (isRateLimited(reply.code, reply.message) && !devices_.empty()) {
                co_return resultMap(429, QStringLiteral("Rate limit exceeded. Using cached data."),
                                    listingData(devices_, deviceLimit_, true, true));
            }
            if (reply.code == 0 && reply.data) {
                std::vector<JsonValue> fresh;
                fresh.reserve(reply.data->devices.size());
                for (const DeviceEntry &device : reply.data->devices) fresh.push_back(shareJson(device.toJson()));
                // The new list is built aside and moved in whole, so devices_ is never seen half
                // filled. An empty answer replaces the held list too.
                devices_ = std::move(fresh);
                // An answer without a limit keeps the one known from before.
                if (reply.data->deviceLimit) deviceLimit_ = reply.data->deviceLimit;
                // The entries were just replaced, and isCurrent() reads its mark from them, so
                // marking has to precede storing and publishing.
                markCurrentDevice();
                // An empty answer leaves the stored copy for offline use.
                if (auto store = sessionStore_; store && !devices_.empty()) {
                    // Only the bare array is stored, because the fallback below accepts nothing
                    // but an array at the top level.
                    const Json stored = listingData(devices_, std::nullopt, false, false)["devices"];
                    try {
                        co_await store->setString(SessionStore::kUserDevices, QString::fromStdString(stored.dump()));
                    } catch (...) {
                        // The answer holds; only the offline copy is older.
                        qWarning().noquote() << QStringLiteral("[ApiService] Device list not stored: ") +
                                                    exceptionText(std::current_exception());
                    }
                }
                publishDevices();
                co_return resultMap(0, QStringLiteral("Devices retrieved successfully"),
                                    listingData(devices_, deviceLimit_, true, false));
            }
            // Success without data leaves devices_ untouched and returns what is held, marked as
            // cached.
            if (reply.code == 0) {
                co_return resultMap(0, messageOr(reply.message, QStringLiteral("No devices found")),
                                    listingData(devices_, deviceLimit_, true, true));
            }
            // A refused listing stays a failure, with what is held for the screens.
            co_return resultMap(reply.code, messageOr(reply.message, QStringLiteral("Failed to load devices")),
                                listingData(devices_, deviceLimit_, true, true));
        }
    } catch (...) {
        failed = true;
        failure = exceptionText(std::current_exception());
    }

    if (failed) {
        // The store is read only when memory holds nothing, so an older copy cannot replace a list
        // from this run.
        if (devices_.empty()) {
            try {
                std::optional<QString> text;
                if (auto store = sessionStore_) text = co_await store->getString(SessionStore::kUserDevices);
                // With no store or no stored text the value is a null Json, which fails the array
                // test and leaves the list empty.
                const Json list = text ? parseOutsideJson(text->toUtf8()) : Json();
                std::vector<JsonValue> stored;
                // The stored list is taken whole or not at all: [{"id": 1}, 5] is dropped because
                // of its second entry, although the first was already collected.
                bool usable = list.is_array();
                if (usable) {
                    for (const Json &device : list) {
                        if (!device.is_object()) {
                            usable = false;
                            break;
                        }
                        stored.push_back(shareJson(device));
                    }
                }
                // An empty stored array changes nothing and is not published.
                if (usable && !stored.empty()) {
                    devices_ = std::move(stored);
                    markCurrentDevice();
                    publishDevices();
                }
            } catch (...) {
                qInfo().noquote() << QStringLiteral("[ApiService] Stored device list not read: ") +
                                         exceptionText(std::current_exception());
            }
        }
        // The answer stays a failure even when the stored list was found; the devices travel in
        // data beside the error.
        co_return resultMap(500, QStringLiteral("Failed to load devices: ") + failure,
                            listingData(devices_, deviceLimit_, true, true));
    }

    // Signed out: what is held, without asking.
    if (!devices_.empty()) {
        co_return resultMap(0, QStringLiteral("Using cached devices"), listingData(devices_, deviceLimit_, false, true));
    }
    // Built by hand because listingData() would give an empty list a limit of 0. It carries
    // neither fromCache nor device_limit.
    Json none = Json::object();
    none["devices"] = Json::array();
    none["total"] = 0;
    none["offset"] = 0;
    none["limit"] = 50;
    co_return resultMap(0, QStringLiteral("No devices found"), std::move(none));
}

QCoro::Task<Json> ApiService::getCurrentDevice() {
    // The list is read only after the pause, so a listing that finishes in the meantime is taken
    // into account.
    co_await QCoro::sleepFor(Timings::current().currentDeviceDelay);
    markCurrentDevice();
    for (const JsonValue &device : devices_) {
        // isCurrent() is false for a null entry, so the dereference is reached only with an
        // object.
        if (isCurrent(device)) co_return resultMap(0, QStringLiteral("Current device retrieved"), *device);
    }
    co_return resultMap(404, QStringLiteral("No current device"));
}

QCoro::Task<Json> ApiService::removeDevice(QString value) {
    try {
        co_await restoreSession();
        pushTokenToNetwork();
        if (!token_) co_return resultMap(401, QStringLiteral("Authentication required"));
        for (const JsonValue &device : devices_) {
            // The caller may name a device by id or by serial, so both are compared. For a current
            // device with id "7" and serial "A1", either value is refused before any request is
            // sent.
            if (isCurrent(device) && (fieldText(device, "id") == value || fieldText(device, "serial") == value))
                co_return resultMap(400, QStringLiteral("The current device cannot be removed"));
        }
        const DeviceApi api(network_);
        const ApiResponse<Json> reply = co_await api.remove(value);
        // A refusal returns before the list is touched, so the held devices still match what was
        // last published.
        if (reply.code != 0) {
            co_return resultMap(reply.code, messageOr(reply.message, QStringLiteral("Failed to remove device")));
        }
        // Entries named by id stay until the next listing.
        std::erase_if(devices_, [&value](const JsonValue &device) { return fieldText(device, "serial") == value; });
        // Sent even when no entry matched by serial, as after a removal by id.
        publishDevices();
        co_return resultMap(0, QStringLiteral("Device removed successfully"));
    } catch (...) {
        co_return resultMap(500, QStringLiteral("Failed to remove device: ") + exceptionText(std::current_exception()));
    }
}

}  // namespace orvo
