# The tunnel's network settings: the builder and the set-up with a scripted provider
# run with the area; the tests that make TUN devices are a binary of their own that
# ctest runs only inside a fresh network namespace (tools/run_in_netns.sh).
list(APPEND AREA_SOURCES tunnel_settings_builder_test.cpp tunnel_setup_test.cpp)
list(APPEND AREA_LIBS orvo_wayvane)

add_executable(wayvane_netns_tests ${CMAKE_CURRENT_LIST_DIR}/tunnel_setup_netns_test.cpp)
target_link_libraries(wayvane_netns_tests PRIVATE orvo_test_support orvo_wayvane)
add_test(NAME wayvane_netns_tests
  COMMAND bash ${CMAKE_SOURCE_DIR}/tools/run_in_netns.sh $<TARGET_FILE:wayvane_netns_tests>)
set_tests_properties(wayvane_netns_tests PROPERTIES
  SKIP_RETURN_CODE 77 TIMEOUT 120 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
