# The referral screen and its tabs, the referral links, and the money text.
list(APPEND AREA_SOURCES ${CMAKE_CURRENT_LIST_DIR}/money_test.cpp ${CMAKE_CURRENT_LIST_DIR}/referral_screen_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/referral_tiers_test.cpp ${CMAKE_CURRENT_LIST_DIR}/referral_earnings_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/referral_links_test.cpp ${CMAKE_CURRENT_LIST_DIR}/referral_poster_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/referral_overview_test.cpp)
# The poster's picture is read back with a QR reader.
find_package(ZXing REQUIRED)
list(APPEND AREA_LIBS ZXing::ZXing)
