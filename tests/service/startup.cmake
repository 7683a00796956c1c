list(APPEND AREA_SOURCES request_sharing_test.cpp startup_prefetch_test.cpp)
