# Node selection: background probe passes, reorder planner, connect reorder with its
# start window and breaker.
target_sources(orvo_vpn PRIVATE
  node_selection.cpp node_selection.h
  node_selection_connect.cpp
  reorder_planner.cpp reorder_planner.h
)
# The selection hears the application's lifecycle.
target_link_libraries(orvo_vpn PUBLIC Qt6::Gui)
