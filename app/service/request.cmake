# Request routine and the request-sharing hooks it calls.
target_sources(orvo_service PRIVATE
  network_manager.cpp network_manager.h network_manager_json.h
  request_sharing.cpp request_sharing.h
)
