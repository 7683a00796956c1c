list(APPEND AREA_SOURCES network_manager_test.cpp)
