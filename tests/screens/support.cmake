# The support tickets: the unread rule, the list, the new-ticket form and the thread.
list(APPEND AREA_SOURCES ticket_unread_test.cpp ticket_thread_test.cpp support_texts_test.cpp support_screen_test.cpp
  support_thread_test.cpp)
