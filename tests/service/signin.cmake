# Sign-in, registration and the guest account.
list(APPEND AREA_SOURCES signin_test.cpp)
