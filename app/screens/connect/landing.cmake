# The landing screen and its readiness panel.
target_sources(orvo_screens PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/landing_screen.cpp ${CMAKE_CURRENT_LIST_DIR}/landing_screen.h
  ${CMAKE_CURRENT_LIST_DIR}/landing_panel.cpp ${CMAKE_CURRENT_LIST_DIR}/landing_panel.h
)
