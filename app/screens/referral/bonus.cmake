# The bonus cards of the membership tab, what a card shows of a bonus, and the dialog and
# target sheet of the share bonus.
target_sources(orvo_screens PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/bonus_section.cpp ${CMAKE_CURRENT_LIST_DIR}/bonus_section.h
  ${CMAKE_CURRENT_LIST_DIR}/bonus_card.cpp ${CMAKE_CURRENT_LIST_DIR}/bonus_card.h
  ${CMAKE_CURRENT_LIST_DIR}/bonus_display.cpp ${CMAKE_CURRENT_LIST_DIR}/bonus_display.h
  ${CMAKE_CURRENT_LIST_DIR}/share_bonus.cpp ${CMAKE_CURRENT_LIST_DIR}/share_bonus.h
  ${CMAKE_CURRENT_LIST_DIR}/share_bonus_dialog.cpp ${CMAKE_CURRENT_LIST_DIR}/share_bonus_dialog.h
  ${CMAKE_CURRENT_LIST_DIR}/share_for_bonus.cpp ${CMAKE_CURRENT_LIST_DIR}/share_for_bonus.h
)
