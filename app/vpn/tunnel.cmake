# Core channel, tunnel state holder and service log tail.
target_sources(orvo_vpn PRIVATE
  core_channel.cpp core_channel.h
  dorn_provider.cpp dorn_provider.h
  tunnel_texts.cpp tunnel_texts.h
)
# The state holder hands out colours and hears the application's activation.
target_link_libraries(orvo_vpn PUBLIC Qt6::Gui orvo_engine)
