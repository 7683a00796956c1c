# Sign-in, registration and the guest account: request and answer records, the routes,
# the facade's flows and the holder's operations.
target_sources(orvo_service PRIVATE
  auth_records.cpp auth_records.h
  auth_api_signin.cpp
  api_service_signin.cpp
  api_provider_signin.cpp
)
