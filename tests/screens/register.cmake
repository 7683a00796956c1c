# The sign-up page and the legal-document views.
list(APPEND AREA_SOURCES ${CMAKE_CURRENT_LIST_DIR}/register_screen_test.cpp ${CMAKE_CURRENT_LIST_DIR}/legal_documents_test.cpp)
