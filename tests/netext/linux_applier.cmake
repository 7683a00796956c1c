# The Linux applier makes TUN devices, routes and rules, so its tests are a binary of
# their own that ctest runs only inside a fresh network namespace (the rest of the
# area runs as usual). Without a namespace the wrapper skips, or fails under CI=true.
add_executable(netext_netns_tests ${CMAKE_CURRENT_LIST_DIR}/linux_applier_test.cpp)
target_link_libraries(netext_netns_tests PRIVATE orvo_test_support orvo_netext nlohmann_json::nlohmann_json)
add_test(NAME netext_netns_tests
  COMMAND bash ${CMAKE_SOURCE_DIR}/tools/run_in_netns.sh $<TARGET_FILE:netext_netns_tests>)
set_tests_properties(netext_netns_tests PROPERTIES
  SKIP_RETURN_CODE 77 TIMEOUT 120 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

# The resolver DNS applier talks to a resolver double on a private bus: no namespace
# needed, so it runs with the rest of the area.
find_package(Qt6 REQUIRED COMPONENTS DBus)
list(APPEND AREA_SOURCES ${CMAKE_CURRENT_LIST_DIR}/linux_dns_test.cpp)
list(APPEND AREA_LIBS orvo_netext Qt6::DBus)

add_test(NAME netext.netns_wrapper_without_namespace
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/netns_wrapper_test.sh ${CMAKE_SOURCE_DIR}/tools/run_in_netns.sh)
