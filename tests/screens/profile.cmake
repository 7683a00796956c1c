# The profile tab: its values, refresh, cards, layout and settings.
list(APPEND AREA_SOURCES profile_screen_test.cpp)
