# User profile, its request, and the device descriptor.
target_sources(orvo_service PRIVATE
  user_profile.cpp user_profile.h
  device_descriptor.cpp device_descriptor.h
)
