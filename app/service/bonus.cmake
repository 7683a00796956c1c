# Bonuses, notices and legal documents: records, API clients, facade methods and the
# holder's operations.
target_sources(orvo_service PRIVATE
  api/bonus_api.cpp api/bonus_api.h
  api/public_api.cpp api/public_api.h
  api/legal_document.cpp api/legal_document.h
  api/notice.cpp api/notice.h
  facade/api_service_bonus.cpp
  facade/api_service_notices.cpp
  facade/api_service_legal.cpp
  holder/api_provider_bonus.cpp
  holder/api_provider_notices.cpp
  holder/api_provider_legal.cpp
)
