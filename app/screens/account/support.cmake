# The support tickets: the unread rule, the list, the new-ticket form and the thread.
target_sources(orvo_screens PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ticket_unread.cpp ${CMAKE_CURRENT_LIST_DIR}/ticket_unread.h
  ${CMAKE_CURRENT_LIST_DIR}/support_texts.cpp ${CMAKE_CURRENT_LIST_DIR}/support_texts.h
  ${CMAKE_CURRENT_LIST_DIR}/ticket_card.cpp ${CMAKE_CURRENT_LIST_DIR}/ticket_card.h
  ${CMAKE_CURRENT_LIST_DIR}/ticket_thread.cpp ${CMAKE_CURRENT_LIST_DIR}/ticket_thread.h
  ${CMAKE_CURRENT_LIST_DIR}/ticket_thread_view.cpp ${CMAKE_CURRENT_LIST_DIR}/ticket_thread_view.h
  ${CMAKE_CURRENT_LIST_DIR}/support_screen.cpp ${CMAKE_CURRENT_LIST_DIR}/support_screen.h
  ${CMAKE_CURRENT_LIST_DIR}/support_thread.cpp
)
