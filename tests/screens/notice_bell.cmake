# The notice bell, the unseen-notice popup and how a notice's time reads.
list(APPEND AREA_SOURCES notice_bell_test.cpp notice_time_test.cpp)
