# The tunnel provider: in-process tests with a scripted core, and tests that run the
# extension as a real process through the VPN services. The process tests use
# wayvane_test_extension: the extension's own entry with a recording applier (no
# devices, no routes) and a tiny bundled rule-set set of the tests. The real wayvane
# executable, with the Linux applier, runs only inside a network namespace.
qt_add_resources(wayvane_test_rule_sets ${CMAKE_CURRENT_LIST_DIR}/rules/test_rules.qrc)

list(APPEND AREA_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/../netext/recording_applier.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rule_set_seeding_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/packet_tunnel_provider_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/extension_process_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/log_relay_reply_size_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/raised_logging_test.cpp
  ${wayvane_test_rule_sets})
list(APPEND AREA_LIBS orvo_wayvane)

add_executable(wayvane_test_extension
  ${CMAKE_CURRENT_LIST_DIR}/test_extension_main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../netext/recording_applier.cpp
  ${wayvane_test_rule_sets})
target_link_libraries(wayvane_test_extension PRIVATE orvo_wayvane)
set_target_properties(wayvane_test_extension PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
cmake_language(DEFER CALL add_dependencies wayvane_tests wayvane_test_extension velkore)

add_executable(wayvane_extension_netns_tests ${CMAKE_CURRENT_LIST_DIR}/extension_netns_test.cpp)
target_link_libraries(wayvane_extension_netns_tests PRIVATE orvo_test_support orvo_wayvane)
target_compile_definitions(wayvane_extension_netns_tests PRIVATE
  "ORVO_WAYVANE_EXECUTABLE=\"$<TARGET_FILE:wayvane>\"")
add_dependencies(wayvane_extension_netns_tests wayvane velkore)
add_test(NAME wayvane_extension_netns_tests
  COMMAND bash ${CMAKE_SOURCE_DIR}/tools/run_in_netns.sh $<TARGET_FILE:wayvane_extension_netns_tests>)
set_tests_properties(wayvane_extension_netns_tests PROPERTIES
  SKIP_RETURN_CODE 77 TIMEOUT 120 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
