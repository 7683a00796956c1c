# The dashboard's connection stage (connect button, pose view, scene panel) and its
# pictures (drawn by tools/draw_pose_art.py); with the screens' test-harness check.
target_sources(orvo_screens PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/connect_button.cpp ${CMAKE_CURRENT_LIST_DIR}/connect_button.h
  ${CMAKE_CURRENT_LIST_DIR}/connection_visual_state.cpp ${CMAKE_CURRENT_LIST_DIR}/connection_visual_state.h
  ${CMAKE_CURRENT_LIST_DIR}/connection_pose_view.cpp ${CMAKE_CURRENT_LIST_DIR}/connection_pose_view.h
  ${CMAKE_CURRENT_LIST_DIR}/brand_scene_panel.cpp ${CMAKE_CURRENT_LIST_DIR}/brand_scene_panel.h
  ${CMAKE_CURRENT_LIST_DIR}/../screen_environment.cpp ${CMAKE_CURRENT_LIST_DIR}/../screen_environment.h
  ${CMAKE_CURRENT_LIST_DIR}/connection_art.qrc
)
set_target_properties(orvo_screens PROPERTIES AUTORCC ON)
