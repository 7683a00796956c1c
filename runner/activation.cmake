# System-extension activation and the tunnel-log relay.
target_sources(orvo_runner PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/activation_notices.cpp
  ${CMAKE_CURRENT_LIST_DIR}/activation_notices.h
  ${CMAKE_CURRENT_LIST_DIR}/veneer_bridge_state.h
)
target_link_libraries(orvo_runner PUBLIC orvo_sysext)
# Where the install carries the install helper that activates the extension.
target_compile_definitions(orvo_runner PRIVATE ORVO_SYSEXT_HELPER="libexec/orvovpn/orvovpn-sysext-helper")
