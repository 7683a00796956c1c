list(APPEND AREA_SOURCES activation_test.cpp log_relay_test.cpp)
