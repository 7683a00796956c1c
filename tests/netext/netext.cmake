# Tests of the VPN-services stand-in, and a small extension they run as a real process.
add_executable(netext_fake_extension
  ${CMAKE_CURRENT_LIST_DIR}/fake_extension_main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/recording_applier.cpp)
target_link_libraries(netext_fake_extension PRIVATE orvo_netext)
set_target_properties(netext_fake_extension PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})

list(APPEND AREA_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/recording_applier.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app_group_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shared_defaults_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vpn_preferences_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/provider_host_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tunnel_connection_test.cpp)
list(APPEND AREA_LIBS orvo_netext nlohmann_json::nlohmann_json)

# The tests start the fake extension, so it is built with them; they find it beside
# themselves.
cmake_language(DEFER CALL add_dependencies netext_tests netext_fake_extension)
