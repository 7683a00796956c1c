/*
 * Picks the preferences store for a run, an INI file or else memory, then readies the service
 * client. The setup goes in order: session store, endpoint, room, unauthorized hook, saved
 * session, cached lists. Its arguments are held by reference across suspensions, so they must
 * outlive the task.
 */
#include "app/service/startup_storage.h"

#include "app/service/api_service.h"
#include "app/service/app_config.h"
#include "app/service/detached.h"
#include "app/service/endpoint_discovery.h"
#include "app/service/network_manager.h"
#include "app/service/preferences.h"
#include "app/service/session_store.h"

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
    // A failure here costs only the stored endpoint: it is logged and the launch goes on. An
    // exception from a later await reaches the caller instead.
    try {
        co_await api.network().discovery().initialize(preferences);
    } catch (...) {
        qWarning().noquote() << "[App] The stored endpoint could not be restored:"
                             << exceptionText(std::current_exception());
    }
    const QString roomId = AppConfig::current().roomId;
    api.network().setRoomId(roomId.isEmpty() ? std::nullopt : std::optional<QString>(roomId));
    api.installUnauthorizedHook();
    co_await api.restoreSessionAtLaunch();
    co_await api.restoreCachedListsAtLaunch();
}

}  // namespace orvo
