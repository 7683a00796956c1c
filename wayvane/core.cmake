# The proxy core: its loader, the callback table it calls back through, and the
# interface monitor that tells it the default interface.
target_sources(orvo_wayvane PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/core_library.cpp
  ${CMAKE_CURRENT_LIST_DIR}/interface_monitor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/service_platform_interface.cpp)
target_link_libraries(orvo_wayvane PUBLIC ${CMAKE_DL_LIBS})
if(TARGET velkore)
  add_dependencies(orvo_wayvane velkore)
  set(velkore_build_path $<TARGET_FILE:velkore>)
else()
  set(velkore_build_path "")
endif()
# An install finds its core from where the extension itself lies, so `cmake --install
# --prefix` may move the whole install anywhere after configuring: what is built in is
# only the two places relative to the prefix.
if(IS_ABSOLUTE "${ORVO_VELKORE_INSTALL_DIR}" OR IS_ABSOLUTE "${ORVO_SYSEXT_INSTALL_DIR}")
  message(FATAL_ERROR "The library and extension folders of the install must be relative to its prefix")
endif()
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/core_library.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  "ORVO_WAYVANE_INSTALL_DIR=\"${ORVO_SYSEXT_INSTALL_DIR}/${ORVO_SYSEXT_BUNDLE_NAME}\""
  "ORVO_VELKORE_INSTALL_FILE=\"${ORVO_VELKORE_INSTALL_DIR}/libvelkore.so\""
  "ORVO_VELKORE_BUILD_PATH=\"${velkore_build_path}\"")
