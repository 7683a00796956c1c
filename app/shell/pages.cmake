# Page frames, layout helpers, scroll physics and the painted scenes of the kit.
target_sources(orvo_shell PRIVATE
  page_scaffold.cpp page_scaffold.h
  logo_header.cpp logo_header.h
  section_stack.cpp section_stack.h
  responsive_pair.cpp responsive_pair.h
  split_page_layout.cpp split_page_layout.h
  clamped_scroll_physics.cpp clamped_scroll_physics.h
  connection_scene_painter.cpp connection_scene_painter.h
  connection_scene_layer.cpp connection_scene_layer.h
  orbit_ring_painter.cpp orbit_ring_painter.h
  orbit_ring.cpp orbit_ring.h
)
# The tab pages' body (over the pull to refresh).
target_sources(orvo_shell PRIVATE tab_page_body.cpp tab_page_body.h)
