# The account page and account deletion.
list(APPEND AREA_SOURCES account_screen_test.cpp)
