/*
 * Opens the preferences and then brings the service to its launch state. openPreferences falls
 * back to a memory store when the file is unusable, so the caller gets a store either way.
 * setUpStorage awaits its steps one after another and restores the session and the cached lists
 * last, once the session store, the endpoint, the room id and the unauthorized hook are in place.
 */
#include "app/service/facade/startup_storage.h"

#include "app/service/facade/api_service.h"
#include "app/service/storage/app_config.h"
#include "app/service/core/detached.h"
#include "app/service/discovery/endpoint_discovery.h"
#include "app/service/requests/network_manager.h"
#include "app/service/storage/preferences.h"
#include "app/service/storage/session_store.h"

#include <QtCore/QDebug>

namespace orvo {

std::unique_ptr<Preferences> openPreferences(const QString &path) {
    auto file = std::make_unique<IniPreferences>(path);
    if (file->isUsable()) return file;
    qWarning().noquote() << "[App] The preferences file" << path
                         << "cannot be used; this run keeps its preferences in memory";
    return std::make_unique<MemoryPreferences>();
}

QCoro::Task<void> setUpStorage(ApiService &api, Preferences &preferences, CredentialStore &secure) {
    api.setSessionStore(std::make_shared<SessionStore>(preferences, secure));
    try {
        co_await api.network().discovery().initialize(preferences);
    } catch (...) {
        qWarning().noquote() << "[App] The stored endpoint could not be restored:"
                             << exceptionText(std::current_exception());
    }
    // An empty room id is handed on as none, not as an empty text.
    const QString roomId = AppConfig::current().roomId;
    api.network().setRoomId(roomId.isEmpty() ? std::nullopt : std::optional<QString>(roomId));
    api.installUnauthorizedHook();
    co_await api.restoreSessionAtLaunch();
    co_await api.restoreCachedListsAtLaunch();
}

}  // namespace orvo
