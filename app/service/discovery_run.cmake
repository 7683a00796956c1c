target_sources(orvo_service PRIVATE
  discovery/discovery_run.cpp discovery/discovery_run.h)
