# The money text of the referral, wallet and withdrawal screens.
target_sources(orvo_screens PRIVATE ${CMAKE_CURRENT_LIST_DIR}/money.cpp ${CMAKE_CURRENT_LIST_DIR}/money.h)
