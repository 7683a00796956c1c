# Configuration preparation, rule-set files and the network-change watcher.
target_sources(orvo_vpn PRIVATE
  config_helper.cpp config_helper.h
  rule_set_files.cpp rule_set_files.h
  network_change_watcher.cpp network_change_watcher.h
)

# The rule sets shipped with the application, seeded into the runner's rule-set folder.
# They are the files the extension bundles too (assets/rules), here under
# :/assets/rules/<name>.
file(GLOB app_rule_sets CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/assets/rules/*.srs)
set(app_rule_sets_qrc "<RCC>\n  <qresource prefix=\"/assets/rules\">\n")
foreach(rule_set ${app_rule_sets})
  get_filename_component(rule_set_name ${rule_set} NAME)
  string(APPEND app_rule_sets_qrc "    <file alias=\"${rule_set_name}\">${rule_set}</file>\n")
endforeach()
string(APPEND app_rule_sets_qrc "  </qresource>\n</RCC>\n")
# Rewritten only when the list changes.
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/app_rule_sets.qrc CONTENT "${app_rule_sets_qrc}")
target_sources(orvo_vpn PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/app_rule_sets.qrc)
set_target_properties(orvo_vpn PROPERTIES AUTORCC ON)
