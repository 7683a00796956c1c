list(APPEND AREA_SOURCES loading_scene_test.cpp window_title_sync_test.cpp main_tabs_test.cpp tab_frame_test.cpp)
