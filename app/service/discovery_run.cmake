target_sources(orvo_service PRIVATE
  discovery_run.cpp discovery_run.h)
