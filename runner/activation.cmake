# System-extension activation and the tunnel-log relay.
target_sources(orvo_runner PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/activation_notices.cpp
  ${CMAKE_CURRENT_LIST_DIR}/activation_notices.h
  ${CMAKE_CURRENT_LIST_DIR}/veneer_bridge_state.h
)
target_link_libraries(orvo_runner PUBLIC orvo_sysext)
# Where the install carries the install helper that activates the extension.
target_compile_definitions(orvo_runner PRIVATE ORVO_SYSEXT_HELPER="libexec/orvovpn/orvovpn-sysext-helper")

# The install helper that pkexec runs to activate the extension; the bundle it works
# on is fixed here, at build time, for the install prefix.
set(ORVO_HELPER_BUNDLE "${CMAKE_INSTALL_PREFIX}/${ORVO_SYSEXT_INSTALL_DIR}/${ORVO_SYSEXT_BUNDLE_NAME}")
configure_file(${PROJECT_SOURCE_DIR}/platform/sysext/install_helper.sh.in
               ${CMAKE_CURRENT_BINARY_DIR}/orvovpn-sysext-helper @ONLY)
install(PROGRAMS ${CMAKE_CURRENT_BINARY_DIR}/orvovpn-sysext-helper DESTINATION libexec/orvovpn)
