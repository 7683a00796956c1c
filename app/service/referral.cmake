# Referral programme: code, domains and statistics; commissions and downline; rules and tiers.
target_sources(orvo_service PRIVATE
  referral_records.cpp referral_records.h
  referral_api.cpp referral_api.h
  referral_rules.cpp referral_rules.h
  api_service_referral.cpp
  api_provider_referral.cpp
)
