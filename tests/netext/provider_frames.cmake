# The readers of frame header members.
list(APPEND AREA_SOURCES ${CMAKE_CURRENT_LIST_DIR}/provider_frames_test.cpp)
