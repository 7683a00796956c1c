# The dashboard screen, its connect flow, the routing mode, the zone button and picker and the smaller panels.
target_sources(orvo_screens PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/dashboard_screen.cpp ${CMAKE_CURRENT_LIST_DIR}/dashboard_screen.h
  ${CMAKE_CURRENT_LIST_DIR}/connect_flow.cpp ${CMAKE_CURRENT_LIST_DIR}/connect_flow.h
  ${CMAKE_CURRENT_LIST_DIR}/running_tunnel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pending_dialog.cpp ${CMAKE_CURRENT_LIST_DIR}/pending_dialog.h
  ${CMAKE_CURRENT_LIST_DIR}/route_mode.cpp ${CMAKE_CURRENT_LIST_DIR}/route_mode.h
  ${CMAKE_CURRENT_LIST_DIR}/dashboard_panels.cpp ${CMAKE_CURRENT_LIST_DIR}/dashboard_panels.h
  ${CMAKE_CURRENT_LIST_DIR}/zone_button.cpp ${CMAKE_CURRENT_LIST_DIR}/zone_button.h
  ${CMAKE_CURRENT_LIST_DIR}/zone_picker.cpp ${CMAKE_CURRENT_LIST_DIR}/zone_picker.h
  ${CMAKE_CURRENT_LIST_DIR}/zone_probe_stats.h
)
