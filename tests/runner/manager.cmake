list(APPEND AREA_SOURCES veneer_bridge_manager_test.cpp)
