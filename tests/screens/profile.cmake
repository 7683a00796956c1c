# The profile tab: its values, refresh, cards, layout and settings; its information rows,
# the speed-rating sheet and the logout dialog.
list(APPEND AREA_SOURCES profile_screen_test.cpp profile_rows_test.cpp)
