# The notices: how a notice's time reads (shared with the dashboard's notice popup).
target_sources(orvo_screens PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/notice_time.cpp ${CMAKE_CURRENT_LIST_DIR}/notice_time.h
)
