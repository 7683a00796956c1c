# The wallet screen and the withdrawal request.
list(APPEND AREA_SOURCES ${CMAKE_CURRENT_LIST_DIR}/wallet_logic_test.cpp ${CMAKE_CURRENT_LIST_DIR}/wallet_screen_test.cpp)
