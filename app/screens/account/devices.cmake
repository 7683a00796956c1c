# The devices page: the account's devices against its limit, their details and removal;
# and what the account's list pages (devices, notices) share.
target_sources(orvo_screens PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/devices_screen.cpp ${CMAKE_CURRENT_LIST_DIR}/devices_screen.h
  ${CMAKE_CURRENT_LIST_DIR}/device_card.cpp ${CMAKE_CURRENT_LIST_DIR}/device_card.h
  ${CMAKE_CURRENT_LIST_DIR}/list_page.cpp ${CMAKE_CURRENT_LIST_DIR}/list_page.h
)
