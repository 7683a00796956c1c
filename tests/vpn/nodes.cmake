# Node selection: probe passes and their triggers, reorder planner, connect reorder with
# its start window and breaker.
list(APPEND AREA_SOURCES
  reorder_planner_test.cpp
  node_selection_test.cpp
)
