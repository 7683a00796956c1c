# Referral programme: code, domains and statistics; commissions and downline; rules and tiers.
target_sources(orvo_service PRIVATE
  api/referral_records.cpp api/referral_records.h
  api/referral_api.cpp api/referral_api.h
  api/referral_rules.cpp api/referral_rules.h
  facade/api_service_referral.cpp
  holder/api_provider_referral.cpp
)
