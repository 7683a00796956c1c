# System-extension activation and the tunnel-log relay.
target_sources(orvo_runner PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/activation_notices.cpp
  ${CMAKE_CURRENT_LIST_DIR}/activation_notices.h
  ${CMAKE_CURRENT_LIST_DIR}/veneer_bridge_private.h
)
target_link_libraries(orvo_runner PUBLIC orvo_sysext)
# Where the install carries the install helper that activates the extension.
set(ORVO_HELPER_INSTALL_DIR "libexec/orvovpn")
set(ORVO_HELPER_INSTALL_PATH "${ORVO_HELPER_INSTALL_DIR}/orvovpn-sysext-helper")
target_compile_definitions(orvo_runner PRIVATE ORVO_SYSEXT_HELPER="${ORVO_HELPER_INSTALL_PATH}")

# The install helper that pkexec runs to activate the extension, its polkit action and
# the desktop entry name paths of the install prefix: they are made when installing,
# for the prefix installed to. The bundle the helper works on is fixed in it.
include(GNUInstallDirs)
if(ORVO_DISPLAY_NAME MATCHES "[<>&\"]")
  message(FATAL_ERROR "ORVO_DISPLAY_NAME goes into XML and desktop files: no < > & or \"")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/install_generated.cmake.in
               ${CMAKE_CURRENT_BINARY_DIR}/install_generated.cmake @ONLY)
install(SCRIPT ${CMAKE_CURRENT_BINARY_DIR}/install_generated.cmake)
