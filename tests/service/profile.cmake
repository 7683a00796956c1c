# User profile, its request, and the device descriptor.
list(APPEND AREA_SOURCES user_profile_test.cpp)
