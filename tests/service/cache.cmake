# Guarded calls, the messenger interface and the cache store.
list(APPEND AREA_SOURCES guarded_call_test.cpp app_cache_test.cpp)
