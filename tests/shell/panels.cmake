list(APPEND AREA_SOURCES app_dialog_test.cpp action_button_test.cpp kit_views_test.cpp kit_render_test.cpp
  paragraph_text_test.cpp)
