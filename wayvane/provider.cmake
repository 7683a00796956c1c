# The provider that runs a tunnel (handoff, rule-set seeding, core start with
# retries, stop, sleep and wake), and the extension executable around it.
target_sources(orvo_wayvane PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/system_extension_handoff.cpp
  ${CMAKE_CURRENT_LIST_DIR}/packet_tunnel_provider.cpp
  ${CMAKE_CURRENT_LIST_DIR}/extension_entry.cpp)

add_executable(wayvane ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(wayvane PRIVATE orvo_wayvane)

# The rule sets the extension seeds into the core's working folder ship inside it,
# under :/wayvane/rules.
file(GLOB wayvane_rule_sets CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/assets/rules/*.srs)
if(wayvane_rule_sets)
  qt_add_resources(wayvane wayvane_rule_sets
    PREFIX /wayvane
    BASE ${CMAKE_SOURCE_DIR}/assets
    FILES ${wayvane_rule_sets})
endif()

