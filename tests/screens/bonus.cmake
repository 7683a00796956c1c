# The bonus cards of the membership tab and the share bonus's dialog, targets and links.
list(APPEND AREA_SOURCES ${CMAKE_CURRENT_LIST_DIR}/bonus_section_test.cpp)
