list(APPEND AREA_SOURCES colour_contrast_test.cpp)
