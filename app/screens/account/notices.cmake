# The notices page with its compose dialog.
target_sources(orvo_screens PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/notice_compose_dialog.cpp ${CMAKE_CURRENT_LIST_DIR}/notice_compose_dialog.h
  ${CMAKE_CURRENT_LIST_DIR}/notices_screen.cpp ${CMAKE_CURRENT_LIST_DIR}/notices_screen.h
)
