# The tunnel's network settings: built from the core's tunnel options, applied
# through the provider, and the tunnel descriptor found.
target_sources(orvo_wayvane PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/tunnel_settings_builder.h
  ${CMAKE_CURRENT_LIST_DIR}/tunnel_settings_builder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tunnel_setup.h
  ${CMAKE_CURRENT_LIST_DIR}/tunnel_setup.cpp)
