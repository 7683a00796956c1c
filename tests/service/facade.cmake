list(APPEND AREA_SOURCES api_service_test.cpp)
list(APPEND AREA_SOURCES api_provider_test.cpp)
