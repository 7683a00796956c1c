# `cmake --install` installs the whole client: the runner, the libraries it loads
# (private to the client, in <libdir>/orvovpn beside the proxy core), its desktop
# entry and icon; the extension bundle and the install helper come with their own
# pieces. Images and rule sets are compiled into the libraries.
include(GNUInstallDirs)
set(ORVO_PRIVATE_LIB_DIR "${CMAKE_INSTALL_LIBDIR}/orvovpn")
install(TARGETS orvo_app orvo_engine LIBRARY DESTINATION ${ORVO_PRIVATE_LIB_DIR})
# libApp finds the engine beside itself; the runner finds both from bin/.
set_target_properties(orvo_app PROPERTIES INSTALL_RPATH "$ORIGIN")
file(RELATIVE_PATH runner_to_libs "/${CMAKE_INSTALL_BINDIR}" "/${ORVO_PRIVATE_LIB_DIR}")
# The executable is made after the fragments of this folder.
cmake_language(DEFER CALL set_target_properties orvovpn PROPERTIES INSTALL_RPATH "$ORIGIN/${runner_to_libs}")
cmake_language(DEFER CALL install TARGETS orvovpn RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES ${PROJECT_SOURCE_DIR}/assets/icons/orvovpn.svg
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps RENAME ${ORVO_BUNDLE_ID}.svg)
