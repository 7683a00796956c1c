#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <functional>

namespace orvo::platform::netext {

// Replaces `path` with `bytes`: written to "<path>.new" (owner-only, never through a
// link), flushed to disk, then renamed over the target. False when any step fails;
// the target is then untouched.
bool writePrivateFile(const QString &path, const QByteArray &bytes);

// Keeps `bytes`, the text of a damaged file at `path`, as "<path>.damaged-<UTC time>"
// ("-2" … "-9" added within one second): owner-only, flushed to disk, never in place
// of an existing file. Of such copies only the newest `kept` stay. Answers the copy's
// path, or empty when none could be made.
QString keepDamagedCopy(const QString &path, const QByteArray &bytes, int kept);

// Creates the folder and any missing parents owner-only.
bool makePrivatePath(const QString &path);

// Runs `fn` on the main thread's loop, never inside the caller.
void postToMain(std::function<void()> fn);

}  // namespace orvo::platform::netext
