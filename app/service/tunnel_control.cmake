target_sources(orvo_service PRIVATE tunnel_control.h)
