# The withdrawal form, its currency picker, summary and unsupported-currency panel, and
# the currencies it pays out in.
target_sources(orvo_screens PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/withdrawal_currencies.cpp ${CMAKE_CURRENT_LIST_DIR}/withdrawal_currencies.h
  ${CMAKE_CURRENT_LIST_DIR}/withdrawal_screen.cpp ${CMAKE_CURRENT_LIST_DIR}/withdrawal_screen.h
  ${CMAKE_CURRENT_LIST_DIR}/currency_picker.cpp ${CMAKE_CURRENT_LIST_DIR}/currency_picker.h
  ${CMAKE_CURRENT_LIST_DIR}/withdrawal_summary.cpp ${CMAKE_CURRENT_LIST_DIR}/withdrawal_summary.h
  ${CMAKE_CURRENT_LIST_DIR}/unsupported_currency_panel.cpp ${CMAKE_CURRENT_LIST_DIR}/unsupported_currency_panel.h
)
