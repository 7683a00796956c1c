# The dashboard's connection stage: its decisions and its widgets.
list(APPEND AREA_SOURCES connection_stage_test.cpp connection_widgets_test.cpp)
