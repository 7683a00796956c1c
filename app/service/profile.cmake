# User profile, its request, and the device descriptor.
target_sources(orvo_service PRIVATE
  api/user_profile.cpp api/user_profile.h
  api/device_descriptor.cpp api/device_descriptor.h
)
