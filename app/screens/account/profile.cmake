# The profile tab: the account card or the sign-in card, the quick tiles, the settings pair,
# the information rows with the speed-rating sheet, and the logout row with its dialog.
target_sources(orvo_screens PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/profile_values.cpp ${CMAKE_CURRENT_LIST_DIR}/profile_values.h
  ${CMAKE_CURRENT_LIST_DIR}/profile_settings.cpp ${CMAKE_CURRENT_LIST_DIR}/profile_settings.h
  ${CMAKE_CURRENT_LIST_DIR}/profile_screen.cpp ${CMAKE_CURRENT_LIST_DIR}/profile_screen.h
  ${CMAKE_CURRENT_LIST_DIR}/profile_page_body.cpp ${CMAKE_CURRENT_LIST_DIR}/profile_page_body.h
  ${CMAKE_CURRENT_LIST_DIR}/account_card.cpp ${CMAKE_CURRENT_LIST_DIR}/account_card.h
  ${CMAKE_CURRENT_LIST_DIR}/sign_in_card.cpp ${CMAKE_CURRENT_LIST_DIR}/sign_in_card.h
  ${CMAKE_CURRENT_LIST_DIR}/quick_tile.cpp ${CMAKE_CURRENT_LIST_DIR}/quick_tile.h
  ${CMAKE_CURRENT_LIST_DIR}/profile_rows.cpp ${CMAKE_CURRENT_LIST_DIR}/profile_rows.h
  ${CMAKE_CURRENT_LIST_DIR}/logout_dialog.cpp ${CMAKE_CURRENT_LIST_DIR}/logout_dialog.h
  ${CMAKE_CURRENT_LIST_DIR}/rate_speed_sheet.cpp ${CMAKE_CURRENT_LIST_DIR}/rate_speed_sheet.h
)
