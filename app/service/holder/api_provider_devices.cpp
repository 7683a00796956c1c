// The holder's device operations: the listing, the current-device redraw and removal.

#include "app/service/holder/api_provider.h"

#include "app/service/holder/api_provider_private.h"
#include "app/service/api/device_api.h"
#include "app/service/core/outside_json.h"
#include "app/service/facade/result_map.h"

#include <QtCore/QDebug>

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace orvo {
namespace {

using Json = nlohmann::ordered_json;

// A failed step of an operation, with the text the holder shows.
std::runtime_error failure(const Json &result, const char *fallback) {
    // Builds the exception without throwing it; the body coroutines throw it, and its text comes
    // back as the error of the run that loadDevices or removeDevice awaits.
    return std::runtime_error(messageOr(resultMessage(result), QString::fromUtf8(fallback)).toStdString());
}

}  // namespace

QCoro::Task<void> ApiProvider::loadDevices(int, int) {
    // The holder may be destroyed while the request is running. The QPointer then reads null, and
    // both the loading callback and the code after the await leave the object alone.
    const QPointer<ApiProvider> self(this);
    std::function<void(bool)> loading = [self](bool on) {
        if (self) self->setLoading(on);
    };
    auto body = loadDevicesBody();
    const ApiResult<Done> run = co_await runWithLoading(std::move(body), nullptr, loading, false);
    if (self && !run.ok) setErrorMessage(run.error);
}

// Does the work of loadDevices and reports trouble by throwing. The new list is built completely
// before devices_ is touched, so a malformed answer leaves the earlier devices in place.
QCoro::Task<void> ApiProvider::loadDevicesBody() {
    const Json result = co_await service_.getDevices();
    if (resultCode(result) != 0) throw failure(result, "Failed to load devices");
    const auto dataIt = result.find("data");
    // Missing data is treated as null and ends as an empty device list, not as an error.
    const Json data = dataIt != result.end() ? *dataIt : Json(nullptr);
    Json list = Json::array();
    if (data.is_array()) {
        list = data;
    } else if (data.is_object()) {
        // An object without "devices" also gives an empty list, but {"devices": null} replaces the
        // array with null and fails the check below.
        if (const auto it = data.find("devices"); it != data.end()) list = *it;
    }
    if (!list.is_array()) throw FormatError(QStringLiteral("\"devices\" is not a list"));
    std::vector<JsonValue> devices;
    devices.reserve(list.size());
    for (const Json &device : list) {
        if (!device.is_object()) throw FormatError(QStringLiteral("A device is not a JSON object"));
        devices.push_back(shareJson(device));
    }
    devices_ = std::move(devices);
    if (data.is_object()) {
        if (const auto it = data.find("device_limit"); it != data.end()) {
            // A missing or unreadable limit keeps the one already known.
            if (const std::optional<int> limit = readDeviceLimit(*it)) deviceLimit_ = limit;
        }
    }
    co_await readCurrentDevice();
}

// A failure here is logged and goes no further, so the listing that called it still counts as
// loaded.
QCoro::Task<void> ApiProvider::readCurrentDevice() {
    auto read = service_.getCurrentDevice();
    const ApiResult<Json> run = co_await runGuarded(std::move(read), nullptr, false);
    if (!run.ok) {
        qInfo().noquote() << QStringLiteral("Error loading current device: ") + run.error.value_or(QString());
        co_return;
    }
    // The maps already carry the mark; this only redraws.
    if (resultCode(*run.value) == 0) emit changed();
}

// Turns an exception from removeDeviceBody into the holder's error message and false.
QCoro::Task<bool> ApiProvider::removeDevice(QString value) {
    auto body = removeDeviceBody(value);
    const ApiResult<bool> run = co_await runGuarded(std::move(body), nullptr, false);
    if (!run.ok) {
        setErrorMessage(run.error);
        co_return false;
    }
    co_return *run.value;
}

QCoro::Task<bool> ApiProvider::removeDeviceBody(QString value) {
    const Json result = co_await service_.removeDevice(value);
    if (resultCode(result) != 0) throw failure(result, "Failed to remove device");
    // loadDevices reports its own failure through the error message, so a removal that succeeded
    // returns true even if the new listing fails.
    co_await loadDevices();
    co_return true;
}

}  // namespace orvo
