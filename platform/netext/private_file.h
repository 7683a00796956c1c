#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <functional>

namespace orvo::platform::netext {

// Replaces `path` with `bytes`: written to "<path>.new" (owner-only, never through a
// link), flushed to disk, then renamed over the target. False when any step fails;
// the target is then untouched.
bool writePrivateFile(const QString &path, const QByteArray &bytes);

// Creates the folder and any missing parents owner-only.
bool makePrivatePath(const QString &path);

// Runs `fn` on the main thread's loop, never inside the caller.
void postToMain(std::function<void()> fn);

}  // namespace orvo::platform::netext
