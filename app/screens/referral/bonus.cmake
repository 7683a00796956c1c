# The bonus cards of the membership tab, and the dialog and target sheet of the share bonus.
target_sources(orvo_screens PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/bonus_section.cpp ${CMAKE_CURRENT_LIST_DIR}/bonus_section.h
  ${CMAKE_CURRENT_LIST_DIR}/share_bonus.cpp ${CMAKE_CURRENT_LIST_DIR}/share_bonus.h
  ${CMAKE_CURRENT_LIST_DIR}/share_for_bonus.cpp ${CMAKE_CURRENT_LIST_DIR}/share_for_bonus.h
)
