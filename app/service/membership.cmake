# Membership, usage and configuration fetch; servers and zone choice.
target_sources(orvo_service PRIVATE
  api/member_api.cpp api/member_api.h
  api/server_api.cpp api/server_api.h
  facade/api_service_membership.cpp
  holder/api_provider_membership.cpp
  holder/api_provider_servers.cpp
)
