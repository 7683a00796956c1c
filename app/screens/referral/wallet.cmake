# The wallet screen and the withdrawal request, its balance card, transaction filter and
# transaction routines, and the drawn pieces the wallet and the withdrawal form share.
target_sources(orvo_screens PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/wallet_screen.cpp ${CMAKE_CURRENT_LIST_DIR}/wallet_screen.h
  ${CMAKE_CURRENT_LIST_DIR}/balance_card.cpp ${CMAKE_CURRENT_LIST_DIR}/balance_card.h
  ${CMAKE_CURRENT_LIST_DIR}/transaction_filter_bar.cpp ${CMAKE_CURRENT_LIST_DIR}/transaction_filter_bar.h
  ${CMAKE_CURRENT_LIST_DIR}/wallet_transactions.cpp ${CMAKE_CURRENT_LIST_DIR}/wallet_transactions.h
  ${CMAKE_CURRENT_LIST_DIR}/wallet_widgets.cpp ${CMAKE_CURRENT_LIST_DIR}/wallet_widgets.h
)
