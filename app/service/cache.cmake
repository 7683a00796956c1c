# Guarded calls, the messenger interface and the cache store.
target_sources(orvo_service PRIVATE
  core/guarded_call.cpp core/guarded_call.h
  core/messenger.cpp core/messenger.h
  holder/app_cache.cpp holder/app_cache.h
  holder/cache_migration.cpp holder/cache_migration.h
)
# The cache judges the platform's palette for the system theme.
target_link_libraries(orvo_service PUBLIC Qt6::Gui)
