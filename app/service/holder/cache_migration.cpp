/*
 * Hands out one lazily built, process-wide object whose coroutine completes without suspending.
 */
#include "app/service/holder/cache_migration.h"

namespace orvo {

CacheMigration &CacheMigration::instance() {
    static CacheMigration migration;
    return migration;
}

QCoro::Task<void> CacheMigration::migrate() { co_return; }

}  // namespace orvo
