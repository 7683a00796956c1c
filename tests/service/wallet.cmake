# Support tickets, ratings, the wallet and withdrawals.
list(APPEND AREA_SOURCES support_test.cpp wallet_test.cpp)
