# The loading scene, the window title and the art they show (drawn by tools/draw_art.py).
target_sources(orvo_shell PRIVATE
  loading_scene.cpp loading_scene.h
  window_title_sync.cpp window_title_sync.h
  art.qrc
)
set_target_properties(orvo_shell PROPERTIES AUTORCC ON)
target_sources(orvo_shell PRIVATE main_tabs.cpp main_tabs.h)
target_sources(orvo_shell PRIVATE main_tab_scaffold.cpp main_tab_scaffold.h session_expired_dialog.cpp session_expired_dialog.h)
