# The profile tab: the account card or the sign-in card, the quick tiles and the settings pair.
target_sources(orvo_screens PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/profile_values.cpp ${CMAKE_CURRENT_LIST_DIR}/profile_values.h
  ${CMAKE_CURRENT_LIST_DIR}/profile_settings.cpp ${CMAKE_CURRENT_LIST_DIR}/profile_settings.h
  ${CMAKE_CURRENT_LIST_DIR}/profile_screen.cpp ${CMAKE_CURRENT_LIST_DIR}/profile_screen.h
)
