# Core channel, tunnel state holder and service log tail, against a fake runner.
list(APPEND AREA_SOURCES
  fake_runner.cpp
  core_channel_test.cpp
  dorn_provider_test.cpp
  service_log_test.cpp
)
