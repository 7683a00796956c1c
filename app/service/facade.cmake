# Service facade: the live session, the start-up sequence and the session check.
target_sources(orvo_service PRIVATE
  api_service.cpp api_service.h
)
target_sources(orvo_service PRIVATE
  startup_storage.cpp startup_storage.h
)
target_sources(orvo_service PRIVATE
  api_provider.cpp api_provider.h
)
