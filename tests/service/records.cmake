# Record readers shared by the service records.
list(APPEND AREA_SOURCES record_fields_test.cpp)
