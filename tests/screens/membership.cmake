# The membership tab: the card's decisions and the page in the running root.
list(APPEND AREA_SOURCES ${CMAKE_CURRENT_LIST_DIR}/membership_page_test.cpp)
