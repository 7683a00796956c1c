# The VPN-services stand-in: configuration store, connections that run the extension,
# the provider host and base class, app-group containers and shared defaults.
target_sources(orvo_netext PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/app_group.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_codec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_link.cpp
  ${CMAKE_CURRENT_LIST_DIR}/json_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/json_value.cpp
  ${CMAKE_CURRENT_LIST_DIR}/packet_tunnel_provider_base.cpp
  ${CMAKE_CURRENT_LIST_DIR}/private_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/process_privilege.cpp
  ${CMAKE_CURRENT_LIST_DIR}/provider_frames.cpp
  ${CMAKE_CURRENT_LIST_DIR}/provider_host.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shared_defaults.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tunnel_connection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tunnel_provider_manager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vpn_preferences_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vpn_service_context.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vpn_services.cpp
  # headers with Q_OBJECT, for AUTOMOC
  ${CMAKE_CURRENT_LIST_DIR}/provider_host.h
  ${CMAKE_CURRENT_LIST_DIR}/tunnel_connection.h
  ${CMAKE_CURRENT_LIST_DIR}/vpn_service_context.h
  ${CMAKE_CURRENT_LIST_DIR}/vpn_services.h
)
orvo_use_pch(orvo_netext)
