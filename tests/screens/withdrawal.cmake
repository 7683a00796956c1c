# The withdrawal form and its currencies.
list(APPEND AREA_SOURCES ${CMAKE_CURRENT_LIST_DIR}/withdrawal_currencies_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/withdrawal_screen_test.cpp)
