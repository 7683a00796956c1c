# Support tickets, ratings, the wallet and withdrawals.
target_sources(orvo_service PRIVATE
  api/support_ticket.cpp api/support_ticket.h
  api/rating.cpp api/rating.h
  api/wallet.cpp api/wallet.h
  facade/api_service_support.cpp facade/api_service_wallet.cpp
  holder/api_provider_support.cpp holder/api_provider_wallet.cpp
)
