# The referral screen: its frame with the four tabs and the pages of the rewards,
# network and earnings tabs, the cards those pages build from, and the referral links.
target_sources(orvo_screens PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/referral_screen.cpp ${CMAKE_CURRENT_LIST_DIR}/referral_screen.h
  ${CMAKE_CURRENT_LIST_DIR}/referral_page.cpp ${CMAKE_CURRENT_LIST_DIR}/referral_page.h
  ${CMAKE_CURRENT_LIST_DIR}/referral_tiers.cpp ${CMAKE_CURRENT_LIST_DIR}/referral_tiers.h
  ${CMAKE_CURRENT_LIST_DIR}/referral_earnings.cpp ${CMAKE_CURRENT_LIST_DIR}/referral_earnings.h
  ${CMAKE_CURRENT_LIST_DIR}/referral_cards.cpp ${CMAKE_CURRENT_LIST_DIR}/referral_cards.h
  ${CMAKE_CURRENT_LIST_DIR}/referral_links.cpp ${CMAKE_CURRENT_LIST_DIR}/referral_links.h
  ${CMAKE_CURRENT_LIST_DIR}/referral_overview.cpp ${CMAKE_CURRENT_LIST_DIR}/referral_overview.h
  ${CMAKE_CURRENT_LIST_DIR}/referral_overview_cards.cpp ${CMAKE_CURRENT_LIST_DIR}/referral_overview_cards.h
  ${CMAKE_CURRENT_LIST_DIR}/referral_poster.cpp ${CMAKE_CURRENT_LIST_DIR}/referral_poster.h
  ${CMAKE_CURRENT_LIST_DIR}/share_service.cpp ${CMAKE_CURRENT_LIST_DIR}/share_service.h
  ${CMAKE_CURRENT_LIST_DIR}/image_saver.cpp ${CMAKE_CURRENT_LIST_DIR}/image_saver.h
)
# The poster's QR code.
find_package(PkgConfig REQUIRED)
pkg_check_modules(QRENCODE REQUIRED IMPORTED_TARGET GLOBAL libqrencode)
target_link_libraries(orvo_screens PUBLIC PkgConfig::QRENCODE)
