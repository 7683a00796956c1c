# The sign-in page with its password reset, and the address and user-name checks that
# the sign-up shares.
target_sources(orvo_screens PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/email_pattern.cpp ${CMAKE_CURRENT_LIST_DIR}/email_pattern.h
)
