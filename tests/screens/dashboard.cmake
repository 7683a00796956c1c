# The dashboard screen: its decisions, the screen in the running root, its connect flow.
list(APPEND AREA_SOURCES dashboard_logic_test.cpp dashboard_screen_test.cpp connect_flow_test.cpp)
