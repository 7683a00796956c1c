list(APPEND AREA_SOURCES devices_test.cpp)
