# The devices and notices pages.
list(APPEND AREA_SOURCES devices_screen_test.cpp notices_screen_test.cpp)
