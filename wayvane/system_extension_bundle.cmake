# An install carries the extension as a system-extension bundle inside the prefix:
# its executable and an information file with its version, which activation compares
# with the version it activated. A runner that finds the bundle in its install runs
# in system-extension packaging. The executable goes through install(TARGETS), which
# drops the build tree's run path: the activated extension runs with raised
# capabilities and must load nothing from a folder a user could change.
set(ORVO_SYSEXT_BUNDLE_DESTINATION "${ORVO_SYSEXT_INSTALL_DIR}/${ORVO_SYSEXT_BUNDLE_NAME}")
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/Info.json @ONLY CONTENT [[{
  "CFBundleShortVersionString": "@PROJECT_VERSION@",
  "CFBundleVersion": "@ORVO_WAYVANE_BUILD_NUMBER@"
}
]])
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/Info.json DESTINATION ${ORVO_SYSEXT_BUNDLE_DESTINATION})
# The executable is made by a fragment that may come later in this folder.
cmake_language(DEFER CALL install TARGETS wayvane RUNTIME DESTINATION "${ORVO_SYSEXT_BUNDLE_DESTINATION}")
