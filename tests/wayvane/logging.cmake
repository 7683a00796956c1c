list(APPEND AREA_SOURCES file_logger_test.cpp log_relay_test.cpp verbose_engine_line_test.cpp)
list(APPEND AREA_LIBS orvo_wayvane)
