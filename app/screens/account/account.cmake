# The account page with its deletion view: the values it shows, the information view, the
# deletion steps' view and their work.
target_sources(orvo_screens PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/account_screen.cpp ${CMAKE_CURRENT_LIST_DIR}/account_screen.h
  ${CMAKE_CURRENT_LIST_DIR}/account_deletion_view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/account_deletion.cpp
)
