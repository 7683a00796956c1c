# The kit's text in either reading direction.
list(APPEND AREA_SOURCES text_label_test.cpp)
