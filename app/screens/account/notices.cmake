# The notices page with its compose dialog, and how a notice's time reads (shared with
# the dashboard's notice popup).
target_sources(orvo_screens PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/notice_time.cpp ${CMAKE_CURRENT_LIST_DIR}/notice_time.h
  ${CMAKE_CURRENT_LIST_DIR}/notice_compose_dialog.cpp ${CMAKE_CURRENT_LIST_DIR}/notice_compose_dialog.h
  ${CMAKE_CURRENT_LIST_DIR}/notices_screen.cpp ${CMAKE_CURRENT_LIST_DIR}/notices_screen.h
)
