# Devices, password reset, sign-out and account deletion.
target_sources(orvo_service PRIVATE
  device_api.cpp device_api.h
  auth_api.cpp auth_api.h
  api_service_devices.cpp
  api_service_account.cpp
  api_provider_devices.cpp
  api_provider_account.cpp
)
