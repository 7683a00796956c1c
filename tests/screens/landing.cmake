list(APPEND AREA_SOURCES landing_screen_test.cpp)
