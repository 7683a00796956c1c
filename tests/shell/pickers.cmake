list(APPEND AREA_SOURCES pill_picker_test.cpp)
