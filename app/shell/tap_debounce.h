#pragma once

#include <QtCore/QHash>
#include <QtCore/QString>

#include <chrono>
#include <optional>

namespace orvo {

// The times of the last accepted tap per key. A tap is accepted when the last accepted
// one under its key is at least the interval old; a refused tap changes nothing, so it
// does not extend the wait. Entries are never removed (there is one per button kind).
class TapDebounce {
public:
    bool allow(const QString &key, qint64 nowMs, std::chrono::milliseconds interval);

private:
    QHash<QString, qint64> lastAccepted_;
};

// Guards a button that starts network work: true, and the tap is recorded, when the
// last accepted tap under the key ("login_button") is at least interval old
// (Timings::tapDebounce when none is given). The table is process-wide. It measures on
// the monotonic clock, so setting the system clock back blocks no button.
bool allowTap(const QString &key, std::optional<std::chrono::milliseconds> interval = std::nullopt);

}  // namespace orvo
