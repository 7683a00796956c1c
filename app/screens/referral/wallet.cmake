# The wallet screen and the withdrawal request.
target_sources(orvo_screens PRIVATE ${CMAKE_CURRENT_LIST_DIR}/wallet_screen.cpp ${CMAKE_CURRENT_LIST_DIR}/wallet_screen.h)
