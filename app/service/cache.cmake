# Guarded calls, the messenger interface and the cache store.
target_sources(orvo_service PRIVATE
  guarded_call.cpp guarded_call.h
  messenger.cpp messenger.h
  app_cache.cpp app_cache.h
)
# The cache judges the platform's palette for the system theme.
target_link_libraries(orvo_service PUBLIC Qt6::Gui)
