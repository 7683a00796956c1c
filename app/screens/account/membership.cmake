# The membership tab: the membership card with its decisions, and the page around it.
target_sources(orvo_screens PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/membership_card.cpp ${CMAKE_CURRENT_LIST_DIR}/membership_card.h
  ${CMAKE_CURRENT_LIST_DIR}/membership_page.cpp ${CMAKE_CURRENT_LIST_DIR}/membership_page.h
)
