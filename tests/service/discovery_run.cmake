list(APPEND AREA_SOURCES
  discovery_run_test.cpp)
