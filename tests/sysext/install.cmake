# `cmake --install` of the whole client into a root-owned prefix and the install helper
# made for it, in a mount namespace of the test's own (tests/sysext/install_test.sh).
# It installs what the build made, so it runs after everything is built.
add_test(NAME sysext.install_into_a_root_owned_prefix
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/install_test.sh ${CMAKE_COMMAND} ${CMAKE_BINARY_DIR} ${CMAKE_INSTALL_LIBDIR}
          ${ORVO_SYSEXT_INSTALL_DIR}/${ORVO_SYSEXT_BUNDLE_NAME} ${ORVO_BUNDLE_ID})
set_tests_properties(sysext.install_into_a_root_owned_prefix PROPERTIES
  LABELS integration SKIP_RETURN_CODE 77 TIMEOUT 300)
