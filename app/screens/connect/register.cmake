# The sign-up page: by user name, or by e-mail address with a mailed code.
target_sources(orvo_screens PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/register_screen.cpp ${CMAKE_CURRENT_LIST_DIR}/register_screen.h
  ${CMAKE_CURRENT_LIST_DIR}/register_screen_view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/register_parts.cpp ${CMAKE_CURRENT_LIST_DIR}/register_parts.h
)
