# The dashboard screen: its decisions, the screen in the running root, its connect flow and its care of a running tunnel.
list(APPEND AREA_SOURCES dashboard_logic_test.cpp dashboard_screen_test.cpp connect_flow_test.cpp running_tunnel_test.cpp)
