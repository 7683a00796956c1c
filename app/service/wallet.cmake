# Support tickets, ratings, the wallet and withdrawals.
target_sources(orvo_service PRIVATE
  support_ticket.cpp support_ticket.h
  rating.cpp rating.h
  wallet.cpp wallet.h
  api_service_support.cpp api_service_wallet.cpp
  api_provider_support.cpp api_provider_wallet.cpp
)
