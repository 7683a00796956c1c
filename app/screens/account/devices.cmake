# The devices page: the account's devices against its limit, their details and removal.
target_sources(orvo_screens PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/devices_screen.cpp ${CMAKE_CURRENT_LIST_DIR}/devices_screen.h
)
