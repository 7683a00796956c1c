# Devices, password reset, sign-out and account deletion.
target_sources(orvo_service PRIVATE
  api/device_api.cpp api/device_api.h
  api/auth_api.cpp api/auth_api.h
  facade/api_service_devices.cpp
  facade/api_service_account.cpp
  holder/api_provider_devices.cpp
  holder/api_provider_account.cpp
)
