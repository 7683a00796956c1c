# The support tickets: the unread rule, the list and the new-ticket form.
list(APPEND AREA_SOURCES ticket_unread_test.cpp support_texts_test.cpp support_screen_test.cpp)
