# The notice bell of the tab headers, the unseen-notice popup and its seen-id store.
target_sources(orvo_screens PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/notice_seen_store.cpp ${CMAKE_CURRENT_LIST_DIR}/notice_seen_store.h
  ${CMAKE_CURRENT_LIST_DIR}/notice_popup_dialog.cpp ${CMAKE_CURRENT_LIST_DIR}/notice_popup_dialog.h
  ${CMAKE_CURRENT_LIST_DIR}/notice_bell.cpp ${CMAKE_CURRENT_LIST_DIR}/notice_bell.h
)
