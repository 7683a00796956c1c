# Service facade: the live session, the start-up sequence and the session check.
target_sources(orvo_service PRIVATE
  facade/api_service.cpp facade/api_service.h
)
target_sources(orvo_service PRIVATE
  facade/startup_storage.cpp facade/startup_storage.h
)
target_sources(orvo_service PRIVATE
  holder/api_provider.cpp holder/api_provider.h
)
