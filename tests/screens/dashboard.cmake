# The dashboard screen: its decisions and the screen in the running root.
list(APPEND AREA_SOURCES dashboard_logic_test.cpp dashboard_screen_test.cpp)
