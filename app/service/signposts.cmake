target_sources(orvo_service PRIVATE
  transport/connectivity_monitor.cpp transport/connectivity_monitor.h
  discovery/signposts.cpp discovery/signposts.h)
