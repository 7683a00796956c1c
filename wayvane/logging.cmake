# Service-log writing of the extension: the file logger, the relay ring the runner
# pulls from, and the filter for the core's verbose lines.
find_package(ICU REQUIRED COMPONENTS uc i18n)
target_sources(orvo_wayvane PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/file_logger.cpp
  ${CMAKE_CURRENT_LIST_DIR}/log_relay.cpp
  ${CMAKE_CURRENT_LIST_DIR}/verbose_engine_line.cpp)
target_link_libraries(orvo_wayvane PUBLIC ICU::uc ICU::i18n)

# The version line that opens the log of every extension process.
set(ORVO_WAYVANE_BUILD_NUMBER "1" CACHE STRING "Build number of the tunnel extension")
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/file_logger.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  "ORVO_WAYVANE_VERSION=\"${PROJECT_VERSION}\"" "ORVO_WAYVANE_BUILD=\"${ORVO_WAYVANE_BUILD_NUMBER}\"")
