/*
 * Accepts or refuses taps against a per-key table of times, with allowTap supplying the clock
 * reading and the default interval.
 */
#include "app/shell/tap_debounce.h"

#include "app/service/core/clock.h"
#include "app/service/core/timings.h"

namespace orvo {

bool TapDebounce::allow(const QString &key, qint64 nowMs, std::chrono::milliseconds interval) {
    const auto last = lastAccepted_.constFind(key);
    // With an interval of 500, 499 ms is refused and 500 accepted; an unknown key passes.
    if (last != lastAccepted_.constEnd() && nowMs - *last < interval.count()) return false;
    lastAccepted_.insert(key, nowMs);
    return true;
}

bool allowTap(const QString &key, std::optional<std::chrono::milliseconds> interval) {
    static TapDebounce taps;
    return taps.allow(key, Clock::monotonicMs(), interval.value_or(Timings::current().tapDebounce));
}

}  // namespace orvo
