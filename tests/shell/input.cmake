list(APPEND AREA_SOURCES pull_to_refresh_test.cpp code_input_field_test.cpp)
