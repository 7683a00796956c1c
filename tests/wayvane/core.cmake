list(APPEND AREA_SOURCES
  core_library_test.cpp
  velkore_stand_in_test.cpp
  service_platform_interface_test.cpp
  interface_monitor_test.cpp)
list(APPEND AREA_LIBS orvo_wayvane)
# Where an install keeps the extension and its core, as the loader finds them.
set_property(SOURCE core_library_test.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  "ORVO_WAYVANE_INSTALL_DIR=\"${ORVO_SYSEXT_INSTALL_DIR}/${ORVO_SYSEXT_BUNDLE_NAME}\""
  "ORVO_VELKORE_INSTALL_FILE=\"${ORVO_VELKORE_INSTALL_DIR}/libvelkore.so\"")
