# The dashboard screen.
target_sources(orvo_screens PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/dashboard_screen.cpp ${CMAKE_CURRENT_LIST_DIR}/dashboard_screen.h
)
