/*
 * Holds callbacks until the event fires, then runs them in the order they were added and keeps
 * none.
 */
#include "app/vpn/cancel_token.h"

#include <algorithm>

namespace orvo {

void OneShotCallbacks::remove(Id id) {
    const auto it = std::find_if(callbacks_.begin(), callbacks_.end(), [id](const auto &p) { return p.first == id; });
    if (it != callbacks_.end()) callbacks_.erase(it);
}

OneShotCallbacks::Id OneShotCallbacks::add(Callback callback, bool swallowErrors) {
    if (fired_) {
        if (!swallowErrors) {
            callback();
            return 0;
        }
        try {
            callback();
        } catch (...) {
        }
        return 0;
    }
    // Ids start at 1, so the 0 answered after firing matches no registration and remove(0) does
    // nothing.
    const Id id = next_++;
    callbacks_.emplace_back(id, std::move(callback));
    return id;
}

void OneShotCallbacks::fire() {
    if (fired_) return;
    // The flag is set and the list moved out before the first call, so a callback may call add(),
    // remove() or fire() without disturbing the loop.
    fired_ = true;
    const auto copy = std::move(callbacks_);
    callbacks_.clear();
    for (const auto &[id, cb] : copy) {
        try {
            cb();
        } catch (...) {
            // One listener's failure must not keep the others from hearing the event.
        }
    }
}

}  // namespace orvo
