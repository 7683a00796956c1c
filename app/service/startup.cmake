# Start-up phase, request sharing and the combined start-up prefetch.
target_sources(orvo_service PRIVATE
  requests/startup_prefetch.cpp requests/startup_prefetch.h
)
