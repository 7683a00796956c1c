# Guarded calls, the messenger interface and the cache store.
target_sources(orvo_service PRIVATE
  guarded_call.cpp guarded_call.h
  messenger.cpp messenger.h
)
