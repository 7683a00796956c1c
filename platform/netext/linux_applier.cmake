# The Linux applier of tunnel network settings: TUN device, rtnetlink, resolver DNS.
find_package(Qt6 REQUIRED COMPONENTS DBus)
target_sources(orvo_netext PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/network_settings.h
  ${CMAKE_CURRENT_LIST_DIR}/linux_netlink.h
  ${CMAKE_CURRENT_LIST_DIR}/linux_netlink.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linux_dns.h
  ${CMAKE_CURRENT_LIST_DIR}/linux_dns.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linux_applier.h
  ${CMAKE_CURRENT_LIST_DIR}/linux_applier.cpp)
target_link_libraries(orvo_netext PRIVATE Qt6::DBus)
