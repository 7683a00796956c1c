list(APPEND AREA_SOURCES membership_test.cpp)
