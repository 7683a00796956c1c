# Zone list: country codes, flags and localized names, the interleaved server order and
# the server pings through the probe queue.
target_sources(orvo_vpn PRIVATE
  zones.cpp zones.h
  server_ping.cpp server_ping.h
)
