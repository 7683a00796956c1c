# One tunnel at a time, decided by the kernel: the real extension executable twice.
target_sources(wayvane_extension_netns_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tunnel_exclusive_netns_test.cpp)
