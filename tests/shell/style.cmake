list(APPEND AREA_SOURCES app_style_test.cpp)
