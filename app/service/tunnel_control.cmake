target_sources(orvo_service PRIVATE core/tunnel_control.h)
