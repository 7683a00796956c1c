# Zone list: country codes, flags, localized names, interleaving and server pings.
list(APPEND AREA_SOURCES zones_test.cpp)
