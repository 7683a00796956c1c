#pragma once

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace orvo {

class ApiService;
class CredentialStore;
class Preferences;

// Opens the preferences file. One that cannot be read as settings or written is left as
// it is (nothing in it is lost) and this run keeps its preferences in memory.
std::unique_ptr<Preferences> openPreferences(const QString &path);

// The entry point's storage set-up: the session store, the stored endpoint, the room id,
// the unauthorized hook, the session restored at launch, the cached device list and bonus
// status. A failing step is logged and the start goes on: a client that cannot read its
// store still starts, signed out.
QCoro::Task<void> setUpStorage(ApiService &api, Preferences &preferences, CredentialStore &secure);

}  // namespace orvo
