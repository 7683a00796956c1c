# The withdrawal form and the currencies it pays out in.
target_sources(orvo_screens PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/withdrawal_currencies.cpp ${CMAKE_CURRENT_LIST_DIR}/withdrawal_currencies.h
  ${CMAKE_CURRENT_LIST_DIR}/withdrawal_screen.cpp ${CMAKE_CURRENT_LIST_DIR}/withdrawal_screen.h
)
