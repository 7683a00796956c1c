list(APPEND AREA_SOURCES
  core_library_test.cpp
  velkore_stand_in_test.cpp
  service_platform_interface_test.cpp
  interface_monitor_test.cpp)
list(APPEND AREA_LIBS orvo_wayvane)
