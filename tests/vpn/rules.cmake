# Configuration preparation, rule-set files (HTTPS refresh against the service double)
# and the network-change watcher.
list(APPEND AREA_SOURCES
  config_helper_test.cpp
  rule_set_files_test.cpp
  rule_set_refresh_test.cpp
  network_change_watcher_test.cpp
)
