list(APPEND AREA_SOURCES utilities_test.cpp)
