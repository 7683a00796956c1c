target_sources(orvo_service PRIVATE
  connectivity_monitor.cpp connectivity_monitor.h
  signposts.cpp signposts.h)
