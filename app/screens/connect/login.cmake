# The sign-in page with its password reset, and the address and user-name checks that
# the sign-up shares.
target_sources(orvo_screens PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/email_pattern.cpp ${CMAKE_CURRENT_LIST_DIR}/email_pattern.h
  ${CMAKE_CURRENT_LIST_DIR}/sign_in_parts.cpp ${CMAKE_CURRENT_LIST_DIR}/sign_in_parts.h
  ${CMAKE_CURRENT_LIST_DIR}/sign_in_page.cpp ${CMAKE_CURRENT_LIST_DIR}/sign_in_page.h
  ${CMAKE_CURRENT_LIST_DIR}/login_screen.cpp ${CMAKE_CURRENT_LIST_DIR}/login_screen.h
  ${CMAKE_CURRENT_LIST_DIR}/login_screen_view.cpp
)
