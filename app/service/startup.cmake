# Start-up phase, request sharing and the combined start-up prefetch.
target_sources(orvo_service PRIVATE
  startup_prefetch.cpp startup_prefetch.h
)
