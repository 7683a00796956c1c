# Membership, usage and configuration fetch; servers and zone choice.
target_sources(orvo_service PRIVATE
  member_api.cpp member_api.h
  server_api.cpp server_api.h
  api_service_membership.cpp
  api_provider_membership.cpp
  api_provider_servers.cpp
)
