# The account page with its deletion view: the values it shows, the information view, the
# deletion steps' view and their work.
target_sources(orvo_screens PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/account_screen.cpp ${CMAKE_CURRENT_LIST_DIR}/account_screen.h
  ${CMAKE_CURRENT_LIST_DIR}/unavailable_page.cpp ${CMAKE_CURRENT_LIST_DIR}/unavailable_page.h
  ${CMAKE_CURRENT_LIST_DIR}/account_values.cpp ${CMAKE_CURRENT_LIST_DIR}/account_values.h
  ${CMAKE_CURRENT_LIST_DIR}/account_parts.cpp ${CMAKE_CURRENT_LIST_DIR}/account_parts.h
  ${CMAKE_CURRENT_LIST_DIR}/account_profile_header.cpp ${CMAKE_CURRENT_LIST_DIR}/account_profile_header.h
  ${CMAKE_CURRENT_LIST_DIR}/account_info_section.cpp ${CMAKE_CURRENT_LIST_DIR}/account_info_section.h
  ${CMAKE_CURRENT_LIST_DIR}/delete_account_entry.cpp ${CMAKE_CURRENT_LIST_DIR}/delete_account_entry.h
  ${CMAKE_CURRENT_LIST_DIR}/account_deletion_view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/deletion_password_step.cpp ${CMAKE_CURRENT_LIST_DIR}/deletion_password_step.h
  ${CMAKE_CURRENT_LIST_DIR}/deletion_code_step.cpp ${CMAKE_CURRENT_LIST_DIR}/deletion_code_step.h
  ${CMAKE_CURRENT_LIST_DIR}/account_deletion.cpp
)
