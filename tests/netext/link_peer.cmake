# The extension accepts a link only from its own user or root.
list(APPEND AREA_SOURCES ${CMAKE_CURRENT_LIST_DIR}/link_peer_test.cpp)
list(APPEND AREA_LIBS orvo_netext)
