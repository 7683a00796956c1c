list(APPEND AREA_SOURCES root_shell_test.cpp)
