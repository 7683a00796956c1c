#pragma once

#include <qcoro/qcorotask.h>

namespace orvo {

// Brings the stored cache keys from an older layout to the current one before the cache
// loads them; one per process. The current layout is the first, so its step moves nothing.
class CacheMigration {
public:
    static CacheMigration &instance();

    QCoro::Task<void> migrate();

private:
    CacheMigration() = default;
};

}  // namespace orvo
