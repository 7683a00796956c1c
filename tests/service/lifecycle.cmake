# The application's lifecycle source over real (offscreen) windows.
list(APPEND AREA_SOURCES lifecycle_source_test.cpp)
