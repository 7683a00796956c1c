# Bonuses, notices and legal documents: records, API clients, facade methods and the
# holder's operations.
target_sources(orvo_service PRIVATE
  bonus_api.cpp bonus_api.h
  public_api.cpp public_api.h
  legal_document.cpp legal_document.h
  notice.cpp notice.h
  api_service_bonus.cpp
  api_service_notices.cpp
  api_service_legal.cpp
  api_provider_bonus.cpp
  api_provider_notices.cpp
  api_provider_legal.cpp
)
