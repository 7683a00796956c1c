# How a notice's time reads, shared by the notices page and the dashboard's notice popup.
target_sources(orvo_shell PRIVATE notice_time.cpp notice_time.h)
