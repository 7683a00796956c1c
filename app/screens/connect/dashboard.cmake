# The dashboard screen and its connect flow.
target_sources(orvo_screens PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/dashboard_screen.cpp ${CMAKE_CURRENT_LIST_DIR}/dashboard_screen.h
  ${CMAKE_CURRENT_LIST_DIR}/connect_flow.cpp ${CMAKE_CURRENT_LIST_DIR}/connect_flow.h
  ${CMAKE_CURRENT_LIST_DIR}/running_tunnel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pending_dialog.cpp ${CMAKE_CURRENT_LIST_DIR}/pending_dialog.h
)
