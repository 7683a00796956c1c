# `cmake --install` of the whole client into a root-owned prefix and the install helper
# made for it, in a mount namespace of the test's own (tests/sysext/install_test.sh).
# It installs what the build made, so it runs after everything is built.
add_test(NAME sysext.install_into_a_root_owned_prefix
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/install_test.sh ${CMAKE_COMMAND} ${CMAKE_BINARY_DIR} ${CMAKE_INSTALL_LIBDIR}
          ${ORVO_SYSEXT_INSTALL_DIR}/${ORVO_SYSEXT_BUNDLE_NAME} ${ORVO_BUNDLE_ID})
# Installs stage their generated files in the build tree: one at a time.
set_tests_properties(sysext.install_into_a_root_owned_prefix PROPERTIES
  LABELS integration SKIP_RETURN_CODE 77 TIMEOUT 300 RESOURCE_LOCK orvo_install)

# Two installs of one build into other prefixes than the configured one, each
# connected with as an approved user (tests/sysext/two_prefixes_test.sh).
add_executable(install_connect_probe ${CMAKE_CURRENT_LIST_DIR}/install_connect_probe.cpp)
target_link_libraries(install_connect_probe PRIVATE orvo_netext)
if(TARGET wayvane)
  add_test(NAME sysext.two_prefixes_connect_with_their_own_core
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/two_prefixes_test.sh ${CMAKE_COMMAND} ${CMAKE_BINARY_DIR} ${CMAKE_INSTALL_LIBDIR}
            ${ORVO_SYSEXT_INSTALL_DIR}/${ORVO_SYSEXT_BUNDLE_NAME} $<TARGET_FILE:install_connect_probe>)
  set_tests_properties(sysext.two_prefixes_connect_with_their_own_core PROPERTIES
    LABELS integration SKIP_RETURN_CODE 77 TIMEOUT 300 RESOURCE_LOCK orvo_install)
endif()
