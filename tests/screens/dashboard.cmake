# The dashboard screen: its decisions, the screen in the running root, its connect flow and its care of a running tunnel;
# the routing mode, the usage note, the guest card, the service log and the zone picker.
list(APPEND AREA_SOURCES dashboard_logic_test.cpp dashboard_screen_test.cpp connect_flow_test.cpp running_tunnel_test.cpp
  route_mode_test.cpp dashboard_panels_test.cpp zone_picker_test.cpp)
