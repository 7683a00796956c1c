# Request routine and the request-sharing hooks it calls.
target_sources(orvo_service PRIVATE
  requests/network_manager.cpp requests/network_manager.h requests/network_manager_json.h
  requests/request_sharing.cpp requests/request_sharing.h
)
