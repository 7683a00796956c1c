list(APPEND AREA_SOURCES
  connectivity_monitor_test.cpp
  signposts_test.cpp)
