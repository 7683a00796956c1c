# Sign-in, registration and the guest account: request and answer records, the routes,
# the facade's flows and the holder's operations.
target_sources(orvo_service PRIVATE
  api/auth_records.cpp api/auth_records.h
  api/auth_api_signin.cpp
  facade/api_service_signin.cpp
  holder/api_provider_signin.cpp
)
