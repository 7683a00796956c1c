# The sign-in page and the address checks.
list(APPEND AREA_SOURCES ${CMAKE_CURRENT_LIST_DIR}/email_pattern_test.cpp ${CMAKE_CURRENT_LIST_DIR}/login_screen_test.cpp)
