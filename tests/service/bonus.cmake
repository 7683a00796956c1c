list(APPEND AREA_SOURCES bonus_test.cpp notices_test.cpp legal_test.cpp)
