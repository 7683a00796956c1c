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
include(GNUInstallDirs)
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/core_library.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  "ORVO_INSTALL_PREFIX=\"${CMAKE_INSTALL_PREFIX}\""
  "ORVO_VELKORE_INSTALLED_PATH=\"${CMAKE_INSTALL_FULL_LIBDIR}/orvovpn/libvelkore.so\""
  "ORVO_VELKORE_BUILD_PATH=\"${velkore_build_path}\"")
